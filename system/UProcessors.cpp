/*
 * Counts the processors in the process's affinity mask or CPU set, falling back to
 * hardware_concurrency and then to 1.
 */
#include "UProcessors.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace UProcessors {

unsigned UsableProcessors() noexcept {
  unsigned Count = 0;
#ifdef _WIN32
  DWORD_PTR Process = 0, System = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &Process, &System))
    for (; Process != 0; Process &= Process - 1) ++Count;
#elif defined(CPU_COUNT)
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (::sched_getaffinity(0, sizeof Set, &Set) == 0) Count = static_cast<unsigned>(CPU_COUNT(&Set));
#endif
  if (Count == 0) Count = std::thread::hardware_concurrency();
  return Count == 0 ? 1 : Count;
}

}  // namespace UProcessors
