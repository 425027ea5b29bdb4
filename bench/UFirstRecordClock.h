// The moment of a run's first record, for the benchmark's tools: the estimator reads the clock
// first when the first record has been written.
#pragma once

#include <chrono>

#include "UAlgumasFuncoes.h"

namespace UFirstRecordClock {

using TSteady = std::chrono::steady_clock;

inline TSteady::time_point FirstRecord;
inline bool RecordSeen = false;

inline double WatchingClock() {
  if (!RecordSeen) {
    RecordSeen = true;
    FirstRecord = TSteady::now();
  }
  return UAlgumasFuncoes::LocalClock();
}

// From now on, the first record's moment is noted.
inline void Watch() {
  RecordSeen = false;
  UAlgumasFuncoes::SetClock(&WatchingClock);
}

// Seconds from Start to the first record (to End when there was none).
inline double LoadSeconds(TSteady::time_point Start, TSteady::time_point End) {
  return std::chrono::duration<double>((RecordSeen ? FirstRecord : End) - Start).count();
}

}  // namespace UFirstRecordClock
