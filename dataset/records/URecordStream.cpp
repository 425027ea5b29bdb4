#include "URecordStream.h"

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
#include "URecordScan.h"

namespace URecordStream {

namespace {

using UClientDataSet::ThrowChanged;
using UPacketFields::TValueSpan;
using URecordScan::TBatch;
using URecordScan::TRow;

// A record that stands where an earlier version of it stood: at the place of row Root.
struct TDisplaced {
  std::uint32_t Root;
  std::uint32_t Row;
  std::uint64_t Offset;
};

}  // namespace

struct TRecordStream::TImpl {
  TImpl(UPacketFile::TPacketSource& Source, const ULoadScan::TPacketLayout& Layout,
        const UReadOptions::TReadOptions& Options, std::vector<unsigned char> KeptFields)
      : Source(Source),
        Layout(Layout),
        Segments(URecordScan::SegmentsOf(Layout)),
        Kept(std::move(KeptFields)),
        Scanner(Source, Layout, Kept) {
    Kept.resize(Layout.Fields.Fields().size());
    if (!Layout.LinkedRows.empty()) {
      UChangeLog::TRecordOrder Order(UChangeLog::ReadChangeLog(Layout.ChangeLog), Layout.RowCount);
      for (const ULoadScan::TLinkedRow& Linked : Layout.LinkedRows) {
        if (!Order.Linked(Linked.Row)) continue;
        const std::uint32_t Root = Order.RootOf(Linked.Row);
        if (Root != Linked.Row) Displaced.push_back({Root, Linked.Row, Linked.Offset});
      }
      for (const TDisplaced& Entry : Displaced) DisplacedRows.push_back(Entry.Row);
      std::sort(Displaced.begin(), Displaced.end(), [](const TDisplaced& A, const TDisplaced& B) {
        return A.Root != B.Root ? A.Root < B.Root : A.Row < B.Row;
      });
    }
    // Workers read the segments ahead, each taking the first one nobody has taken yet, while
    // a slot is free for it (two per worker, and two for this thread); the records are taken
    // from the segments strictly in order on this thread, which, rather than wait for the
    // next one, reads the first one nobody has taken itself.
    const std::size_t Workers = UReadOptions::RecordWorkers(Options, Segments.size());
    Slots.resize(2 * Workers + 2);
    try {
      for (std::size_t Worker = 0; Worker < Workers; ++Worker)
        Scanners.push_back(std::make_unique<URecordScan::TRecordScan>(Source, Layout, Kept));
      for (std::size_t Worker = 0; Worker < Workers; ++Worker)
        Threads.emplace_back([this, Worker] { Work(*Scanners[Worker]); });
    } catch (...) {
      Stop();
      throw;
    }
  }

  ~TImpl() { Stop(); }

  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      Stopping = true;
    }
    Changed.notify_all();
    for (std::thread& Thread : Threads) Thread.join();
    Threads.clear();
  }

  // A worker: reads the first segment nobody has taken, once its slot is free, and so on.
  void Work(URecordScan::TRecordScan& Own) {
    std::unique_lock<std::mutex> Lock(Mutex);
    while (true) {
      Changed.wait(Lock, [&] { return Stopping || Unclaimed >= Segments.size() || SlotFree(); });
      if (Stopping || Unclaimed >= Segments.size()) return;
      // The rows end at a failure: nobody reads on past it.
      if (Read(Own, Lock)) Stopping = true;
      Changed.notify_all();
    }
  }

  // Whether the first segment nobody has taken has a free slot. Under the lock.
  bool SlotFree() const noexcept { return !Slots[Unclaimed % Slots.size()].Taken; }

  // Takes the first segment nobody has taken (its slot is free) and reads it into its slot,
  // outside the lock; then marks it ready. Whether the read failed.
  bool Read(URecordScan::TRecordScan& With, std::unique_lock<std::mutex>& Lock) {
    const std::size_t Segment = Unclaimed++;
    TSlot& Slot = Slots[Segment % Slots.size()];
    Slot.Taken = true;
    Lock.unlock();
    With.Produce(Segments[Segment], Slot.Batch);
    Lock.lock();
    Slot.Segment = Segment;
    Slot.Ready = true;
    return Slot.Batch.Error != nullptr;
  }

  // The next segment's batch in file order, or nullptr after the last.
  TBatch* NextBatch() {
    if (Failure) std::rethrow_exception(Failure);
    std::unique_lock<std::mutex> Lock(Mutex);
    if (Current) {
      Current->Taken = Current->Ready = false;
      Current = nullptr;
      if (!Threads.empty()) Changed.notify_all();
    }
    if (NextSegment >= Segments.size()) return nullptr;
    TSlot& Slot = Slots[NextSegment % Slots.size()];
    while (!Slot.Ready || Slot.Segment != NextSegment) {
      // Rather than wait, the first segment nobody has taken is read here (this one, or one
      // after it while a worker reads this one).
      if (Unclaimed < Segments.size() && SlotFree()) {
        Read(Scanner, Lock);
        continue;
      }
      Changed.wait(Lock);
    }
    Lock.unlock();
    ++NextSegment;
    Current = &Slot;
    if (Slot.Batch.Error) {
      Failure = Slot.Batch.Error;  // the rows end there, whoever asks again
      std::rethrow_exception(Failure);
    }
    RowIndex = 0;
    return &Slot.Batch;
  }

  // The next row in file order, or nullptr after the last.
  const TRow* NextRow() {
    while (!Current || RowIndex >= Current->Batch.Rows.size())
      if (!NextBatch()) return nullptr;
    return &Current->Batch.Rows[RowIndex++];
  }

  bool IsDisplaced(std::uint32_t Row) {
    while (NextDisplacedRow < DisplacedRows.size() && DisplacedRows[NextDisplacedRow] < Row)
      ++NextDisplacedRow;
    return NextDisplacedRow < DisplacedRows.size() && DisplacedRows[NextDisplacedRow] == Row;
  }

  // A batch being read or read, and which segment it holds.
  struct TSlot {
    TBatch Batch;
    std::size_t Segment = 0;
    bool Taken = false;  // being read, read, or its rows are being used
    bool Ready = false;  // read
  };

  UPacketFile::TPacketSource& Source;
  const ULoadScan::TPacketLayout& Layout;
  std::vector<URecordScan::TSegment> Segments;
  std::vector<unsigned char> Kept;           // per field: kept with each record, decoded
  URecordScan::TRecordScan Scanner;          // this thread's: displaced rows, or all alone
  std::vector<TDisplaced> Displaced;         // by (Root, Row)
  std::vector<std::uint32_t> DisplacedRows;  // ascending
  std::size_t NextDisplaced = 0, NextDisplacedRow = 0;

  std::deque<TSlot> Slots;
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Stopping = false;
  std::vector<std::unique_ptr<URecordScan::TRecordScan>> Scanners;  // one per worker
  std::vector<std::thread> Threads;
  std::exception_ptr Failure;  // the rows' scan failed

  TSlot* Current = nullptr;
  std::size_t NextSegment = 0;  // the next segment whose records are used
  std::size_t Unclaimed = 0;    // the first segment nobody has read or begun to read
  std::size_t RowIndex = 0;

  // What the current row of the file puts before the next row: records that stand at its
  // place (displaced ones read on their own), in order.
  struct TEmit {
    const TRow* Row;              // a row of the current batch, or
    const TDisplaced* Elsewhere;  // one read from its offset
  };
  std::deque<TEmit> Pending;
  TBatch DisplacedRow;               // a row read on its own
  const TRow* CurrentRow = nullptr;  // the current record's row, when it lies in the batch
  TBatch WholeRow;                   // that row read again whole
  std::uint32_t Emitted = 0;
};

TRecordStream::TRecordStream(UPacketFile::TPacketSource& Source,
                             const ULoadScan::TPacketLayout& Layout,
                             const UReadOptions::TReadOptions& Options,
                             std::vector<unsigned char> Kept)
    : Impl(std::make_unique<TImpl>(Source, Layout, Options, std::move(Kept))) {}

TRecordStream::~TRecordStream() = default;

bool TRecordStream::Next() {
  TImpl& I = *Impl;
  if (I.Displaced.empty()) {
    // Every record stands where it lies: the visible rows in file order.
    while (const TRow* Row = I.NextRow()) {
      if (!Row->Visible) continue;
      CurrentValues = I.Current->Batch.Values.data() + Row->FirstValue;
      CurrentCount = Row->ValueCount;
      I.CurrentRow = Row;
      ++I.Emitted;
      return true;
    }
  }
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
  I.CurrentRow = Emit.Row;
  if (Emit.Row) {
    CurrentValues = I.Current->Batch.Values.data() + Emit.Row->FirstValue;
    CurrentCount = Emit.Row->ValueCount;
  } else {
    I.Scanner.ReadRowAt(Emit.Elsewhere->Offset, I.DisplacedRow);
    CurrentValues = I.DisplacedRow.Values.data();
    CurrentCount = I.DisplacedRow.Values.size();
  }
  ++I.Emitted;
  return true;
}

void TRecordStream::WholeRecord(const TValueSpan*& Values, std::size_t& Count) {
  TImpl& I = *Impl;
  if (I.CurrentRow) {
    I.Scanner.ReadWhole(*I.CurrentRow, I.Current->Batch, I.WholeRow);
    Values = I.WholeRow.Values.data();
    Count = I.WholeRow.Values.size();
  } else {
    // A row read on its own comes whole.
    Values = CurrentValues;
    Count = CurrentCount;
  }
}

}  // namespace URecordStream
