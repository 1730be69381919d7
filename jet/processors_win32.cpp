// The processors of the process's affinity mask.
#include "jet/processors.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

namespace jet {

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  // The mask covers one processor group; a process is kept to one group
  // unless it asks for more.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace jet
