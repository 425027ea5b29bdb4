// How a packet is read, in one set of options the load and the records both take, and the one
// place that decides how many threads each of them reads with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UPacketDocument.h"

namespace UReadOptions {

struct TReadOptions {
  // A reader of the whole document (the reference the tests and the fuzzers hold the
  // streaming reader to, which the programs do not link), read with instead of streaming.
  UPacketDocument::TDocumentReader WholeDocument = nullptr;
  // How many bytes the load reads at a time (a piece grows when one item is larger), and how
  // far apart it marks places among the rows for the records to be read from.
  std::size_t ChunkSize = std::size_t(256) << 10;
  bool Parallel = true;  // other threads where it pays (one thread: for tests)
  // From how many bytes of rows the load reads their second half on another thread.
  std::uint64_t ParallelFrom = std::uint64_t(16) << 20;
  // Threads reading the records' stretches besides the main one (0: as the processors allow).
  std::size_t RowWorkers = 0;
};

// Whether the load reads the second half of RowBytes bytes of rows on a thread of its own
// meanwhile: when it may and pays (two processors at least, rows of ParallelFrom bytes).
bool LoadInHalves(const TReadOptions& Options, std::uint64_t RowBytes) noexcept;

// How many threads besides the main one read the records' stretches, of which there are
// Stretches: one per processor the process may run on but the main thread's, three at most
// (the main thread writes the records and needs one of its own), or RowWorkers; none for one
// stretch.
std::size_t RecordWorkers(const TReadOptions& Options, std::size_t Stretches) noexcept;

}  // namespace UReadOptions
