// The rows of a loaded packet read again, a segment at a time (segments start at the rows the
// load marked, so that each can be read on its own), each row's values found in the same scan
// (URowStream hands them out as records, in the dataset's order). The scan trusts nothing:
// anything but what the load saw means the file changed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "UMarkupScanner.h"
#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketScan.h"

namespace URowScanner {

// One row as the scan found it; its values lie in the batch that holds it.
struct TRow {
  std::uint32_t Position;  // 1-based, among all the rows
  bool Visible;
  std::uint32_t FirstValue;
  std::uint32_t ValueCount;
};

// A stretch of the rows read on its own: from the start of ROWDATA's content or a marked row
// to the next marked row, or to just after ROWDATA's end tag (the last one).
struct TSegment {
  std::uint64_t Begin, End;
  std::uint32_t RowsBefore, RowsAfter;  // the rows before it, and before its end
  bool Last;
};

// The segments of a loaded packet's rows, in file order (none for a packet without rows).
std::vector<TSegment> SegmentsOf(const UPacketScan::TPacketLayout& Layout);

// One segment's bytes, and its rows.
struct TBatch {
  UMarkupScanner::TScanBuffer Buffer;
  std::vector<TRow> Rows;
  std::vector<UPacketFields::TValueSpan> Values;
  std::exception_ptr Error;  // the scan failed here
};

// Reads segments; one scanner per thread (Layout must outlive it). DecodeAhead, when given,
// holds a flag per field (as Layout.Fields has them), set from any thread: the values of the
// fields flagged are decoded as their rows are read (NeedsDecoding is then false), the others
// are left to whoever reads them. Which way a value goes does not change what it reads as.
class TRowScanner {
 public:
  TRowScanner(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
              const std::atomic<bool>* DecodeAhead = nullptr);
  ~TRowScanner();

  // Fills Batch with Segment's rows; a scan that fails stores its error in the batch.
  void Produce(const TSegment& Segment, TBatch& Batch);
  // Reads the start tag of the row at Offset on its own (a record that stands elsewhere than
  // where it lies) into Into; its values go to Values.
  void ReadRowAt(std::uint64_t Offset, UMarkupScanner::TScanBuffer& Into,
                 std::vector<UPacketFields::TValueSpan>& Values);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace URowScanner
