// The records of a loaded packet in the dataset's order (an edited record where its first
// version stood), from the rows read again a segment at a time (URecordScan). Other threads
// read the segments ahead, several at once, while the records are used, always in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ULoadScan.h"
#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UReadOptions.h"

namespace URecordStream {

class TRecordStream {
 public:
  // Layout is the load's (it must outlive the stream). Kept holds a flag per field of the
  // layout, decided once for the whole stream: the values of the fields flagged come with each
  // record, decoded where their rows are read (NeedsDecoding false, unless a reference does not
  // resolve); those of the others come only with the record read whole (WholeRecord).
  TRecordStream(UPacketFile::TPacketSource& Source, const ULoadScan::TPacketLayout& Layout,
                const UReadOptions::TReadOptions& Options, std::vector<unsigned char> Kept);
  ~TRecordStream();
  TRecordStream(const TRecordStream&) = delete;
  TRecordStream& operator=(const TRecordStream&) = delete;

  // Moves to the next record; false after the last. A packet whose bytes changed since it was
  // loaded throws the dataset's EDatabaseError.
  bool Next();
  // The values of the current record of the fields kept, valid until the next move.
  const UPacketFields::TValueSpan* Values() const noexcept { return CurrentValues; }
  std::size_t ValueCount() const noexcept { return CurrentCount; }
  // The values of every field of the current record, its row read again whole (from the bytes
  // read), valid until the next move; none decoded.
  void WholeRecord(const UPacketFields::TValueSpan*& Values, std::size_t& Count);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
  const UPacketFields::TValueSpan* CurrentValues = nullptr;
  std::size_t CurrentCount = 0;
};

}  // namespace URecordStream
