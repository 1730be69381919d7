// Large buffers from anonymous mappings marked for transparent huge pages.
// A mapping is made one unit larger than asked and trimmed, so that the
// buffer starts on a unit boundary: the system backs a range with a huge
// page only where the range covers a whole aligned unit.
#include "jet/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace jet {
namespace {

std::size_t RoundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes < kLargeMemoryUnit) return ::operator new(bytes == 0 ? 1 : bytes);
  const std::size_t size = RoundUp(bytes, kLargeMemoryUnit);
  if (size < bytes || size + kLargeMemoryUnit < size) throw std::bad_alloc();
  const std::size_t mapped = size + kLargeMemoryUnit;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = RoundUp(start, kLargeMemoryUnit);
  if (aligned > start) munmap(p, aligned - start);
  const std::uintptr_t tail = aligned + size;
  if (tail < start + mapped) munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
#ifdef MADV_HUGEPAGE
  // Only advice: where the system has no huge pages the memory is as usual.
  // A last unit the buffer fills only in part keeps small pages, even where
  // the system gives huge ones unasked: a huge page there would be cleared
  // in full on the first touch, for bytes nobody asked for.
  const std::size_t whole = bytes / kLargeMemoryUnit * kLargeMemoryUnit;
  madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
  if (whole < size) madvise(reinterpret_cast<void*>(aligned + whole), size - whole, MADV_NOHUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void ReleaseLarge(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kLargeMemoryUnit) {
    ::operator delete(p);
    return;
  }
  munmap(p, RoundUp(bytes, kLargeMemoryUnit));
}

}  // namespace jet
