/*
 * Decides from the options and the usable processors whether the load splits its rows across two
 * threads, and how many threads read the record stretches.
 */
#include "UReadOptions.h"

#include <algorithm>

#include "UProcessors.h"

namespace UReadOptions {

bool LoadInHalves(const TReadOptions& Options, std::uint64_t RowBytes) noexcept {
  return Options.Parallel && RowBytes >= std::max<std::uint64_t>(Options.ParallelFrom, 2) &&
         UProcessors::UsableProcessors() >= 2;
}

std::size_t RecordWorkers(const TReadOptions& Options, std::size_t Stretches) noexcept {
  if (!Options.Parallel || Stretches < 2) return 0;
  if (Options.RowWorkers != 0) return Options.RowWorkers;
  // One usable processor gives 0 workers, two give 1, and eight or more give 3.
  return std::min<std::size_t>(UProcessors::UsableProcessors() - 1, 3);
}

}  // namespace UReadOptions
