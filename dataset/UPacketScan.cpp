/*
 * Makes one streaming pass over a packet. Run calls Scan, which walks the buffered file item by
 * item and refills whenever an item runs past the bytes held. Scan keeps open elements on Stack to
 * find METADATA, FIELDS, PARAMS and ROWDATA, and Finish then judges what needs the whole file.
 * Markup errors become load failures that carry file offsets. ScanPacket repeats the pass when
 * rows must be noted for a change log that came late, or when field names must be read again as
 * UTF-8, for at most three passes in all.
 */
#include "UPacketScan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "UChangeLog.h"
#include "UDataSetErrors.h"
#include "UPacketMetadata.h"
#include "UPacketScanner.h"

namespace UPacketScan {

using namespace UMarkupScanner;
using UClientDataSet::QuoteValue;
using UClientDataSet::ThrowPacket;
using UPacketFields::IsRowTag;

TPacketLayout TPacketScanner::Run() {
  try {
    Scan();
  } catch (const EMarkup& Error) {
    // EMarkup points into the buffer, and OffsetOf turns that pointer into a file offset while the
    // buffer still holds those bytes.
    ThrowPacket(Source.Name(), OffsetOf(Error.At), "XML malformado: " + Error.Reason);
  }
  // Finish runs only after a scan that did not fail, because its METADATA checks and the UTF-8
  // verdict need the whole file.
  Finish();
  return std::move(Layout);
}

bool TPacketScanner::Refill(const char*& P) {
  // The stop flag is polled between pieces, so a second half gives up here rather than in the
  // middle of an item.
  if (StopFlag && StopFlag->load(std::memory_order_relaxed)) throw TGiveUp();
  const std::size_t Consumed = static_cast<std::size_t>(P - Data());
  const std::size_t Kept = Held - Consumed;
  // When the file is exhausted nothing is moved, so P still points at the cut item and a caller's
  // Fault reports its true offset.
  if (Base + Held >= Source.Size()) return false;
  std::memmove(Data(), P, Kept);
  Base += Consumed;
  // An item longer than half the buffer doubles the buffer, so an item of any length can come to
  // fit. For example, with a 64 KiB capacity and 40 KiB kept, the capacity becomes 128 KiB.
  if (Kept > Buffer.Capacity() / 2) Buffer.Reserve(Buffer.Capacity() * 2);
  const std::size_t Got = Source.ReadAt(Base + Kept, Data() + Kept, Buffer.Capacity() - Kept);
  Held = Kept + Got;
  Buffer.Terminate(Held);
  P = Data();
  // A read that yields nothing ends the scan even when Source.Size() promised more, and the caller
  // faults at P.
  if (Got == 0) return false;
  // Only newly read bytes are passed on, so each byte is checked for NUL, and fed to the UTF-8
  // check, once.
  Arrived(Data() + Kept, Got);
  return true;
}

void TPacketScanner::Arrived(const char* Bytes, std::size_t Count) {
  if (const void* Nul = std::memchr(Bytes, 0, Count))
    ThrowPacket(Source.Name(), OffsetOf(static_cast<const char*>(Nul)),
                "XML malformado: byte nulo (0x00), que n\u00e3o pode estar num arquivo XML");
  // Once the check has decided, later bytes are not fed to it.
  if (CheckUtf8 && !Utf8Check.Decided()) Utf8Check.Feed(Bytes, Count);
  // A packet read in one piece is read too soon for anyone to wait on it.
  if (Options.Progress && !StopFlag && Pieces++ > 0) Options.Progress();
}

void TPacketScanner::Scan() {
  // Held starts at zero, so the first turn of the loop refills from Base.
  Held = 0;
  Buffer.Terminate(0);
  const char* P = Data();
  while (true) {
    const char* End = Data() + Held;
    // JoinHalf moves Half out and is therefore tried only once. When it refuses the join, this
    // half reads on alone.
    if (Half && OffsetOf(P) >= static_cast<std::int64_t>(Half->At) && JoinHalf(P)) return;
    if (P >= End) {
      if (!Refill(P)) break;
      continue;
    }
    // Rows are recognised only directly inside ROWDATA; a ROW anywhere else goes through
    // ReadStartTag.
    const bool AmongRows = !Stack.empty() && Stack.back().Context == TContext::RowData;
    if (AmongRows && IsRowTag(P)) {
      // (ReadRow marks the row, once it is whole)
      const char* Next = ReadRow(P, End);
      if (!Next) {
        // Refill moves P to the buffer's start, so the cut row is parsed again from its '<' on the
        // next turn.
        if (!Refill(P)) Fault(P, "o arquivo termina no meio de uma linha ROW");
        continue;
      }
      P = Next;
      continue;
    }
    // Text and items between the rows are marked too (a long run of blanks between two
    // rows must not make one piece of them).
    if (AmongRows && static_cast<std::uint64_t>(OffsetOf(P)) >= NextMark) Mark(P, Layout.RowCount);
    if (*P != '<') {
      bool NonBlank = false;
      const char* Stop = SkipText(P, End, NonBlank);
      // Blank text is allowed outside the root; any other text there faults.
      if (NonBlank && Stack.empty())
        Fault(P, RootClosed ? "texto depois do elemento raiz" : "texto fora do elemento raiz");
      if (NonBlank) {
        // A reference that the end of the piece cuts short is checked whole with the next.
        if (Stop == End && Base + Held < Source.Size()) Stop = BeforeCutReference(P, Stop);
        // Stop equals P when the text held is only a cut reference such as "&am", so more bytes
        // are read before the text is checked.
        if (Stop == P) {
          if (!Refill(P)) Fault(P, "o arquivo termina antes do que dizia seu tamanho");
          continue;
        }
        CheckReferences(std::string_view(P, static_cast<std::size_t>(Stop - P)));
      }
      P = Stop;
      continue;
    }
    const char* Next = nullptr;
    // Incomplete leaves Next null, so a refill follows, just as it does for an item cut off part
    // way.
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
        // A DOCTYPE is accepted only before the root opens.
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
  // This is reached only once Refill has no more bytes. A second half ends here too, and its Stack
  // must also have closed ROWDATA and the root.
  if (!Stack.empty())
    Fault(Data() + Held, "o arquivo termina antes de fechar <" + Stack.back().Name + ">");
  if (!SeenRoot) Fault(Data() + Held, "nenhum elemento");
}

TContext TPacketScanner::ContextOf(std::string_view Name) const noexcept {
  // Each special context goes only to the first matching element under its parent. A second
  // METADATA, ROWDATA, FIELDS or PARAMS gets Other and is checked but not interpreted.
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

const char* TPacketScanner::ReadStartTag(const char* P, const char* End) {
  const char* NameBegin = P + 1;
  const char* NameStop = NameEnd(NameBegin);
  // A name that reaches End may be cut off, so the tag is read again after a refill.
  if (NameStop >= End) return nullptr;
  const std::string_view Name(NameBegin, static_cast<std::size_t>(NameStop - NameBegin));
  if (Stack.empty() && SeenRoot) Fault(P, "outro elemento depois do elemento raiz");
  // In a second half, a new element directly in the root can only come after ROWDATA has closed,
  // and only the whole file can judge it.
  if (StopFlag && Stack.size() == 1) throw TGiveUp();
  const TContext Context = ContextOf(Name);
  // A FIELD counts only as a direct child of the first FIELDS.
  const bool IsField =
      !Stack.empty() && Stack.back().Context == TContext::Fields && Name == "FIELD";
  bool SelfClosing = false;
  const char* Next = nullptr;
  if (IsField) {
    UPacketFields::TFieldDeclaration Field;
    Next = UPacketMetadata::ReadFieldTag(NameStop, End, SelfClosing, Field);
    if (!Next) return nullptr;
    // The offset is set only once the tag is whole, because a cut tag returns early and is read
    // again.
    Field.Offset = OffsetOf(P);
    // Names that only read the same in either encoding are all that an undeclared file's
    // fields can be read with before the whole file has shown which it is.
    if (UPacketMetadata::NamesDependOnEncoding(Field)) NamesDependOnEncoding = true;
    Layout.Fields.Add(Field, Source.Name());
  } else if (Context == TContext::Params) {
    UPacketMetadata::TParams Params;
    Next = UPacketMetadata::ReadParamsTag(NameStop, End, SelfClosing, Params);
    if (!Next) return nullptr;
    // ParamsSeen is set only after the tag is whole, so a tag read again after a refill still gets
    // the Params context; the other Seen flags follow the same order.
    ParamsSeen = true;
    UPacketMetadata::RefuseDelta(Params.Delta, Source.Name(), OffsetOf(P));
    Layout.ChangeLog = std::move(Params.ChangeLog);
    // Links handed in by an earlier pass are kept as they are. Otherwise the change log's linked
    // rows become a sorted list without duplicates, so links to rows 4, 1 and 4 give 1, 4.
    if (!LinksKnown) {
      for (const UChangeLog::TLink& Link : UChangeLog::ReadChangeLog(Layout.ChangeLog))
        Links.push_back(Link.Row);
      std::sort(Links.begin(), Links.end());
      Links.erase(std::unique(Links.begin(), Links.end()), Links.end());
      LinksKnown = true;
      // Rows already read were not checked against the links, so ScanPacket repeats the whole pass
      // with the links known.
      if (!Links.empty() && Layout.RowCount > 0) LateLinks = Links;
    }
  } else {
    Next = ReadAttributes<true>(NameStop, End, false, SelfClosing,
                                [](std::string_view, std::string_view Value, bool Care) {
                                  if (Care) CheckReferences(Value);
                                });
    if (!Next) return nullptr;
  }
  switch (Context) {
    case TContext::Root:
      if (Name != "DATAPACKET")
        ThrowPacket(Source.Name(), OffsetOf(P),
                    "o elemento raiz \u00e9 " + QuoteValue(Name) + ", n\u00e3o \"DATAPACKET\"");
      SeenRoot = true;
      // RootOffset and MetadataOffset are where Finish reports a missing METADATA or FIELDS.
      RootOffset = OffsetOf(P);
      break;
    case TContext::Metadata:
      MetadataSeen = true;
      MetadataOffset = OffsetOf(P);
      break;
    case TContext::Fields:
      FieldsSeen = true;
      // A self-closing FIELDS has no fields to wait for, so rows can be read with its field set at
      // once.
      if (SelfClosing) FieldsClosed = true;
      break;
    case TContext::RowData:
      RowDataSeen = true;
      if (!SelfClosing) {
        Layout.HasRows = true;
        // RowsBegin is the byte after ROWDATA's start tag, and the first mark falls one chunk
        // after it.
        Layout.RowsBegin = static_cast<std::uint64_t>(OffsetOf(Next));
        NextMark = Layout.RowsBegin + MarkEvery();
        // This runs at most once, because a later ROWDATA gets Other.
        SplitRows();
      }
      break;
    default:
      break;
  }
  // A self-closing root closes at once, so any element after it faults.
  if (!SelfClosing)
    Stack.push_back({std::string(Name), Context});
  else if (Context == TContext::Root)
    RootClosed = true;
  return Next;
}

const char* TPacketScanner::ReadEnd(const char* P, const char* End) {
  std::string_view Name;
  const char* Next = ReadEndTag(P, End, Name);
  if (!Next) return nullptr;
  if (Stack.empty()) Fault(P, "tag de fechamento </" + std::string(Name) + "> sem elemento aberto");
  if (Stack.back().Name != Name)
    Fault(P, "a tag de fechamento </" + std::string(Name) + "> n\u00e3o fecha <" +
                 Stack.back().Name + ">");
  // Once FIELDS closes, RowKeys hands the packet's fields to the rows that follow.
  if (Stack.back().Context == TContext::Fields) FieldsClosed = true;
  if (Stack.back().Context == TContext::RowData)
    Layout.RowsEnd = static_cast<std::uint64_t>(OffsetOf(Next));
  Stack.pop_back();
  if (Stack.empty()) RootClosed = true;
  return Next;
}

void TPacketScanner::Finish() {
  const std::string& File = Source.Name();
  if (!MetadataSeen) ThrowPacket(File, RootOffset, "falta o elemento METADATA");
  if (!FieldsSeen) ThrowPacket(File, MetadataOffset, "falta o elemento METADATA/FIELDS");
  if (CheckUtf8) {
    using TVerdict = UCodePage1252::TUtf8Check::TVerdict;
    // Without a join, the check has seen the whole file and its own verdict stands.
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

TPacketLayout ScanPacket(UPacketFile::TPacketSource& Source,
                         const UPacketProlog::TPrologue& Prologue, const TScanOptions& Options) {
  // Read again when the change log came after rows it links (now knowing which rows to
  // note), or when the file turned out to be UTF-8 with names that read otherwise in it.
  UPacketProlog::TPrologue Reading = Prologue;
  // Links stays empty until a pass reports LateLinks, and every pass after that receives them.
  std::optional<std::vector<std::uint32_t>> Links;
  while (true) {
    TPacketScanner Scan(Source, Reading, Options, Links ? &*Links : nullptr);
    TPacketLayout Layout = Scan.Run();
    // Each branch can trigger only once: a set Links stops the first from repeating, and the Utf8
    // encoding stops the second.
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
