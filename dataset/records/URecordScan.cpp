#include "URecordScan.h"

#include <limits>
#include <new>

#include "UDataSetErrors.h"
#include "UMarkup.h"
#include "UPacketWalker.h"
#include "UXmlText.h"

namespace URecordScan {

namespace {

using UClientDataSet::ChangedError;
using UClientDataSet::ThrowChanged;
using UPacketFields::TValueSpan;
using UPacketWalker::TContext;

// The records' walk (UPacketWalker's sink): each row's values of the fields kept, as spans in
// the batch's bytes, those of the fields decoded ahead decoded into the batch.
class TRecordSink {
 public:
  // A value's bytes that decoding changes are marked as it is found.
  static constexpr UFastPath::TCare Care = UFastPath::TCare::Decoding;

  // Kept: a flag per field, or nullptr for all of them; Ahead: a flag per field.
  TRecordSink(const UPacketFields::TPacketFields& Fields, const unsigned char* Kept,
              const unsigned char* Ahead, TBatch& Batch, std::uint32_t RowsBefore)
      : Fields(Fields),
        Kept(Kept),
        Ahead(Ahead),
        Utf8(Fields.Utf8File()),
        Batch(Batch),
        Decoded(Batch.Decoded.Data()),
        Position(RowsBefore) {}

  const UPacketFields::TPacketFields& RowFields() const noexcept { return Fields; }

  void AmongRows(const char*) noexcept {
    RowValues = Batch.Values.size();
    RowDecoded = Decoded;
  }

  bool Wants(int Field) const noexcept { return !Kept || Kept[Field]; }

  void Value(int Field, const char* Data, std::size_t Length, bool Marked) {
    TValueSpan Span{Data, static_cast<std::uint32_t>(Length), static_cast<std::uint32_t>(Field),
                    Marked};
    if (Marked && Ahead[Field]) {
      // Decoding never makes a value longer: the batch's room for decoded values is the
      // segment's length, which no row's values together pass, and UFastPath::CopySlack more.
      UXmlText::TBadReference Bad;
      if (char* Stop = UXmlText::DecodeValue(std::string_view(Data, Length), Utf8, Decoded, Bad)) {
        Span = {Decoded, static_cast<std::uint32_t>(Stop - Decoded), Span.Field, false};
        Decoded = Stop;
      }
      // (a reference that does not resolve leaves the value as it stands, to fail where it is
      // read)
    }
    Batch.Values.push_back(Span);
  }

  void Other(const char*, std::size_t, bool) noexcept {}

  void Restart() {
    Batch.Values.resize(RowValues);
    Decoded = RowDecoded;
  }

  void Row(const char* P, const URowWalker::TRowTag& Tag) {
    std::uint32_t State = 0;
    if (Tag.HasState && !UPacketFields::ReadRowState(Tag.State, State))
      UMarkup::Fault(P, "RowState inv\u00e1lido");
    Batch.Rows.push_back({++Position, UPacketFields::IsVisible(State),
                          static_cast<std::uint32_t>(RowValues),
                          static_cast<std::uint32_t>(Batch.Values.size() - RowValues), P});
  }

  void StartTag(TContext, TContext, const char*) noexcept {}
  void Attribute(TContext, std::string_view, std::string_view, bool) noexcept {}
  void Opened(TContext, std::string_view, const char*, const char*, bool) noexcept {}
  void Closed(TContext Context, const char*) noexcept {
    if (Context == TContext::RowData) Finished = true;
  }
  const char* Text(const char*, const char* Stop, const char*) noexcept { return Stop; }

  std::uint32_t Rows() const noexcept { return Position; }
  bool Finished = false;  // ROWDATA's end tag was read

 private:
  const UPacketFields::TPacketFields& Fields;
  const unsigned char* Kept;
  const unsigned char* Ahead;
  bool Utf8;
  TBatch& Batch;
  char* Decoded;  // where the next decoded value goes
  std::size_t RowValues = 0;
  char* RowDecoded = nullptr;
  std::uint32_t Position;
};

}  // namespace

std::vector<TSegment> SegmentsOf(const ULoadScan::TPacketLayout& Layout) {
  std::vector<TSegment> Segments;
  if (!Layout.HasRows) return Segments;
  std::uint64_t Begin = Layout.RowsBegin;
  std::uint32_t RowsBefore = 0;
  for (const ULoadScan::TRowMark& Mark : Layout.RowMarks) {
    Segments.push_back({Begin, Mark.Offset, RowsBefore, Mark.RowsBefore, false});
    Begin = Mark.Offset;
    RowsBefore = Mark.RowsBefore;
  }
  Segments.push_back({Begin, Layout.RowsEnd, RowsBefore, Layout.RowCount, true});
  return Segments;
}

TRecordScan::TRecordScan(UPacketFile::TPacketSource& Source, const ULoadScan::TPacketLayout& Layout,
                         const std::vector<unsigned char>& Kept)
    : Source(Source), Fields(Layout.Fields), Kept(Kept), NoneAhead(Layout.Fields.Fields().size()) {}

void TRecordScan::Produce(const TSegment& Segment, TBatch& Batch) {
  Batch.Rows.clear();
  Batch.Values.clear();
  Batch.Error = nullptr;
  try {
    Walk(Segment, Batch);
  } catch (const UMarkup::EMarkup& Error) {
    Batch.Error = std::make_exception_ptr(ChangedError(Source.Name(), Error.Reason));
  } catch (...) {
    Batch.Error = std::current_exception();
  }
}

// Reads the segment whole and walks it; it must hold just what the load saw: whole items, its
// rows and, in the last, ROWDATA's end tag at its very end.
void TRecordScan::Walk(const TSegment& Segment, TBatch& Batch) {
  if (Segment.End < Segment.Begin) ThrowChanged(Source.Name(), "linhas fora de ordem");
  const std::uint64_t Length = Segment.End - Segment.Begin;
  if (Length > std::numeric_limits<std::size_t>::max() - UFastPath::TScanBuffer::Padding)
    throw std::bad_alloc();
  const auto Size = static_cast<std::size_t>(Length);
  Batch.Buffer.Renew(Size);
  Batch.Decoded.Renew(Size + UFastPath::CopySlack);
  const std::size_t Held = Batch.Held = Source.ReadAt(Segment.Begin, Batch.Buffer.Data(), Size);
  Batch.Buffer.Terminate(Held);
  if (Held < Size) ThrowChanged(Source.Name(), "termina antes do fim das linhas");
  TRecordSink Sink(Fields, Kept.data(), Kept.data(), Batch, Segment.RowsBefore);
  UPacketWalker::TPacketWalker<TRecordSink> Walker(Sink, {});
  const char* End = Batch.Buffer.Data() + Held;
  const char* P = Walker.Walk(Batch.Buffer.Data(), End, End);
  if (P != End || Sink.Finished != Segment.Last || Walker.Depth() != (Segment.Last ? 1u : 2u) ||
      Sink.Rows() != Segment.RowsAfter)
    ThrowChanged(Source.Name(), "as linhas n\u00e3o s\u00e3o mais as que eram");
}

void TRecordScan::ReadRowAt(std::uint64_t Offset, TBatch& Into) {
  std::size_t Size = 4096;
  while (true) {
    Into.Buffer.Renew(Size);
    Into.Decoded.Renew(Size + UFastPath::CopySlack);
    const std::size_t Got = Into.Held = Source.ReadAt(Offset, Into.Buffer.Data(), Size);
    Into.Buffer.Terminate(Got);
    Into.Rows.clear();
    Into.Values.clear();
    const char* P = Into.Buffer.Data();
    try {
      if (!URowWalker::IsRowTag(P))
        UMarkup::Fault(P, "a linha ROW n\u00e3o est\u00e1 mais onde estava");
      TRecordSink Sink(Fields, nullptr, Kept.data(), Into, 0);
      Sink.AmongRows(P);
      URowWalker::TRowTag Tag;
      if (URowWalker::WalkRow(P, P + Got, Fields, Tag, Sink)) {
        Sink.Row(P, Tag);
        return;
      }
    } catch (const UMarkup::EMarkup& Error) {
      ThrowChanged(Source.Name(), Error.Reason);
    }
    if (Got < Size) ThrowChanged(Source.Name(), "a linha ROW termina antes do fim");
    Size *= 2;
  }
}

void TRecordScan::ReadWhole(const TRow& Row, const TBatch& From, TBatch& Into) {
  Into.Rows.clear();
  Into.Values.clear();
  TRecordSink Sink(Fields, nullptr, NoneAhead.data(), Into, Row.Position - 1);
  Sink.AmongRows(Row.Start);
  URowWalker::TRowTag Tag;
  URowWalker::WalkRow(Row.Start, From.Buffer.Data() + From.Held, Fields, Tag, Sink);
}

}  // namespace URecordScan
