#include "URowScanner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "UDataSetErrors.h"
#include "UEngineRow.h"
#include "UXmlText.h"

namespace URowScanner {

using namespace UMarkupScanner;
using UClientDataSet::ChangedError;
using UClientDataSet::ThrowChanged;
using UPacketFields::IsRowTag;
using UPacketFields::TValueSpan;

std::vector<TSegment> SegmentsOf(const UPacketScan::TPacketLayout& Layout) {
  std::vector<TSegment> Segments;
  if (!Layout.HasRows) return Segments;
  std::uint64_t Begin = Layout.RowsBegin;
  std::uint32_t RowsBefore = 0;
  for (const UPacketScan::TRowMark& Mark : Layout.RowMarks) {
    Segments.push_back({Begin, Mark.Offset, RowsBefore, Mark.RowsBefore, false});
    Begin = Mark.Offset;
    RowsBefore = Mark.RowsBefore;
  }
  Segments.push_back({Begin, Layout.RowsEnd, RowsBefore, Layout.RowCount, true});
  return Segments;
}

struct TRowScanner::TImpl {
  TImpl(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
        const std::atomic<bool>* DecodeAhead)
      : Source(Source),
        Fields(Layout.Fields),
        Utf8(Layout.Utf8),
        RowStateField(Layout.Fields.RowStateField()),
        DecodeAhead(DecodeAhead) {}

  // Fills a batch with a segment's rows. A scan that fails stores its error in the batch.
  void Produce(const TSegment& Segment, TBatch& Batch) {
    Batch.Rows.clear();
    Batch.Values.clear();
    Batch.Error = nullptr;
    try {
      Scan(Segment, Batch);
    } catch (const EMarkup& Error) {
      Batch.Error = std::make_exception_ptr(ChangedError(Source.Name(), Error.Reason));
    } catch (...) {
      Batch.Error = std::current_exception();
    }
  }

  // Reads the start tag of the row at Offset on its own (for a record that stands elsewhere
  // than where it lies) into Buffer; its values go to Values.
  void ReadRowAt(std::uint64_t Offset, TScanBuffer& Into, std::vector<TValueSpan>& Values) {
    std::size_t Size = 4096;
    while (true) {
      Into.Reserve(Size);
      const std::size_t Got = Source.ReadAt(Offset, Into.Data(), Size);
      Into.Terminate(Got);
      Values.clear();
      bool SelfClosing = false;
      const char* P = Into.Data();
      try {
        if (!IsRowTag(P)) Fault(P, "a linha ROW n\u00e3o est\u00e1 mais onde estava");
        bool Visible = true;
        const char* Next = ReadRow(P, P + Got, Values, Visible, SelfClosing);
        ToDecode.clear();  // such a row's values are decoded where they are read
        if (Next) return;
      } catch (const EMarkup& Error) {
        ThrowChanged(Source.Name(), Error.Reason);
      }
      if (Got < Size) ThrowChanged(Source.Name(), "a linha ROW termina antes do fim");
      Size *= 2;
    }
  }

 private:
  // The row whose "<ROW" is at P, laid out as the engine writes rows (UEngineRow); Unusual for
  // any other layout (ReadRow reads those), nullptr when the row goes on past End. Its values
  // are added to Values only when it is read.
  const char* ReadEngineRow(const char* P, const char* End, std::vector<TValueSpan>& Values,
                            bool& Visible, bool& SelfClosing) {
    const std::size_t Mark = Values.size();
    // The row's values gather here first, out of the vector's way.
    constexpr std::size_t Room = 32;
    TValueSpan Held[Room];
    std::size_t Count = 0;
    std::string_view State;
    bool HasState = false;
    const char* Next = UEngineRow::ReadEngineRow<true>(
        P, End, &Fields, RowStateField, Utf8, SelfClosing,
        [&](int Field, bool IsState, std::string_view Value, bool Care) {
          if (IsState && !HasState) {
            State = Value;
            HasState = true;
          }
          if (Field < 0) return;
          if (Count == Room) {
            Values.insert(Values.end(), Held, Held + Count);
            Count = 0;
          }
          if (Care) NoteDecoding(Field, Values.size() + Count);
          Held[Count++] = {Value.data(), static_cast<std::uint32_t>(Value.size()),
                           static_cast<std::uint32_t>(Field), Care};
        });
    // A RowState that is not a number is left to the general reader, which reports it.
    std::uint32_t Flags = 0;
    if (Next != nullptr && Next != Unusual && UPacketFields::ReadRowState(State, Flags)) {
      Visible = UPacketFields::IsVisible(Flags);
      Values.insert(Values.end(), Held, Held + Count);
      return Next;
    }
    Values.resize(Mark);
    return Next == nullptr ? nullptr : Unusual;
  }

  // The attributes of the row whose "<ROW" is at P; nullptr when it goes on past End. Each
  // attribute's name is first taken for the field after the one matched last, then for one
  // of the next few (absent values are skipped), then looked up.
  const char* ReadRow(const char* P, const char* End, std::vector<TValueSpan>& Values,
                      bool& Visible, bool& SelfClosing) {
    std::size_t Expected = 0;
    int Matched = -1;
    std::string_view State;
    bool HasState = false;
    const auto NameEndOf = [&](const char* Name) {
      return Fields.FindName(Name, Expected, Matched);
    };
    const auto OnAttribute = [&](std::string_view Name, std::string_view Value, bool Care) {
      if (!HasState &&
          (Matched < 0 ? Name == UPacketFields::RowStateName : Matched == RowStateField)) {
        State = Value;
        HasState = true;
      }
      if (Matched < 0) return;
      if (Care) NoteDecoding(Matched, Values.size());
      Expected = static_cast<std::size_t>(Matched) + 1;
      Values.push_back({Value.data(), static_cast<std::uint32_t>(Value.size()),
                        static_cast<std::uint32_t>(Matched), Care});
    };
    const char* Next = ReadAttributes<true>(P + 4, End, Utf8, SelfClosing, NameEndOf, OnAttribute);
    if (!Next) return nullptr;
    std::uint32_t Flags = 0;
    if (!UPacketFields::ReadRowState(State, Flags)) Fault(P, "RowState inv\u00e1lido");
    Visible = UPacketFields::IsVisible(Flags);
    return Next;
  }

  // Reads the segment whole and its items one by one; it must hold just what the load saw:
  // whole items, its rows and, in the last, ROWDATA's end tag at its very end.
  void Scan(const TSegment& Segment, TBatch& Batch) {
    if (Segment.End < Segment.Begin) ThrowChanged(Source.Name(), "linhas fora de ordem");
    const std::uint64_t Length = Segment.End - Segment.Begin;
    if (Length > std::numeric_limits<std::size_t>::max() - TScanBuffer::Padding)
      throw std::bad_alloc();
    TScanBuffer& Buffer = Batch.Buffer;
    Buffer.Reserve(static_cast<std::size_t>(Length));
    const std::size_t Held =
        Source.ReadAt(Segment.Begin, Buffer.Data(), static_cast<std::size_t>(Length));
    Buffer.Terminate(Held);
    if (Held < Length) ThrowChanged(Source.Name(), "termina antes do fim das linhas");
    Open.clear();
    Finished = false;
    Position = Segment.RowsBefore;
    const char* P = Buffer.Data();
    const char* End = P + Held;
    while (P < End && !Finished) {
      const char* Next;
      if (Open.empty() && IsRowTag(P)) {
        const std::size_t Mark = Batch.Values.size();
        bool Visible = true, SelfClosing = false;
        ToDecode.clear();
        Next = ReadEngineRow(P, End, Batch.Values, Visible, SelfClosing);
        if (Next == Unusual) {
          ToDecode.clear();
          Next = ReadRow(P, End, Batch.Values, Visible, SelfClosing);
        }
        if (!Next) break;
        if (!ToDecode.empty()) DecodeValues(Batch);
        Batch.Rows.push_back({++Position, Visible, static_cast<std::uint32_t>(Mark),
                              static_cast<std::uint32_t>(Batch.Values.size() - Mark)});
        if (!SelfClosing) Open.emplace_back("ROW");
      } else if (*P != '<') {
        bool NonBlank = false;
        Next = SkipText(P, End, NonBlank);
      } else {
        Next = ReadItem(P, End);
        if (!Next) break;
      }
      P = Next;
    }
    if (P != End || Finished != Segment.Last || !Open.empty() || Position != Segment.RowsAfter)
      ThrowChanged(Source.Name(), "as linhas n\u00e3o s\u00e3o mais as que eram");
  }

  // The value that will be Values[Index], of field Field, needs decoding: noted when the field
  // is one of those decoded ahead.
  void NoteDecoding(int Field, std::size_t Index) {
    if (DecodeAhead && DecodeAhead[Field].load(std::memory_order_relaxed))
      ToDecode.push_back(static_cast<std::uint32_t>(Index));
  }

  // Decodes in place the values noted for the row just read: decoding never makes a value
  // longer, and the row is not read again. Done on the thread that reads the segment, the
  // thread that takes the records only copies them. A value with a reference that does not
  // resolve is left as it is, to fail where it is read.
  void DecodeValues(TBatch& Batch) {
    char* const Bytes = Batch.Buffer.Data();
    for (const std::uint32_t Index : ToDecode) {
      TValueSpan& Value = Batch.Values[Index];
      Decoded.clear();
      UXmlText::TBadReference Bad;
      if (!UXmlText::AppendValue(std::string_view(Value.Data, Value.Length), Utf8, Decoded, Bad))
        continue;
      std::memcpy(Bytes + (Value.Data - Bytes), Decoded.data(), Decoded.size());
      Value.Length = static_cast<std::uint32_t>(Decoded.size());
      Value.NeedsDecoding = false;
    }
  }

  // Any item but a row of ROWDATA, at P ("<"). Sets Finished at ROWDATA's end tag.
  const char* ReadItem(const char* P, const char* End) {
    switch (KindAt(P, End)) {
      case TItem::StartTag: {
        const char* NameStop = NameEnd(P + 1);
        if (NameStop >= End) return nullptr;
        bool SelfClosing = false;
        const char* Next = ReadAttributes<false>(NameStop, End, false, SelfClosing,
                                                 [](std::string_view, std::string_view, bool) {});
        if (Next && !SelfClosing) Open.emplace_back(P + 1, NameStop);
        return Next;
      }
      case TItem::EndTag: {
        std::string_view Name;
        const char* Next = ReadEndTag(P, End, Name);
        if (!Next) return nullptr;
        if (Open.empty()) {
          if (Name != "ROWDATA") Fault(P, "ROWDATA n\u00e3o termina onde terminava");
          Finished = true;
        } else {
          if (Open.back() != Name) Fault(P, "tags que n\u00e3o se fecham");
          Open.pop_back();
        }
        return Next;
      }
      case TItem::Question:
        return SkipQuestion(P, End, false);
      case TItem::Comment:
        return SkipComment(P, End);
      case TItem::CData:
        return SkipCData(P, End);
      case TItem::Doctype:
        Fault(P, "DOCTYPE entre as linhas");
      case TItem::Incomplete:
        return nullptr;
    }
    return nullptr;
  }

  UPacketFile::TPacketSource& Source;
  const UPacketFields::TPacketFields& Fields;
  bool Utf8;
  int RowStateField;
  bool Finished = false;          // ROWDATA's end tag was read
  std::vector<std::string> Open;  // elements open inside ROWDATA
  std::uint32_t Position = 0;
  const std::atomic<bool>* DecodeAhead;  // per field, or none
  std::vector<std::uint32_t> ToDecode;   // the row's values to decode, by their index
  std::string Decoded;                   // a value being decoded
};

TRowScanner::TRowScanner(UPacketFile::TPacketSource& Source,
                         const UPacketScan::TPacketLayout& Layout,
                         const std::atomic<bool>* DecodeAhead)
    : Impl(std::make_unique<TImpl>(Source, Layout, DecodeAhead)) {}

TRowScanner::~TRowScanner() = default;

void TRowScanner::Produce(const TSegment& Segment, TBatch& Batch) { Impl->Produce(Segment, Batch); }

void TRowScanner::ReadRowAt(std::uint64_t Offset, TScanBuffer& Into,
                            std::vector<TValueSpan>& Values) {
  Impl->ReadRowAt(Offset, Into, Values);
}

}  // namespace URowScanner
