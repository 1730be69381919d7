// The processors of the calling thread's affinity mask, where the system
// has one (Linux); elsewhere all the machine's.
#include "jet/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace jet {

unsigned UsableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  // Fails only on machines of more processors than the set holds (1,024).
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace jet
