// How many processors this program may run on.
#pragma once

namespace UProcessors {

// The processors the process is allowed to run on (its affinity: "taskset -c 0" makes it
// one), at least 1; the machine's count where the system cannot tell.
unsigned UsableProcessors() noexcept;

}  // namespace UProcessors
