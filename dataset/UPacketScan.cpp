#include "UPacketScan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "UChangeLog.h"
#include "UCodePage1252.h"
#include "UDataSetErrors.h"
#include "UEngineRow.h"
#include "UMarkupScanner.h"
#include "UPacketMetadata.h"
#include "UProcessors.h"

namespace UPacketScan {

namespace {

using namespace UMarkupScanner;
using UClientDataSet::QuoteValue;
using UClientDataSet::ThrowPacket;

// What an open element is to the packet: the root, the first METADATA in it, the first
// FIELDS and PARAMS in that, the first ROWDATA in the root, a row, or anything else.
enum class TContext : unsigned char { Other, Root, Metadata, Fields, Params, RowData, Row };

struct TOpen {
  std::string Name;
  TContext Context;
};

using UPacketFields::IsRowTag;

class TScan {
 public:
  TScan(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
        const TScanOptions& Options, const std::vector<std::uint32_t>* KnownLinks)
      : Source(Source),
        Options(Options),
        Buffer(std::max<std::size_t>(Options.ChunkSize, 1)),
        CheckUtf8(Prologue.Encoding == UPacketProlog::TEncoding::Undeclared && !Prologue.Bom) {
    Layout.Utf8 = Prologue.Encoding == UPacketProlog::TEncoding::Utf8 ||
                  (Prologue.Encoding == UPacketProlog::TEncoding::Undeclared && Prologue.Bom);
    Layout.Fields = UPacketFields::TPacketFields(Layout.Utf8);
    Base = Prologue.Start;
    if (KnownLinks) {
      Links = *KnownLinks;
      LinksKnown = true;
    }
  }

  // The second half of a large packet's rows: from Start, a "<ROW" inside the packet's
  // ROWDATA, to the end of the file, read by another thread while the first half is.
  TScan(UPacketFile::TPacketSource& Source, const TScanOptions& Options, bool CheckUtf8,
        std::uint64_t Start, const std::atomic<bool>& Stop,
        const UPacketFields::TPacketFields* Fields)
      : Source(Source),
        Options(Options),
        Buffer(std::max<std::size_t>(Options.ChunkSize, 1)),
        CheckUtf8(CheckUtf8),
        StopFlag(&Stop) {
    Base = Start;
    NextMark = Start;
    Stack = {{"DATAPACKET", TContext::Root}, {"ROWDATA", TContext::RowData}};
    SeenRoot = true;
    LinksKnown = true;
    KnownFields = Fields;
  }

  // A second half still being read stops (and is waited for) before anything it reads of
  // this one goes.
  ~TScan() { Half.reset(); }
  TScan(const TScan&) = delete;
  TScan& operator=(const TScan&) = delete;

  TPacketLayout Run() {
    try {
      Scan();
    } catch (const EMarkup& Error) {
      ThrowPacket(Source.Name(), OffsetOf(Error.At), "XML malformado: " + Error.Reason);
    }
    Finish();
    return std::move(Layout);
  }

  // A second half that meets what only the whole can judge (an element of the root after
  // the rows) gives up; the first half then reads on alone.
  struct TGiveUp {};

  // Runs a second half (on its own thread); Error holds its load failure, if any.
  void RunHalf(std::exception_ptr& Error, bool& GaveUp) noexcept {
    try {
      try {
        Scan();
      } catch (const EMarkup& Fault) {
        ThrowPacket(Source.Name(), OffsetOf(Fault.At), "XML malformado: " + Fault.Reason);
      }
      HalfVerdict = Utf8Check.Finish();
    } catch (const TGiveUp&) {
      GaveUp = true;
    } catch (...) {
      Error = std::current_exception();
    }
  }

  // Set when the change log came after the rows: their places must be noted in a second read.
  std::optional<std::vector<std::uint32_t>> LateLinks;
  // Set when the fields must be read again in UTF-8 (see Finish).
  bool ReadAgainAsUtf8 = false;

 private:
  char* Data() noexcept { return Buffer.Data(); }
  std::int64_t OffsetOf(const char* At) noexcept {
    return static_cast<std::int64_t>(Base + static_cast<std::uint64_t>(At - Data()));
  }

  std::uint64_t MarkEvery() const noexcept { return std::max<std::size_t>(Options.ChunkSize, 1); }
  // Marks the item or text at P, directly in ROWDATA, after RowsBefore rows.
  void Mark(const char* P, std::uint32_t RowsBefore) {
    const auto Offset = static_cast<std::uint64_t>(OffsetOf(P));
    Layout.RowMarks.push_back({Offset, RowsBefore});
    NextMark = Offset + MarkEvery();
  }

  // Keeps the bytes from P on at the start of the buffer and reads more after them. False,
  // with nothing changed, when the file has no more.
  bool Refill(const char*& P) {
    if (StopFlag && StopFlag->load(std::memory_order_relaxed)) throw TGiveUp();
    const std::size_t Consumed = static_cast<std::size_t>(P - Data());
    const std::size_t Kept = Held - Consumed;
    if (Base + Held >= Source.Size()) return false;
    std::memmove(Data(), P, Kept);
    Base += Consumed;
    if (Kept > Buffer.Capacity() / 2) Buffer.Reserve(Buffer.Capacity() * 2);
    const std::size_t Got = Source.ReadAt(Base + Kept, Data() + Kept, Buffer.Capacity() - Kept);
    Held = Kept + Got;
    Buffer.Terminate(Held);
    P = Data();
    if (Got == 0) return false;
    Arrived(Data() + Kept, Got);
    return true;
  }

  // Looks at bytes just read: a NUL is never part of a packet; an undeclared file may turn
  // out to be UTF-8.
  void Arrived(const char* Bytes, std::size_t Count) {
    if (const void* Nul = std::memchr(Bytes, 0, Count))
      ThrowPacket(Source.Name(), OffsetOf(static_cast<const char*>(Nul)),
                  "XML malformado: byte nulo (0x00), que n\u00e3o pode estar num arquivo XML");
    if (CheckUtf8 && !Utf8Check.Decided()) Utf8Check.Feed(Bytes, Count);
    // A packet read in one piece is read too soon for anyone to wait on it.
    if (Options.Progress && !StopFlag && Pieces++ > 0) Options.Progress();
  }

  void Scan() {
    Held = 0;
    Buffer.Terminate(0);
    const char* P = Data();
    while (true) {
      const char* End = Data() + Held;
      if (Half && OffsetOf(P) >= static_cast<std::int64_t>(Half->At) && JoinHalf(P)) return;
      if (P >= End) {
        if (!Refill(P)) break;
        continue;
      }
      const bool AmongRows = !Stack.empty() && Stack.back().Context == TContext::RowData;
      if (AmongRows && IsRowTag(P)) {
        // (ReadRow marks the row, once it is whole)
        const char* Next = ReadRow(P, End);
        if (!Next) {
          if (!Refill(P)) Fault(P, "o arquivo termina no meio de uma linha ROW");
          continue;
        }
        P = Next;
        continue;
      }
      // Text and items between the rows are marked too (a long run of blanks between two
      // rows must not make one piece of them).
      if (AmongRows && static_cast<std::uint64_t>(OffsetOf(P)) >= NextMark)
        Mark(P, Layout.RowCount);
      if (*P != '<') {
        bool NonBlank = false;
        const char* Stop = SkipText(P, End, NonBlank);
        if (NonBlank && Stack.empty())
          Fault(P, RootClosed ? "texto depois do elemento raiz" : "texto fora do elemento raiz");
        P = Stop;
        continue;
      }
      const char* Next = nullptr;
      switch (KindAt(P, End)) {
        case TItem::StartTag:
          Next = ReadStartTag(P, End);
          break;
        case TItem::EndTag:
          Next = ReadEnd(P, End);
          break;
        case TItem::Question:
          Next = SkipQuestion(P, End, Stack.empty());
          break;
        case TItem::Comment:
          Next = SkipComment(P, End);
          break;
        case TItem::CData:
          if (Stack.empty()) Fault(P, "se\u00e7\u00e3o CDATA fora do elemento raiz");
          Next = SkipCData(P, End);
          break;
        case TItem::Doctype:
          if (!Stack.empty() || SeenRoot) Fault(P, "DOCTYPE fora do pr\u00f3logo");
          Next = SkipDoctype(P, End);
          break;
        case TItem::Incomplete:
          break;
      }
      if (!Next) {
        if (!Refill(P)) Fault(P, "o arquivo termina no meio de uma tag");
        continue;
      }
      P = Next;
    }
    if (!Stack.empty())
      Fault(Data() + Held, "o arquivo termina antes de fechar <" + Stack.back().Name + ">");
    if (!SeenRoot) Fault(Data() + Held, "nenhum elemento");
  }

  // The fields whose names rows are read with: the packet's, once its FIELDS have all been
  // seen (a row's attribute names are then recognised at once rather than byte by byte).
  const UPacketFields::TPacketFields* RowKeys() const noexcept {
    return KnownFields ? KnownFields : (FieldsClosed ? &Layout.Fields : nullptr);
  }

  const char* ReadRow(const char* P, const char* End) {
    std::string_view State;
    bool SelfClosing = false;
    const UPacketFields::TPacketFields* const Keys = RowKeys();
    if (Keys != StateFieldOf) {
      StateFieldOf = Keys;
      StateField = Keys ? Keys->RowStateField() : -1;
    }
    bool HasState = false;
    const char* Next =
        UEngineRow::ReadEngineRow<false>(P, End, Keys, StateField, false, SelfClosing,
                                         [&](int, bool IsState, std::string_view Value, bool) {
                                           if (IsState && !HasState) {
                                             State = Value;
                                             HasState = true;
                                           }
                                         });
    if (Next == Unusual) {
      // Any other layout, read by the general reader (which says what is wrong, if anything).
      State = {};
      HasState = false;
      std::size_t Expected = 0;
      const auto NameEndOf = [&](const char* Name) -> const char* {
        if (!Keys) return NameEnd(Name);
        int Field = -1;
        const char* Stop = Keys->FindName(Name, Expected, Field);
        if (Field >= 0) Expected = static_cast<std::size_t>(Field) + 1;
        return Stop;
      };
      const auto OnAttribute = [&](std::string_view Name, std::string_view Value, bool) {
        if (!HasState && Name == UPacketFields::RowStateName) {
          State = Value;
          HasState = true;
        }
      };
      Next = ReadAttributes<false>(P + 4, End, false, SelfClosing, NameEndOf, OnAttribute);
    }
    if (!Next) return nullptr;
    const std::uint32_t Row = ++Layout.RowCount;
    if (Row == 0xFFFFFFFFu) Fault(P, "linhas ROW demais");
    const std::int64_t Offset = OffsetOf(P);
    if (static_cast<std::uint64_t>(Offset) >= NextMark) Mark(P, Row - 1);
    const bool Visible =
        UPacketFields::IsVisible(UPacketFields::RowStateOf(State, Row, Offset, Source.Name()));
    if (Visible) {
      if (Layout.RecordCount == 0x7FFFFFFFu) Fault(P, "registros demais");
      ++Layout.RecordCount;
    }
    if (Visible && !Links.empty()) {
      while (NextLink < Links.size() && Links[NextLink] < Row) ++NextLink;
      if (NextLink < Links.size() && Links[NextLink] == Row)
        Layout.LinkedRows.push_back({Row, static_cast<std::uint64_t>(Offset)});
    }
    if (!SelfClosing) Stack.push_back({"ROW", TContext::Row});
    return Next;
  }

  // The context an element opened under the current one has.
  TContext ContextOf(std::string_view Name) const noexcept {
    if (Stack.empty()) return TContext::Root;
    switch (Stack.back().Context) {
      case TContext::Root:
        if (Name == "METADATA" && !MetadataSeen) return TContext::Metadata;
        if (Name == "ROWDATA" && !RowDataSeen) return TContext::RowData;
        return TContext::Other;
      case TContext::Metadata:
        if (Name == "FIELDS" && !FieldsSeen) return TContext::Fields;
        if (Name == "PARAMS" && !ParamsSeen) return TContext::Params;
        return TContext::Other;
      default:
        return TContext::Other;
    }
  }

  const char* ReadStartTag(const char* P, const char* End) {
    const char* NameBegin = P + 1;
    const char* NameStop = NameEnd(NameBegin);
    if (NameStop >= End) return nullptr;
    const std::string_view Name(NameBegin, static_cast<std::size_t>(NameStop - NameBegin));
    if (Stack.empty() && SeenRoot) Fault(P, "outro elemento depois do elemento raiz");
    if (StopFlag && Stack.size() == 1) throw TGiveUp();
    const TContext Context = ContextOf(Name);
    const bool IsField =
        !Stack.empty() && Stack.back().Context == TContext::Fields && Name == "FIELD";
    bool SelfClosing = false;
    const char* Next = nullptr;
    if (IsField) {
      UPacketFields::TFieldDeclaration Field;
      Next = UPacketMetadata::ReadFieldTag(NameStop, End, SelfClosing, Field);
      if (!Next) return nullptr;
      Field.Offset = OffsetOf(P);
      // Names that only read the same in either encoding are all that an undeclared file's
      // fields can be read with before the whole file has shown which it is.
      if (UPacketMetadata::NamesDependOnEncoding(Field)) NamesDependOnEncoding = true;
      Layout.Fields.Add(Field, Source.Name());
    } else if (Context == TContext::Params) {
      UPacketMetadata::TParams Params;
      Next = UPacketMetadata::ReadParamsTag(NameStop, End, SelfClosing, Params);
      if (!Next) return nullptr;
      ParamsSeen = true;
      UPacketMetadata::RefuseDelta(Params.Delta, Source.Name(), OffsetOf(P));
      Layout.ChangeLog = std::move(Params.ChangeLog);
      if (!LinksKnown) {
        for (const UChangeLog::TLink& Link : UChangeLog::ReadChangeLog(Layout.ChangeLog))
          Links.push_back(Link.Row);
        std::sort(Links.begin(), Links.end());
        Links.erase(std::unique(Links.begin(), Links.end()), Links.end());
        LinksKnown = true;
        if (!Links.empty() && Layout.RowCount > 0) LateLinks = Links;
      }
    } else {
      Next = ReadAttributes<false>(NameStop, End, false, SelfClosing,
                                   [](std::string_view, std::string_view, bool) {});
      if (!Next) return nullptr;
    }
    switch (Context) {
      case TContext::Root:
        if (Name != "DATAPACKET")
          ThrowPacket(Source.Name(), OffsetOf(P),
                      "o elemento raiz \u00e9 " + QuoteValue(Name) + ", n\u00e3o \"DATAPACKET\"");
        SeenRoot = true;
        RootOffset = OffsetOf(P);
        break;
      case TContext::Metadata:
        MetadataSeen = true;
        MetadataOffset = OffsetOf(P);
        break;
      case TContext::Fields:
        FieldsSeen = true;
        if (SelfClosing) FieldsClosed = true;
        break;
      case TContext::RowData:
        RowDataSeen = true;
        if (!SelfClosing) {
          Layout.HasRows = true;
          Layout.RowsBegin = static_cast<std::uint64_t>(OffsetOf(Next));
          NextMark = Layout.RowsBegin + MarkEvery();
          SplitRows();
        }
        break;
      default:
        break;
    }
    if (!SelfClosing)
      Stack.push_back({std::string(Name), Context});
    else if (Context == TContext::Root)
      RootClosed = true;
    return Next;
  }

  const char* ReadEnd(const char* P, const char* End) {
    std::string_view Name;
    const char* Next = ReadEndTag(P, End, Name);
    if (!Next) return nullptr;
    if (Stack.empty())
      Fault(P, "tag de fechamento </" + std::string(Name) + "> sem elemento aberto");
    if (Stack.back().Name != Name)
      Fault(P, "a tag de fechamento </" + std::string(Name) + "> n\u00e3o fecha <" +
                   Stack.back().Name + ">");
    if (Stack.back().Context == TContext::Fields) FieldsClosed = true;
    if (Stack.back().Context == TContext::RowData)
      Layout.RowsEnd = static_cast<std::uint64_t>(OffsetOf(Next));
    Stack.pop_back();
    if (Stack.empty()) RootClosed = true;
    return Next;
  }

  // The second half of a large packet's rows, read meanwhile by another thread.
  struct THalf {
    std::uint64_t At = 0;  // where it begins: a "<ROW" in the middle of the rows
    std::atomic<bool> Stop{false};
    std::unique_ptr<TScan> Scan;
    std::exception_ptr Error;
    bool GaveUp = false;
    bool Done = false;
    std::mutex Mutex;
    std::condition_variable Finished;
    std::thread Thread;
    ~THalf() {
      Stop = true;
      if (Thread.joinable()) Thread.join();
    }
  };

  // Just inside the packet's ROWDATA: starts a thread on the second half of the rows, from
  // the first row that begins after the middle of the file, when it pays and nothing needs
  // the rows in one piece (a change log that links rows needs their places in order).
  void SplitRows() {
    if (!Options.Parallel || !Links.empty() || StopFlag || UProcessors::UsableProcessors() < 2)
      return;
    const std::uint64_t Begin = Layout.RowsBegin;
    if (Source.Size() - Begin < std::max<std::uint64_t>(Options.ParallelFrom, 2)) return;
    const std::uint64_t Middle = Begin + (Source.Size() - Begin) / 2;
    std::string Window(std::size_t(1) << 16, '\0');
    Window.resize(Source.ReadAt(Middle, Window.data(), Window.size()));
    std::size_t At = Window.find("><ROW");
    while (At != std::string::npos && At + 5 < Window.size() &&
           !(UXmlText::IsBlank(Window[At + 5]) || Window[At + 5] == '/' || Window[At + 5] == '>'))
      At = Window.find("><ROW", At + 1);
    if (At == std::string::npos || At + 5 >= Window.size()) return;
    Half = std::make_unique<THalf>();
    Half->At = Middle + At + 1;
    Half->Scan =
        std::make_unique<TScan>(Source, Options, CheckUtf8, Half->At, Half->Stop, RowKeys());
    THalf* Other = Half.get();
    Half->Thread = std::thread([Other] {
      Other->Scan->RunHalf(Other->Error, Other->GaveUp);
      std::lock_guard<std::mutex> Lock(Other->Mutex);
      Other->Done = true;
      Other->Finished.notify_all();
    });
  }

  // This half has come to (or past) where the other began. True when the other's reading
  // completes this one's (the caller stops); false when this half must read on alone.
  bool JoinHalf(const char* P) {
    std::unique_ptr<THalf> Other = std::move(Half);
    const bool AtTheSplit = OffsetOf(P) == static_cast<std::int64_t>(Other->At) &&
                            Stack.size() == 2 && Stack[1].Context == TContext::RowData;
    if (!AtTheSplit) return false;  // the split was inside an item: the other half is void
    {
      std::unique_lock<std::mutex> Lock(Other->Mutex);
      while (!Other->Finished.wait_for(Lock, std::chrono::milliseconds(10),
                                       [&] { return Other->Done; })) {
        Lock.unlock();
        if (Options.Progress) Options.Progress();
        Lock.lock();
      }
    }
    Other->Thread.join();
    if (Other->Error) std::rethrow_exception(Other->Error);
    if (Other->GaveUp) return false;
    TScan& Second = *Other->Scan;
    const std::uint64_t Rows = std::uint64_t(Layout.RowCount) + Second.Layout.RowCount;
    const std::uint64_t Records = std::uint64_t(Layout.RecordCount) + Second.Layout.RecordCount;
    if (Rows >= 0xFFFFFFFFull) Fault(P, "linhas ROW demais");
    if (Records > 0x7FFFFFFFull) Fault(P, "registros demais");
    for (const TRowMark& Mark : Second.Layout.RowMarks)
      Layout.RowMarks.push_back({Mark.Offset, Mark.RowsBefore + Layout.RowCount});
    Layout.RowsEnd = Second.Layout.RowsEnd;
    Layout.RowCount = static_cast<std::uint32_t>(Rows);
    Layout.RecordCount = static_cast<std::uint32_t>(Records);
    Stack = std::move(Second.Stack);
    RootClosed = Second.RootClosed;
    Joined = true;
    JoinedVerdict = Second.HalfVerdict;
    return true;
  }

  void Finish() {
    const std::string& File = Source.Name();
    if (!MetadataSeen) ThrowPacket(File, RootOffset, "falta o elemento METADATA");
    if (!FieldsSeen) ThrowPacket(File, MetadataOffset, "falta o elemento METADATA/FIELDS");
    if (CheckUtf8) {
      using TVerdict = UCodePage1252::TUtf8Check::TVerdict;
      if (!Joined) {
        Layout.Utf8 = Utf8Check.Finish() == TVerdict::Utf8;
      } else {
        // This half's check stopped somewhere past the split, where the other's began.
        Layout.Utf8 = !Utf8Check.SawBadSequence() && JoinedVerdict != TVerdict::NotUtf8 &&
                      (Utf8Check.SawMultiByte() || JoinedVerdict == TVerdict::Utf8);
      }
    }
    // The fields were read as 8-bit text: a file found to be UTF-8 whose field names that
    // tells apart is read again (rare: an undeclared file with names beyond ASCII).
    ReadAgainAsUtf8 = Layout.Utf8 && !Layout.Fields.Utf8File() && NamesDependOnEncoding;
  }

  UPacketFile::TPacketSource& Source;
  const TScanOptions& Options;
  TScanBuffer Buffer;
  std::uint64_t Base = 0;  // where the buffer's first byte lies in the file
  std::size_t Held = 0;    // how many bytes it holds
  bool CheckUtf8;
  UCodePage1252::TUtf8Check Utf8Check;
  std::size_t Pieces = 0;
  const std::atomic<bool>* StopFlag = nullptr;  // set in a second half: stop when it is
  std::unique_ptr<THalf> Half;                  // a second half being read meanwhile
  bool Joined = false;
  UCodePage1252::TUtf8Check::TVerdict JoinedVerdict = UCodePage1252::TUtf8Check::TVerdict::Ascii;
  UCodePage1252::TUtf8Check::TVerdict HalfVerdict = UCodePage1252::TUtf8Check::TVerdict::Ascii;

  TPacketLayout Layout;
  std::vector<TOpen> Stack;
  const UPacketFields::TPacketFields* KnownFields = nullptr;   // a second half's fields
  const UPacketFields::TPacketFields* StateFieldOf = nullptr;  // the fields StateField is of:
  int StateField = -1;  // the one whose attribute is RowState
  bool FieldsClosed = false;
  bool NamesDependOnEncoding = false;
  std::vector<std::uint32_t> Links;  // the rows the change log links, ascending
  bool LinksKnown = false;
  std::size_t NextLink = 0;
  std::uint64_t NextMark = 0;  // the first place among the rows from here on is marked
  bool SeenRoot = false, RootClosed = false;
  bool MetadataSeen = false, FieldsSeen = false, ParamsSeen = false, RowDataSeen = false;
  std::int64_t RootOffset = -1, MetadataOffset = -1;
};

}  // namespace

TPacketLayout ScanPacket(UPacketFile::TPacketSource& Source,
                         const UPacketProlog::TPrologue& Prologue, const TScanOptions& Options) {
  // Read again when the change log came after rows it links (now knowing which rows to
  // note), or when the file turned out to be UTF-8 with names that read otherwise in it.
  UPacketProlog::TPrologue Reading = Prologue;
  std::optional<std::vector<std::uint32_t>> Links;
  while (true) {
    TScan Scan(Source, Reading, Options, Links ? &*Links : nullptr);
    TPacketLayout Layout = Scan.Run();
    if (Scan.LateLinks && !Links) {
      Links = std::move(Scan.LateLinks);
    } else if (Scan.ReadAgainAsUtf8 && Reading.Encoding != UPacketProlog::TEncoding::Utf8) {
      Reading.Encoding = UPacketProlog::TEncoding::Utf8;
    } else {
      return Layout;
    }
  }
}

}  // namespace UPacketScan
