#include "URowStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "UChangeLog.h"
#include "UDataSetErrors.h"
#include "UMarkupScanner.h"

namespace URowStream {

namespace {

using namespace UMarkupScanner;
using UPacketFields::TValueSpan;

// One row as the scan found it; its values lie in the batch that holds it.
struct TRow {
  std::uint32_t Position;
  bool Visible;
  std::uint32_t FirstValue;
  std::uint32_t ValueCount;
};

// One piece of the rows: the bytes read, and the rows that end in it.
struct TBatch {
  TScanBuffer Buffer;
  std::vector<TRow> Rows;
  std::vector<TValueSpan> Values;
  bool Last = false;         // the rows end in this piece
  std::exception_ptr Error;  // the scan failed here
};

inline bool IsRowTag(const char* P) noexcept {
  return P[0] == '<' && P[1] == 'R' && P[2] == 'O' && P[3] == 'W' &&
         (UXmlText::IsBlank(P[4]) || P[4] == '/' || P[4] == '>');
}

[[noreturn]] void ThrowChanged(const std::string& File, const std::string& Why) {
  throw UClientDataSet::EDatabaseError("o arquivo \"" + File + "\" mudou depois de carregado (" +
                                       Why + "); converta-o de novo");
}

// Reads the rows a piece at a time, in file order, from the start of ROWDATA's content.
class TRowScanner {
 public:
  TRowScanner(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
              std::size_t ChunkSize)
      : Source(Source),
        Fields(Layout.Fields),
        Utf8(Layout.Utf8),
        RowStateField(Layout.Fields.RowStateField()),
        ChunkSize(std::max<std::size_t>(ChunkSize, 1)),
        ReadAt(Layout.RowsBegin) {
    Finished = !Layout.HasRows;
  }

  // Whether the rows have ended (or their scan failed).
  bool Finished = false;

  // Fills a batch with the next piece. A scan that fails stores its error in the batch.
  void Produce(TBatch& Batch) {
    Batch.Rows.clear();
    Batch.Values.clear();
    Batch.Last = false;
    Batch.Error = nullptr;
    try {
      Scan(Batch);
    } catch (const EMarkup& Error) {
      Batch.Error = std::make_exception_ptr(UClientDataSet::EDatabaseError(
          "o arquivo \"" + Source.Name() + "\" mudou depois de carregado (" + Error.Reason +
          "); converta-o de novo"));
      Finished = true;
    } catch (...) {
      Batch.Error = std::current_exception();
      Finished = true;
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
        if (ReadRow(P, P + Got, Values, Visible, SelfClosing)) return;
      } catch (const EMarkup& Error) {
        ThrowChanged(Source.Name(), Error.Reason);
      }
      if (Got < Size) ThrowChanged(Source.Name(), "a linha ROW termina antes do fim");
      Size *= 2;
    }
  }

 private:
  // The attributes of the row whose "<ROW" is at P; nullptr when it goes on past End. Each
  // attribute's name is first taken for the field after the one matched last, then for one
  // of the next few (absent values are skipped), then looked up.
  const char* ReadRow(const char* P, const char* End, std::vector<TValueSpan>& Values,
                      bool& Visible, bool& SelfClosing) {
    std::size_t Expected = 0;
    int Matched = -1;
    std::string_view State;
    bool HasState = false;
    const auto NameEndOf = [&](const char* Name) -> const char* {
      for (std::size_t Try = Expected; Try < Expected + 4; ++Try)
        if (const char* Stop = Fields.MatchAt(Name, Try)) {
          Matched = static_cast<int>(Try);
          return Stop;
        }
      const char* Stop = NameEnd(Name);
      Matched = Fields.Match(std::string_view(Name, static_cast<std::size_t>(Stop - Name)),
                             Fields.Fields().size());
      return Stop;
    };
    const char* Next = ReadAttributes<true>(
        P + 4, End, Utf8, SelfClosing, NameEndOf,
        [&](std::string_view Name, std::string_view Value, bool Care) {
          if (!HasState &&
              (Matched < 0 ? Name == UPacketFields::RowStateName : Matched == RowStateField)) {
            State = Value;
            HasState = true;
          }
          if (Matched < 0) return;
          Expected = static_cast<std::size_t>(Matched) + 1;
          Values.push_back({Value.data(), static_cast<std::uint32_t>(Value.size()),
                            static_cast<std::uint32_t>(Matched), Care});
        });
    if (!Next) return nullptr;
    std::uint64_t Bits = 0;
    for (const char C : State) {
      if (C < '0' || C > '9') Fault(P, "RowState inv\u00e1lido");
      Bits = std::min<std::uint64_t>(Bits * 10 + static_cast<std::uint64_t>(C - '0'), 1ull << 33);
    }
    Visible = UPacketFields::IsVisible(static_cast<std::uint32_t>(Bits));
    return Next;
  }

  void Scan(TBatch& Batch) {
    TScanBuffer& Buffer = Batch.Buffer;
    if (Carry.size() > ChunkSize / 2) ChunkSize = Carry.size() * 2;
    Buffer.Reserve(ChunkSize);
    std::memcpy(Buffer.Data(), Carry.data(), Carry.size());
    std::size_t Held = Carry.size();
    const std::size_t Got = Source.ReadAt(ReadAt, Buffer.Data() + Held, ChunkSize - Held);
    ReadAt += Got;
    Held += Got;
    Buffer.Terminate(Held);
    const char* P = Buffer.Data();
    const char* End = P + Held;
    while (P < End) {
      const char* Next;
      if (Open.empty() && IsRowTag(P)) {
        const std::size_t Mark = Batch.Values.size();
        bool Visible = true, SelfClosing = false;
        Next = ReadRow(P, End, Batch.Values, Visible, SelfClosing);
        if (!Next) {
          Batch.Values.resize(Mark);
          break;
        }
        Batch.Rows.push_back({++Position, Visible, static_cast<std::uint32_t>(Mark),
                              static_cast<std::uint32_t>(Batch.Values.size() - Mark)});
        if (!SelfClosing) Open.emplace_back("ROW");
      } else if (*P != '<') {
        bool NonBlank = false;
        Next = SkipText(P, End, NonBlank);
      } else {
        Next = ReadItem(P, End);
        if (!Next) break;
        if (Finished) {
          Batch.Last = true;
          Carry.clear();
          return;
        }
      }
      P = Next;
    }
    Carry.assign(P, End);
    if (Got == 0) {
      // Nothing more to read and the rows have not ended: the file is not what it was.
      Finished = true;
      Batch.Last = true;
      ThrowChanged(Source.Name(), "termina antes do fim das linhas");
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
  std::size_t ChunkSize;
  std::uint64_t ReadAt;           // where the next piece is read from
  std::string Carry;              // an item cut at the end of the last piece
  std::vector<std::string> Open;  // elements open inside ROWDATA
  std::uint32_t Position = 0;
};

// A record that stands where an earlier version of it stood: at the place of row Root.
struct TDisplaced {
  std::uint32_t Root;
  std::uint32_t Row;
  std::uint64_t Offset;
};

}  // namespace

struct TRowStream::TImpl {
  TImpl(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
        const TStreamOptions& Options)
      : Source(Source), Layout(Layout), Scanner(Source, Layout, Options.ChunkSize) {
    if (!Layout.LinkedRows.empty()) {
      UChangeLog::TRecordOrder Order(UChangeLog::ReadChangeLog(Layout.ChangeLog), Layout.RowCount);
      for (const UPacketScan::TLinkedRow& Linked : Layout.LinkedRows) {
        if (!Order.Linked(Linked.Row)) continue;
        const std::uint32_t Root = Order.RootOf(Linked.Row);
        if (Root != Linked.Row) Displaced.push_back({Root, Linked.Row, Linked.Offset});
      }
      for (const TDisplaced& Entry : Displaced) DisplacedRows.push_back(Entry.Row);
      std::sort(Displaced.begin(), Displaced.end(), [](const TDisplaced& A, const TDisplaced& B) {
        return A.Root != B.Root ? A.Root < B.Root : A.Row < B.Row;
      });
    }
    Batches.resize(3);
    for (TBatch& Batch : Batches) Free.push_back(&Batch);
    if (Options.Parallel && !Scanner.Finished) Worker = std::thread([this] { Work(); });
  }

  ~TImpl() {
    if (!Worker.joinable()) return;
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      Stopping = true;
    }
    Changed.notify_all();
    Worker.join();
  }

  // The worker: fills free batches in file order until the rows end or the stream stops.
  void Work() {
    while (true) {
      TBatch* Batch;
      {
        std::unique_lock<std::mutex> Lock(Mutex);
        Changed.wait(Lock, [this] { return Stopping || !Free.empty(); });
        if (Stopping) return;
        Batch = Free.front();
        Free.pop_front();
      }
      Scanner.Produce(*Batch);
      const bool Done = Batch->Last || Batch->Error != nullptr || Scanner.Finished;
      if (Done) Batch->Last = true;
      {
        std::lock_guard<std::mutex> Lock(Mutex);
        Ready.push_back(Batch);
      }
      Changed.notify_all();
      if (Done) return;
    }
  }

  // The next batch in file order, or nullptr after the last.
  TBatch* NextBatch() {
    if (Current) {
      const bool WasLast = Current->Last;
      if (Worker.joinable()) {
        {
          std::lock_guard<std::mutex> Lock(Mutex);
          Free.push_back(Current);
        }
        Changed.notify_all();
      } else {
        Free.push_back(Current);
      }
      Current = nullptr;
      if (WasLast) return nullptr;
    }
    if (Worker.joinable()) {
      std::unique_lock<std::mutex> Lock(Mutex);
      Changed.wait(Lock, [this] { return !Ready.empty(); });
      Current = Ready.front();
      Ready.pop_front();
    } else {
      if (Scanner.Finished) return nullptr;
      Current = Free.front();
      Free.pop_front();
      Scanner.Produce(*Current);
      if (Current->Error || Scanner.Finished) Current->Last = true;
    }
    if (Current->Error) std::rethrow_exception(Current->Error);
    RowIndex = 0;
    return Current;
  }

  // The next row in file order, or nullptr after the last.
  const TRow* NextRow() {
    while (!Current || RowIndex >= Current->Rows.size()) {
      if (Started && !Current) return nullptr;
      Started = true;
      if (!NextBatch()) return nullptr;
    }
    return &Current->Rows[RowIndex++];
  }

  bool IsDisplaced(std::uint32_t Row) {
    while (NextDisplacedRow < DisplacedRows.size() && DisplacedRows[NextDisplacedRow] < Row)
      ++NextDisplacedRow;
    return NextDisplacedRow < DisplacedRows.size() && DisplacedRows[NextDisplacedRow] == Row;
  }

  UPacketFile::TPacketSource& Source;
  const UPacketScan::TPacketLayout& Layout;
  TRowScanner Scanner;
  std::vector<TDisplaced> Displaced;         // by (Root, Row)
  std::vector<std::uint32_t> DisplacedRows;  // ascending
  std::size_t NextDisplaced = 0, NextDisplacedRow = 0;

  std::deque<TBatch> Batches;
  std::deque<TBatch*> Free, Ready;
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Stopping = false;
  std::thread Worker;

  TBatch* Current = nullptr;
  std::size_t RowIndex = 0;
  bool Started = false;

  // What the current row of the file puts before the next row: records that stand at its
  // place (displaced ones read on their own), in order.
  struct TEmit {
    const TRow* Row;              // a row of the current batch, or
    const TDisplaced* Elsewhere;  // one read from its offset
  };
  std::deque<TEmit> Pending;
  TScanBuffer DisplacedBuffer;
  std::vector<TValueSpan> DisplacedValues;
  std::uint32_t Emitted = 0;
};

TRowStream::TRowStream(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
                       const TStreamOptions& Options)
    : Impl(std::make_unique<TImpl>(Source, Layout, Options)) {}

TRowStream::~TRowStream() = default;

bool TRowStream::Next() {
  TImpl& I = *Impl;
  while (I.Pending.empty()) {
    const TRow* Row = I.NextRow();
    if (!Row) {
      if (I.Emitted != I.Layout.RecordCount || I.NextDisplaced != I.Displaced.size())
        ThrowChanged(I.Source.Name(), "o n\u00famero de registros n\u00e3o \u00e9 o mesmo");
      if (I.Source.Changed()) ThrowChanged(I.Source.Name(), "foi gravado durante a leitura");
      CurrentValues = nullptr;
      CurrentCount = 0;
      return false;
    }
    const std::uint32_t Here = Row->Position;
    while (I.NextDisplaced < I.Displaced.size() && I.Displaced[I.NextDisplaced].Root == Here &&
           I.Displaced[I.NextDisplaced].Row < Here)
      I.Pending.push_back({nullptr, &I.Displaced[I.NextDisplaced++]});
    if (Row->Visible && !I.IsDisplaced(Here)) I.Pending.push_back({Row, nullptr});
    while (I.NextDisplaced < I.Displaced.size() && I.Displaced[I.NextDisplaced].Root == Here)
      I.Pending.push_back({nullptr, &I.Displaced[I.NextDisplaced++]});
  }
  const TImpl::TEmit Emit = I.Pending.front();
  I.Pending.pop_front();
  if (Emit.Row) {
    CurrentValues = I.Current->Values.data() + Emit.Row->FirstValue;
    CurrentCount = Emit.Row->ValueCount;
  } else {
    I.Scanner.ReadRowAt(Emit.Elsewhere->Offset, I.DisplacedBuffer, I.DisplacedValues);
    CurrentValues = I.DisplacedValues.data();
    CurrentCount = I.DisplacedValues.size();
  }
  ++I.Emitted;
  return true;
}

}  // namespace URowStream
