// The records of a loaded packet, their second pass: the rows read again a stretch at a time
// (stretches start at the places the load marked, so that each can be read on its own), each
// row's values found in the same walk and, for the fields the run reads, decoded there
// (URecordStream hands them out as records, in the dataset's order). The walk trusts nothing:
// anything but what the load saw means the file changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "UFastPath.h"
#include "ULoadScan.h"
#include "UPacketFields.h"
#include "UPacketFile.h"

namespace URecordScan {

// One row as the walk found it; its values lie in the batch that holds it.
struct TRow {
  std::uint32_t Position;  // 1-based, among all the rows
  bool Visible;
  std::uint32_t FirstValue;
  std::uint32_t ValueCount;
  const char* Start;  // its "<ROW" in the batch's bytes
};

// A stretch of the rows read on its own: from the start of ROWDATA's content or a marked
// place to the next one, or to just after ROWDATA's end tag (the last one).
struct TSegment {
  std::uint64_t Begin, End;
  std::uint32_t RowsBefore, RowsAfter;  // the rows before it, and before its end
  bool Last;
};

// The segments of a loaded packet's rows, in file order (none for a packet without rows).
std::vector<TSegment> SegmentsOf(const ULoadScan::TPacketLayout& Layout);

// One segment's bytes, its rows and their values; the values decoded as they were read lie
// in Decoded.
struct TBatch {
  UFastPath::TScanBuffer Buffer;
  std::size_t Held = 0;  // the bytes it holds
  UFastPath::TScanBuffer Decoded;
  std::vector<TRow> Rows;
  std::vector<UPacketFields::TValueSpan> Values;
  std::exception_ptr Error;  // the walk failed here
};

// Reads segments; one per thread (Layout must outlive it). Kept holds a flag per field (as
// Layout.Fields has them): the rows' values of the fields flagged are kept, and decoded as they
// are read (NeedsDecoding is then false, unless a reference does not resolve); the others are
// passed over, to be read with the whole of their row when they are asked for. Which way a
// value goes does not change what it reads as.
class TRecordScan {
 public:
  TRecordScan(UPacketFile::TPacketSource& Source, const ULoadScan::TPacketLayout& Layout,
              const std::vector<unsigned char>& Kept);

  // Fills Batch with Segment's rows; a walk that fails stores its error in the batch.
  void Produce(const TSegment& Segment, TBatch& Batch);
  // Reads the start tag of the row at Offset on its own (a record that stands elsewhere than
  // where it lies) into Into, as its one row, with the values of every field.
  void ReadRowAt(std::uint64_t Offset, TBatch& Into);
  // Reads again, in From's bytes, Row's start tag whole into Into: the values of every field,
  // none decoded.
  void ReadWhole(const TRow& Row, const TBatch& From, TBatch& Into);

 private:
  void Walk(const TSegment& Segment, TBatch& Batch);

  UPacketFile::TPacketSource& Source;
  const UPacketFields::TPacketFields& Fields;
  const std::vector<unsigned char>& Kept;
  const std::vector<unsigned char> NoneAhead;  // a flag per field, none set
};

}  // namespace URecordScan
