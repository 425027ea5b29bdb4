// The rows as the load reads them: each counted, marked for the second pass, and noted when
// the change log links it; a large packet's second half read meanwhile on another thread.
#include <chrono>
#include <string>

#include "UDataSetErrors.h"
#include "UEngineRow.h"
#include "UPacketScanner.h"
#include "UProcessors.h"

namespace UPacketScan {

using namespace UMarkupScanner;
using UClientDataSet::ThrowPacket;

void TPacketScanner::Mark(const char* P, std::uint32_t RowsBefore) {
  // A mark pairs a file offset with the rows before it, and each mark moves the next threshold one
  // chunk further on.
  const auto Offset = static_cast<std::uint64_t>(OffsetOf(P));
  Layout.RowMarks.push_back({Offset, RowsBefore});
  NextMark = Offset + MarkEvery();
}

const char* TPacketScanner::ReadRow(const char* P, const char* End) {
  std::string_view State;
  bool SelfClosing = false;
  const UPacketFields::TPacketFields* const Keys = RowKeys();
  // The state field's index is looked up again only when the key set changes, such as when FIELDS
  // closes and RowKeys turns from nullptr into the packet's fields.
  if (Keys != StateFieldOf) {
    StateFieldOf = Keys;
    StateField = Keys ? Keys->RowStateField() : -1;
  }
  bool HasState = false;
  // Every value is checked here, once: one with a reference that cannot be resolved fails
  // the load. (Care, in an 8-bit reading, marks "&" and the control bytes.)
  const char* Next =
      UEngineRow::ReadEngineRow<true>(P, End, Keys, StateField, false, SelfClosing,
                                      [&](int, bool IsState, std::string_view Value, bool Care) {
                                        if (Care) CheckReferences(Value);
                                        if (IsState && !HasState) {
                                          State = Value;
                                          HasState = true;
                                        }
                                      });
  if (Next == Unusual) {
    // Any other layout, read by the general reader (which says what is wrong, if anything).
    State = {};
    HasState = false;
    // Expected holds the index after the last field that was matched, and it is handed to FindName
    // for the next attribute.
    std::size_t Expected = 0;
    const auto NameEndOf = [&](const char* Name) -> const char* {
      if (!Keys) return NameEnd(Name);
      int Field = -1;
      const char* Stop = Keys->FindName(Name, Expected, Field);
      if (Field >= 0) Expected = static_cast<std::size_t>(Field) + 1;
      return Stop;
    };
    const auto OnAttribute = [&](std::string_view Name, std::string_view Value, bool Care) {
      if (Care) CheckReferences(Value);
      if (!HasState && Name == UPacketFields::RowStateName) {
        State = Value;
        HasState = true;
      }
    };
    // P + 4 skips "<ROW".
    Next = ReadAttributes<true>(P + 4, End, false, SelfClosing, NameEndOf, OnAttribute);
  }
  if (!Next) return nullptr;
  const std::uint32_t Row = ++Layout.RowCount;
  // The row that would bring the count to 0xFFFFFFFF faults, so RowCount stays below it.
  if (Row == 0xFFFFFFFFu) Fault(P, "linhas ROW demais");
  const std::int64_t Offset = OffsetOf(P);
  // Row - 1 rows come before this one, so marking the fifth row records 4.
  if (static_cast<std::uint64_t>(Offset) >= NextMark) Mark(P, Row - 1);
  const bool Visible =
      UPacketFields::IsVisible(UPacketFields::RowStateOf(State, Row, Offset, Source.Name()));
  // Only visible rows count as records, and their count is capped at 0x7FFFFFFF.
  if (Visible) {
    if (Layout.RecordCount == 0x7FFFFFFFu) Fault(P, "registros demais");
    ++Layout.RecordCount;
  }
  if (Visible && !Links.empty()) {
    while (NextLink < Links.size() && Links[NextLink] < Row) ++NextLink;
    if (NextLink < Links.size() && Links[NextLink] == Row)
      Layout.LinkedRows.push_back({Row, static_cast<std::uint64_t>(Offset)});
  }
  // A row with content stays open on Stack, so ReadEnd matches its end tag.
  if (!SelfClosing) Stack.push_back({"ROW", TContext::Row});
  return Next;
}

void TPacketScanner::RunHalf(std::exception_ptr& Error, bool& GaveUp) noexcept {
  try {
    try {
      Scan();
    } catch (const EMarkup& Fault) {
      // Markup faults get their offsets here, on this half's thread, while its buffer still holds
      // the bytes.
      ThrowPacket(Source.Name(), OffsetOf(Fault.At), "XML malformado: " + Fault.Reason);
    }
    HalfVerdict = Utf8Check.Finish();
  } catch (const TGiveUp&) {
    GaveUp = true;
  } catch (...) {
    // Any other failure is kept, and JoinHalf rethrows it on the first half's thread.
    Error = std::current_exception();
  }
}

void TPacketScanner::SplitRows() {
  // There is no split when rows must be noted in order because of links, inside a second half
  // (StopFlag set), or with fewer than two processors.
  if (!Options.Parallel || !Links.empty() || StopFlag || UProcessors::UsableProcessors() < 2)
    return;
  const std::uint64_t Begin = Layout.RowsBegin;
  // Even when ParallelFrom is below 2, at least 2 bytes of rows are needed. For example, rows from
  // byte 1000 of a 9000-byte file split near byte 5000.
  if (Source.Size() - Begin < std::max<std::uint64_t>(Options.ParallelFrom, 2)) return;
  const std::uint64_t Middle = Begin + (Source.Size() - Begin) / 2;
  std::string Window(std::size_t(1) << 16, '\0');
  Window.resize(Source.ReadAt(Middle, Window.data(), Window.size()));
  // A "<ROW" right after a '>' is taken as a row's start only when a blank, '/' or '>' follows it,
  // so "<ROWX" is passed over.
  std::size_t At = Window.find("><ROW");
  while (At != std::string::npos && At + 5 < Window.size() &&
         !(UXmlText::IsBlank(Window[At + 5]) || Window[At + 5] == '/' || Window[At + 5] == '>'))
    At = Window.find("><ROW", At + 1);
  // When no candidate lies within 64 KiB of the middle, or the only one sits at the window's edge,
  // there is no split.
  if (At == std::string::npos || At + 5 >= Window.size()) return;
  Half = std::make_unique<THalf>();
  // The +1 skips the '>', so the half begins at the '<'.
  Half->At = Middle + At + 1;
  Half->Scan =
      std::make_unique<TPacketScanner>(Source, Options, CheckUtf8, Half->At, Half->Stop, RowKeys());
  THalf* Other = Half.get();
  Half->Thread = std::thread([Other] {
    Other->Scan->RunHalf(Other->Error, Other->GaveUp);
    // Done is set under the mutex after RunHalf returns, so the waiting JoinHalf sees Error and
    // GaveUp already written.
    std::lock_guard<std::mutex> Lock(Other->Mutex);
    Other->Done = true;
    Other->Finished.notify_all();
  });
}

bool TPacketScanner::JoinHalf(const char* P) {
  // Half is moved out first, so the second half is stopped and joined when Other goes, whatever
  // the outcome.
  std::unique_ptr<THalf> Other = std::move(Half);
  const bool AtTheSplit = OffsetOf(P) == static_cast<std::int64_t>(Other->At) &&
                          Stack.size() == 2 && Stack[1].Context == TContext::RowData;
  if (!AtTheSplit) return false;  // the split was inside an item: the other half is void
  {
    std::unique_lock<std::mutex> Lock(Other->Mutex);
    // The wait runs in 10 ms slices so progress is still reported while the second half reads.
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
  TPacketScanner& Second = *Other->Scan;
  const std::uint64_t Rows = std::uint64_t(Layout.RowCount) + Second.Layout.RowCount;
  const std::uint64_t Records = std::uint64_t(Layout.RecordCount) + Second.Layout.RecordCount;
  // The sums are kept in 64 bits, so the limits are checked before the counts are narrowed back to
  // 32 bits.
  if (Rows >= 0xFFFFFFFFull) Fault(P, "linhas ROW demais");
  if (Records > 0x7FFFFFFFull) Fault(P, "registros demais");
  for (const TRowMark& Mark : Second.Layout.RowMarks)
    Layout.RowMarks.push_back({Mark.Offset, Mark.RowsBefore + Layout.RowCount});
  Layout.RowsEnd = Second.Layout.RowsEnd;
  Layout.RowCount = static_cast<std::uint32_t>(Rows);
  Layout.RecordCount = static_cast<std::uint32_t>(Records);
  // The second half's end state becomes this one's, so Scan's final checks judge how the file
  // ends.
  Stack = std::move(Second.Stack);
  RootClosed = Second.RootClosed;
  Joined = true;
  JoinedVerdict = Second.HalfVerdict;
  return true;
}

}  // namespace UPacketScan
