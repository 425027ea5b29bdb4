/*
 * Hands out a loaded packet's records in the dataset's order. The scanner's segments fill three
 * batches that move between the Free and Ready queues: a worker thread fills them when one runs,
 * otherwise the caller's thread fills each one as it is needed. Rows come out of the batches in
 * file order. A record whose change-log root is another row is displaced: it is held back until
 * its root's row, then read again from its own offset. At the end, the number of records handed
 * out, the displaced records used up and the source's unchanged state are all checked.
 */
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
#include "URowScanner.h"

namespace URowStream {

namespace {

using UMarkupScanner::TScanBuffer;
using UPacketFields::TValueSpan;
using URowScanner::TBatch;
using URowScanner::ThrowChanged;
using URowScanner::TRow;

// A record that stands where an earlier version of it stood: at the place of row Root.
struct TDisplaced {
  // The row at whose place the record is handed out.
  std::uint32_t Root;
  std::uint32_t Row;
  // Where the displaced row's start tag lies, so that ReadRowAt can read it again on its own.
  std::uint64_t Offset;
};

}  // namespace

struct TRowStream::TImpl {
  TImpl(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
        const TStreamOptions& Options)
      : Source(Source), Layout(Layout), Scanner(Source, Layout, Options.ChunkSize) {
    // Only packets with linked rows need their change log read and their records reordered.
    if (!Layout.LinkedRows.empty()) {
      UChangeLog::TRecordOrder Order(UChangeLog::ReadChangeLog(Layout.ChangeLog), Layout.RowCount);
      for (const UPacketScan::TLinkedRow& Linked : Layout.LinkedRows) {
        if (!Order.Linked(Linked.Row)) continue;
        const std::uint32_t Root = Order.RootOf(Linked.Row);
        // A row that is its own root stays where it is and is not displaced.
        if (Root != Linked.Row) Displaced.push_back({Root, Linked.Row, Linked.Offset});
      }
      // IsDisplaced walks this list with a cursor that only moves forward.
      for (const TDisplaced& Entry : Displaced) DisplacedRows.push_back(Entry.Row);
      // Sorting by Root and then Row lets Next take each root's entries in one run: for root 5
      // with displaced rows 3 and 8, row 3 comes before row 5 and row 8 after it.
      std::sort(Displaced.begin(), Displaced.end(), [](const TDisplaced& A, const TDisplaced& B) {
        return A.Root != B.Root ? A.Root < B.Root : A.Row < B.Row;
      });
    }
    // A deque, so the batches never move while Free and Ready point at them.
    Batches.resize(3);
    for (TBatch& Batch : Batches) Free.push_back(&Batch);
    // With no worker, NextBatch produces each batch on the caller's thread.
    if (Options.Parallel && !Scanner.Finished()) Worker = std::thread([this] { Work(); });
  }

  ~TImpl() {
    if (!Worker.joinable()) return;
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      // Stopping is set under the lock, so the worker's wait cannot miss it.
      Stopping = true;
    }
    Changed.notify_all();
    // Joined before the members it uses are destroyed.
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
      // A failed batch ends the stream too: it is marked Last, so NextBatch rethrows its error and
      // the worker fills no more batches.
      const bool Done = Batch->Last || Batch->Error != nullptr || Scanner.Finished();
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
    // The batch handed out last goes back to Free first, so its values are valid only until this
    // move.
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
      // The worker fills batches in order and Ready is first in, first out, so file order is kept.
      Changed.wait(Lock, [this] { return !Ready.empty(); });
      Current = Ready.front();
      Ready.pop_front();
    } else {
      if (Scanner.Finished()) return nullptr;
      Current = Free.front();
      Free.pop_front();
      Scanner.Produce(*Current);
      if (Current->Error || Scanner.Finished()) Current->Last = true;
    }
    // The error reaches the caller's thread here.
    if (Current->Error) std::rethrow_exception(Current->Error);
    RowIndex = 0;
    return Current;
  }

  // The next row in file order, or nullptr after the last.
  const TRow* NextRow() {
    // A batch with no rows is passed over by taking the next one.
    while (!Current || RowIndex >= Current->Rows.size()) {
      // Current is also null before the first batch, so Started tells the start apart from the
      // end.
      if (Started && !Current) return nullptr;
      Started = true;
      if (!NextBatch()) return nullptr;
    }
    return &Current->Rows[RowIndex++];
  }

  // Callers ask about rows in ascending Position, which the forward-only cursor relies on.
  bool IsDisplaced(std::uint32_t Row) {
    while (NextDisplacedRow < DisplacedRows.size() && DisplacedRows[NextDisplacedRow] < Row)
      ++NextDisplacedRow;
    return NextDisplacedRow < DisplacedRows.size() && DisplacedRows[NextDisplacedRow] == Row;
  }

  UPacketFile::TPacketSource& Source;
  const UPacketScan::TPacketLayout& Layout;
  URowScanner::TRowScanner Scanner;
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
  // Compared with the layout's RecordCount once the rows run out.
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
      // Every displaced record must have been handed out at its root, and the count must equal
      // what the load found.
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
    // A displaced row gives nothing at its own place, and a hidden row gives nothing anywhere.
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
    // Its values point into DisplacedBuffer and are valid until the next such read.
    I.Scanner.ReadRowAt(Emit.Elsewhere->Offset, I.DisplacedBuffer, I.DisplacedValues);
    CurrentValues = I.DisplacedValues.data();
    CurrentCount = I.DisplacedValues.size();
  }
  ++I.Emitted;
  return true;
}

}  // namespace URowStream
