// The records of a loaded packet, its second pass: the rows read again a segment at a time
// (between the rows the load marked), their values found in the same scan, and the records
// handed out in the dataset's order (an edited record where its first version stood). Other
// threads read and scan the segments ahead, several at once, while the records are used,
// always in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "UPacketFields.h"
#include "UPacketFile.h"
#include "UPacketScan.h"

namespace URowStream {

struct TStreamOptions {
  bool Parallel = true;           // the segments read on other threads meanwhile,
  std::size_t Workers = 0;        // this many (0: one per processor but this one's, three at most)
  std::vector<bool> DecodeAhead;  // per field of the layout: decoded ahead from the start
};

class TRowStream {
 public:
  // Layout is the first pass's (it must outlive the stream).
  TRowStream(UPacketFile::TPacketSource& Source, const UPacketScan::TPacketLayout& Layout,
             const TStreamOptions& Options);
  ~TRowStream();
  TRowStream(const TRowStream&) = delete;
  TRowStream& operator=(const TRowStream&) = delete;

  // Moves to the next record; false after the last. A packet whose bytes changed since it was
  // loaded throws the dataset's EDatabaseError.
  bool Next();
  // The values of the current record, valid until the next move.
  const UPacketFields::TValueSpan* Values() const noexcept { return CurrentValues; }
  std::size_t ValueCount() const noexcept { return CurrentCount; }
  // The values of field Field (an index into the layout's fields) are wanted: from now on they
  // are decoded where their rows are read, on the threads that read ahead, and come with
  // NeedsDecoding false; a value whose reference does not resolve still comes as it stands.
  void DecodeAhead(std::size_t Field) noexcept;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
  const UPacketFields::TValueSpan* CurrentValues = nullptr;
  std::size_t CurrentCount = 0;
};

}  // namespace URowStream
