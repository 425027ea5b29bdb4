// The records of a loaded packet, its second pass: the rows read again a piece at a time,
// their values found in the same scan, and the records handed out in the dataset's order (an
// edited record where its first version stood). With two cores, a second thread reads and
// scans the pieces ahead while the records are used, always in order.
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
  std::size_t ChunkSize = std::size_t(256) << 10;
  bool Parallel = true;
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

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
  const UPacketFields::TValueSpan* CurrentValues = nullptr;
  std::size_t CurrentCount = 0;
};

}  // namespace URowStream
