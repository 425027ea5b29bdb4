#include "ULoadScan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "UChangeLog.h"
#include "UCodePage1252.h"
#include "UDataSetErrors.h"
#include "UFastPath.h"
#include "UMarkup.h"
#include "UPacketMetadata.h"
#include "UPacketWalker.h"

namespace ULoadScan {

namespace {

using UClientDataSet::QuoteValue;
using UClientDataSet::ThrowPacket;
using UMarkup::EMarkup;
using UMarkup::Fault;
using UPacketWalker::TContext;
using TVerdict = UCodePage1252::TUtf8Check::TVerdict;

constexpr std::uint64_t Nowhere = std::numeric_limits<std::uint64_t>::max();

// A stretch of the rows read on its own: from Begin, a place directly in ROWDATA with
// RowsBefore rows before it, up to Until (a mark or the end of the rows) or, when Until is
// Nowhere, to the end of the file or an element of the root after the rows.
struct TStretch {
  std::uint64_t Begin = 0;
  std::uint32_t RowsBefore = 0;
  std::uint64_t Until = Nowhere;
  bool Marking = true;  // whether it marks places among its rows
};

// The load's walk over a packet (UPacketWalker's sink): the whole packet, or a stretch of its
// rows.
class TLoadScan {
 public:
  // Each value of every element is checked: one with a reference that cannot be resolved
  // fails the load.
  static constexpr UFastPath::TCare Care = UFastPath::TCare::References;

  // The whole packet.
  TLoadScan(UPacketFile::TPacketSource& Source, const UPacketProlog::TPrologue& Prologue,
            const UReadOptions::TReadOptions& Options, const std::function<void()>& Progress)
      : Source(Source),
        Options(Options),
        Progress(Progress),
        Buffer(std::max<std::size_t>(Options.ChunkSize, 1)),
        CheckUtf8(Prologue.Encoding == UPacketProlog::TEncoding::Undeclared && !Prologue.Bom),
        Walker(*this) {
    Layout.Utf8 = Prologue.Encoding == UPacketProlog::TEncoding::Utf8 ||
                  (Prologue.Encoding == UPacketProlog::TEncoding::Undeclared && Prologue.Bom);
    Layout.Fields = UPacketFields::TPacketFields(Layout.Utf8);
    Base = Prologue.Start;
  }

  // A stretch of the rows, read with Fields (the packet's) and, when they are known, the rows
  // the change log links. Stop, when given, ends it early (a second half no longer needed).
  TLoadScan(UPacketFile::TPacketSource& Source, const UReadOptions::TReadOptions& Options,
            const std::function<void()>& Progress, const TStretch& Stretch,
            const UPacketFields::TPacketFields* Fields, const std::vector<std::uint32_t>* Links,
            bool CheckUtf8, const std::atomic<bool>* Stop)
      : Source(Source),
        Options(Options),
        Progress(Progress),
        Buffer(std::max<std::size_t>(Options.ChunkSize, 1)),
        CheckUtf8(CheckUtf8),
        StopFlag(Stop),
        Walker(*this, UPacketWalker::TPacketWalker<TLoadScan>::TAmongRows()),
        Until(Stretch.Until) {
    Base = Stretch.Begin;
    NextMark = Stretch.Marking ? Stretch.Begin : Nowhere;
    Layout.RowCount = Stretch.RowsBefore;
    RowKeys = Fields;
    if (Links) this->Links = *Links;
    LinksKnown = true;
  }

  // A second half still being read stops (and is waited for) before anything it reads of this
  // one goes.
  ~TLoadScan() { Half.reset(); }
  TLoadScan(const TLoadScan&) = delete;
  TLoadScan& operator=(const TLoadScan&) = delete;

  // Reads the whole packet: its layout, or the load failure.
  TPacketLayout Run() {
    try {
      Scan();
    } catch (const EMarkup& Error) {
      Refuse(Error);
    }
    Finish();
    return std::move(Layout);
  }

  // Reads a stretch: the rows the change log links, noted in Into.
  void RunStretch(std::vector<TLinkedRow>& Into) {
    try {
      Scan();
    } catch (const EMarkup& Error) {
      Refuse(Error);
    }
    Into.insert(Into.end(), Layout.LinkedRows.begin(), Layout.LinkedRows.end());
  }

  // The change log came after rows it links: where those lie must be noted in another read.
  bool LinksLate() const noexcept { return Late; }
  const std::vector<std::uint32_t>& LinkedRows() const noexcept { return Links; }

  // --- What the walker tells

  const UPacketFields::TPacketFields& RowFields() const noexcept { return *RowKeys; }

  void AmongRows(const char* P) {
    const auto Offset = static_cast<std::uint64_t>(OffsetOf(P));
    if (Offset >= NextMark) {
      Layout.RowMarks.push_back({Offset, Layout.RowCount});
      NextMark = Offset + MarkEvery();
    }
  }

  bool Wants(int) const noexcept { return true; }
  void Value(int, const char* Data, std::size_t Length, bool Marked) {
    if (Marked) UMarkup::CheckReferences(std::string_view(Data, Length));
  }
  void Other(const char* Data, std::size_t Length, bool Marked) { Value(-1, Data, Length, Marked); }
  void Restart() noexcept {}

  void Row(const char* P, const URowWalker::TRowTag& Tag) {
    const std::uint32_t Row = ++Layout.RowCount;
    if (Row == 0xFFFFFFFFu) Fault(P, "linhas ROW demais");
    const std::uint32_t State =
        Tag.HasState ? UPacketFields::RowStateOf(Tag.State, Row, OffsetOf(P), Source.Name()) : 0;
    if (!UPacketFields::IsVisible(State)) return;
    if (Layout.RecordCount == 0x7FFFFFFFu) Fault(P, "registros demais");
    ++Layout.RecordCount;
    if (!Links.empty()) {
      while (NextLink < Links.size() && Links[NextLink] < Row) ++NextLink;
      if (NextLink < Links.size() && Links[NextLink] == Row)
        Layout.LinkedRows.push_back({Row, static_cast<std::uint64_t>(OffsetOf(P))});
    }
  }

  void StartTag(TContext Context, TContext Parent, const char* P) {
    // A second half that meets what only the whole can judge (an element of the root after
    // the rows) gives up; the first half then reads on alone.
    if (StopFlag && Parent == TContext::Root) throw TGiveUp();
    if (Context == TContext::Field) {
      FieldTag = {};
      FieldTag.Declaration.Offset = OffsetOf(P);
    } else if (Context == TContext::Params) {
      ParamsTag = {};
    }
  }

  void Attribute(TContext Context, std::string_view Name, std::string_view Value, bool Marked) {
    if (Marked) UMarkup::CheckReferences(Value);
    if (Context == TContext::Field)
      FieldTag.Note(Name, Value);
    else if (Context == TContext::Params)
      ParamsTag.Note(Name, Value);
  }

  void Opened(TContext Context, std::string_view Name, const char* P, const char* Next,
              bool SelfClosing) {
    switch (Context) {
      case TContext::Root:
        if (Name != "DATAPACKET")
          ThrowPacket(Source.Name(), OffsetOf(P),
                      "o elemento raiz \u00e9 " + QuoteValue(Name) + ", n\u00e3o \"DATAPACKET\"");
        RootOffset = OffsetOf(P);
        break;
      case TContext::Metadata:
        MetadataOffset = OffsetOf(P);
        break;
      case TContext::Fields:
        if (SelfClosing) CloseFields();
        break;
      case TContext::Field:
        AddField();
        break;
      case TContext::Params:
        ReadParams(OffsetOf(P));
        break;
      case TContext::RowData:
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
  }

  void Closed(TContext Context, const char* Next) {
    if (Context == TContext::Fields) CloseFields();
    if (Context == TContext::RowData) Layout.RowsEnd = static_cast<std::uint64_t>(OffsetOf(Next));
  }

  const char* Text(const char* P, const char* Stop, const char* End) {
    // A reference that the end of the piece cuts short is checked whole with the next.
    if (Stop == End && Base + Held < Source.Size()) Stop = UMarkup::BeforeCutReference(P, Stop);
    if (Stop != P)
      UMarkup::CheckReferences(std::string_view(P, static_cast<std::size_t>(Stop - P)));
    return Stop;
  }

 private:
  struct TGiveUp {};

  char* Data() noexcept { return Buffer.Data(); }
  std::int64_t OffsetOf(const char* At) noexcept {
    return static_cast<std::int64_t>(Base + static_cast<std::uint64_t>(At - Data()));
  }
  std::uint64_t MarkEvery() const noexcept { return std::max<std::size_t>(Options.ChunkSize, 1); }

  // A fault in the markup as the load's failure.
  [[noreturn]] void Refuse(const EMarkup& Error) {
    ThrowPacket(Source.Name(), OffsetOf(Error.At), "XML malformado: " + Error.Reason);
  }

  // Walks the file from where the scan begins to its end (or to where a stretch ends).
  void Scan() {
    Held = 0;
    Buffer.Terminate(0);
    const char* P = Data();
    while (true) {
      const char* End = Data() + Held;
      // The walk stops at the first item at or after where the other half begins, or where
      // the stretch ends, when the bytes held reach there.
      const std::uint64_t Stop = std::min(Half ? Half->At : Nowhere, Until);
      const char* Limit = Stop > Base + Held ? End : Stop > Base ? Data() + (Stop - Base) : Data();
      P = Walker.Walk(P, End, std::max(Limit, P));
      const auto At = static_cast<std::uint64_t>(OffsetOf(P));
      if (Half && At >= Half->At) {
        if (JoinHalf(P)) return;
        continue;
      }
      if (At >= Until) return;
      if (!Refill(P)) {
        if (P < End) Fault(P, CutShort(P));
        break;
      }
    }
    if (Walker.Depth() != 0)
      Fault(Data() + Held, "o arquivo termina antes de fechar <" + Walker.Innermost() + ">");
    if (!Walker.Saw(TContext::Root)) Fault(Data() + Held, "nenhum elemento");
  }

  // Why a file that ends inside the item at P is not a packet.
  const char* CutShort(const char* P) const noexcept {
    if (Walker.InRowData() && URowWalker::IsRowTag(P))
      return "o arquivo termina no meio de uma linha ROW";
    if (*P != '<') return "o arquivo termina antes do que dizia seu tamanho";
    return "o arquivo termina no meio de uma tag";
  }

  // Keeps the bytes from P on at the start of the buffer and reads more after them. False,
  // with nothing changed, when the file has no more.
  bool Refill(const char*& P) {
    if (StopFlag && StopFlag->load(std::memory_order_relaxed)) throw TGiveUp();
    const auto Consumed = static_cast<std::size_t>(P - Data());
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
    // A NUL is never part of a packet; an undeclared file may turn out to be UTF-8.
    if (const void* Nul = std::memchr(Data() + Kept, 0, Got))
      ThrowPacket(Source.Name(), OffsetOf(static_cast<const char*>(Nul)),
                  "XML malformado: byte nulo (0x00), que n\u00e3o pode estar num arquivo XML");
    if (CheckUtf8 && !Utf8Check.Decided()) Utf8Check.Feed(Data() + Kept, Got);
    // A packet read in one piece is read too soon for anyone to wait on it.
    if (Progress && !StopFlag && Pieces++ > 0) Progress();
    return true;
  }

  void AddField() {
    const UPacketFields::TFieldDeclaration& Field = FieldTag.Declaration;
    Layout.Fields.Add(Field, Source.Name());
    // An undeclared file's fields are read as 8-bit text before the whole file has shown
    // which it is: their declarations are kept, to be read again should it be UTF-8.
    if (CheckUtf8) Declarations.emplace_back(Field);
  }

  // The rows that follow are read with the packet's fields, which are all known now.
  void CloseFields() noexcept {
    if (RowKeys == &NoFields) RowKeys = &Layout.Fields;
  }

  void ReadParams(std::int64_t Offset) {
    UPacketMetadata::RefuseDelta(ParamsTag.Delta, Source.Name(), Offset);
    Layout.ChangeLog = std::move(ParamsTag.ChangeLog);
    if (LinksKnown) return;
    for (const UChangeLog::TLink& Link : UChangeLog::ReadChangeLog(Layout.ChangeLog))
      Links.push_back(Link.Row);
    std::sort(Links.begin(), Links.end());
    Links.erase(std::unique(Links.begin(), Links.end()), Links.end());
    LinksKnown = true;
    Late = !Links.empty() && Layout.RowCount > 0;
  }

  // What can only be judged once the whole file is read.
  void Finish() {
    const std::string& File = Source.Name();
    if (!Walker.Saw(TContext::Metadata)) ThrowPacket(File, RootOffset, "falta o elemento METADATA");
    if (!Walker.Saw(TContext::Fields))
      ThrowPacket(File, MetadataOffset, "falta o elemento METADATA/FIELDS");
    if (!CheckUtf8) return;
    if (!Joined) {
      Layout.Utf8 = Utf8Check.Finish() == TVerdict::Utf8;
    } else {
      // This half's check stopped somewhere past the split, where the other's began.
      Layout.Utf8 = !Utf8Check.SawBadSequence() && JoinedVerdict != TVerdict::NotUtf8 &&
                    (Utf8Check.SawMultiByte() || JoinedVerdict == TVerdict::Utf8);
    }
    // The fields were read as 8-bit text: a file found to be UTF-8 has them read again as
    // UTF-8 (their names, and their values as the records are read).
    if (Layout.Utf8) {
      UPacketFields::TPacketFields Fields(true);
      for (const UPacketMetadata::THeldDeclaration& Field : Declarations)
        Fields.Add(Field.View(), File);
      Layout.Fields = std::move(Fields);
    }
  }

  // --- A large packet's rows in two halves

  // The second half of a large packet's rows, read meanwhile by another thread.
  struct THalf {
    std::uint64_t At = 0;  // where it begins: a "<ROW" in the middle of the rows
    std::atomic<bool> Stop{false};
    std::unique_ptr<TLoadScan> Scan;
    std::exception_ptr Error;
    TVerdict Verdict = TVerdict::Ascii;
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

  // Just inside the packet's ROWDATA: starts a thread on the second half of the rows, from the
  // first row that begins after the middle of the file, when it pays and nothing needs the
  // rows in one piece (a change log that links rows needs their places in order).
  void SplitRows() {
    if (StopFlag || Until != Nowhere || !Links.empty() ||
        !UReadOptions::LoadInHalves(Options, Source.Size() - Layout.RowsBegin))
      return;
    const std::uint64_t Middle = Layout.RowsBegin + (Source.Size() - Layout.RowsBegin) / 2;
    std::string Window(std::size_t(1) << 16, '\0');
    Window.resize(Source.ReadAt(Middle, Window.data(), Window.size()));
    std::size_t At = Window.find("><ROW");
    while (At != std::string::npos && At + 5 < Window.size() &&
           !(UXmlText::IsBlank(Window[At + 5]) || Window[At + 5] == '/' || Window[At + 5] == '>'))
      At = Window.find("><ROW", At + 1);
    if (At == std::string::npos || At + 5 >= Window.size()) return;
    Half = std::make_unique<THalf>();
    Half->At = Middle + At + 1;
    Half->Scan = std::make_unique<TLoadScan>(Source, Options, NoProgress, TStretch{Half->At},
                                             RowKeys, nullptr, CheckUtf8, &Half->Stop);
    THalf* Other = Half.get();
    Half->Thread = std::thread([Other] {
      try {
        try {
          Other->Scan->Scan();
        } catch (const EMarkup& Error) {
          Other->Scan->Refuse(Error);
        }
        Other->Verdict = Other->Scan->Utf8Check.Finish();
      } catch (const TGiveUp&) {
        Other->GaveUp = true;
      } catch (...) {
        Other->Error = std::current_exception();
      }
      std::lock_guard<std::mutex> Lock(Other->Mutex);
      Other->Done = true;
      Other->Finished.notify_all();
    });
  }

  // This half has come to (or past) where the other began. True when the other's reading
  // completes this one's (the caller stops); false when this half must read on alone.
  bool JoinHalf(const char* P) {
    std::unique_ptr<THalf> Other = std::move(Half);
    const bool AtTheSplit = static_cast<std::uint64_t>(OffsetOf(P)) == Other->At &&
                            Walker.Depth() == 2 && Walker.InRowData();
    if (!AtTheSplit) return false;  // the split was inside an item: the other half is void
    {
      std::unique_lock<std::mutex> Lock(Other->Mutex);
      while (!Other->Finished.wait_for(Lock, std::chrono::milliseconds(10),
                                       [&] { return Other->Done; })) {
        Lock.unlock();
        if (Progress) Progress();
        Lock.lock();
      }
    }
    Other->Thread.join();
    if (Other->Error) std::rethrow_exception(Other->Error);
    if (Other->GaveUp) return false;
    const TPacketLayout& Second = Other->Scan->Layout;
    const std::uint64_t Rows = std::uint64_t(Layout.RowCount) + Second.RowCount;
    const std::uint64_t Records = std::uint64_t(Layout.RecordCount) + Second.RecordCount;
    if (Rows >= 0xFFFFFFFFull) Fault(P, "linhas ROW demais");
    if (Records > 0x7FFFFFFFull) Fault(P, "registros demais");
    for (const TRowMark& Mark : Second.RowMarks)
      Layout.RowMarks.push_back({Mark.Offset, Mark.RowsBefore + Layout.RowCount});
    Layout.RowsEnd = Second.RowsEnd;
    Layout.RowCount = static_cast<std::uint32_t>(Rows);
    Layout.RecordCount = static_cast<std::uint32_t>(Records);
    Joined = true;
    JoinedVerdict = Other->Verdict;
    return true;
  }

  UPacketFile::TPacketSource& Source;
  const UReadOptions::TReadOptions& Options;
  const std::function<void()>& Progress;
  const std::function<void()> NoProgress;
  UFastPath::TScanBuffer Buffer;
  std::uint64_t Base = 0;  // where the buffer's first byte lies in the file
  std::size_t Held = 0;    // how many bytes it holds
  bool CheckUtf8;
  UCodePage1252::TUtf8Check Utf8Check;
  std::size_t Pieces = 0;
  const std::atomic<bool>* StopFlag = nullptr;  // set in a second half: stop when it is
  std::unique_ptr<THalf> Half;                  // a second half being read meanwhile
  bool Joined = false;
  TVerdict JoinedVerdict = TVerdict::Ascii;

  TPacketLayout Layout;
  UPacketWalker::TPacketWalker<TLoadScan> Walker;
  std::uint64_t Until = Nowhere;  // where a stretch ends
  // The fields rows are read with: none until the packet's are all known.
  const UPacketFields::TPacketFields NoFields;
  const UPacketFields::TPacketFields* RowKeys = &NoFields;
  UPacketMetadata::TFieldTag FieldTag;                          // the FIELD being read
  UPacketMetadata::TParamsTag ParamsTag;                        // the PARAMS being read
  std::vector<UPacketMetadata::THeldDeclaration> Declarations;  // kept in an undeclared file
  std::vector<std::uint32_t> Links;  // the rows the change log links, ascending
  bool LinksKnown = false;
  bool Late = false;
  std::size_t NextLink = 0;
  std::uint64_t NextMark = Nowhere;  // the first place among the rows from here on is marked
  std::int64_t RootOffset = -1, MetadataOffset = -1;
};

// When the change log came after the rows it links: the stretches between the load's marks that
// hold such rows read again, and only those, to note where the visible ones lie.
void NoteLateLinks(UPacketFile::TPacketSource& Source, const UReadOptions::TReadOptions& Options,
                   const std::function<void()>& Progress, TPacketLayout& Layout,
                   const std::vector<std::uint32_t>& Links) {
  std::size_t Next = 0;  // the first link not yet looked for
  std::uint64_t Begin = Layout.RowsBegin;
  std::uint32_t Before = 0;
  for (std::size_t Mark = 0; Mark <= Layout.RowMarks.size() && Next < Links.size(); ++Mark) {
    const bool Last = Mark == Layout.RowMarks.size();
    const std::uint64_t Until = Last ? Layout.RowsEnd : Layout.RowMarks[Mark].Offset;
    const std::uint32_t After = Last ? Layout.RowCount : Layout.RowMarks[Mark].RowsBefore;
    while (Next < Links.size() && Links[Next] <= Before) ++Next;
    if (Next < Links.size() && Links[Next] <= After) {
      TLoadScan Stretch(Source, Options, Progress, TStretch{Begin, Before, Until, false},
                        &Layout.Fields, &Links, false, nullptr);
      Stretch.RunStretch(Layout.LinkedRows);
    }
    Begin = Until;
    Before = After;
  }
}

}  // namespace

TPacketLayout ScanPacket(UPacketFile::TPacketSource& Source,
                         const UPacketProlog::TPrologue& Prologue,
                         const UReadOptions::TReadOptions& Options,
                         const std::function<void()>& Progress) {
  TLoadScan Scan(Source, Prologue, Options, Progress);
  TPacketLayout Layout = Scan.Run();
  if (Scan.LinksLate()) NoteLateLinks(Source, Options, Progress, Layout, Scan.LinkedRows());
  return Layout;
}

}  // namespace ULoadScan
