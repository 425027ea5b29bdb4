/*
 * Checks that UsableProcessors counts the processors the process may run on, and that it follows
 * an affinity narrowed to one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "UProcessors.h"

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

TEST(Processors, CountsWhatTheProcessMayRunOn) {
  EXPECT_GE(UProcessors::UsableProcessors(), 1u);
  EXPECT_LE(UProcessors::UsableProcessors(), std::max(std::thread::hardware_concurrency(), 1u));
#ifndef _WIN32
  // As under "taskset -c 0": one processor, whatever the machine has.
  unsigned Seen = 0;
  // Pinned on a thread of its own, since sched_setaffinity with 0 changes only the calling thread,
  // so the test thread's affinity is left as it was.
  std::thread Pinned([&Seen] {
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(0, &One);
    if (sched_setaffinity(0, sizeof One, &One) == 0) Seen = UProcessors::UsableProcessors();
  });
  Pinned.join();
  // Seen stays 0 when pinning failed.
  if (Seen == 0) GTEST_SKIP() << "this system does not let a thread be pinned";
  EXPECT_EQ(Seen, 1u);
#endif
}

}  // namespace
