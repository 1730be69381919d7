// Large buffers on Windows are ordinary memory: its large pages need a
// privilege a program for notes does not hold.
#include "jet/large_memory.h"

namespace jet {

void* AllocateLarge(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

void ReleaseLarge(void* p, std::size_t) noexcept { ::operator delete(p); }

}  // namespace jet
