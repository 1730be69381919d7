// Memory for the engine's big buffers: a query's cells and the blocks of
// its arena, which a listing fills once, front to back, and then drops.
//
// Filling fresh memory costs a fault for every page the system hands out.
// Where the system has larger pages for a program that asks (Linux's
// transparent huge pages), buffers of at least kLargeMemoryUnit bytes are
// asked for in whole units of that size and the units they fill are marked
// for them, so a listing of 100,000 notes takes a few dozen faults for its
// cells instead of thousands.  Elsewhere, for smaller buffers and for the
// part of a unit that ends a buffer, it is ordinary memory.
//
// Like file.h, this is one of the engine's doors to the operating system;
// the rest of the engine sees only these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace jet {

// The size from which a buffer is worth the system's larger pages.
inline constexpr std::size_t kLargeMemoryUnit = std::size_t{2} << 20;

// At least `bytes` of memory aligned for any object (and, when large, to a
// unit), or throws std::bad_alloc as operator new does.
void* AllocateLarge(std::size_t bytes);
// REQUIRES: `p` came from AllocateLarge(bytes) and was not released yet.
void ReleaseLarge(void* p, std::size_t bytes) noexcept;

// Owns a buffer from AllocateLarge.
struct LargeDeleter {
  std::size_t bytes = 0;
  void operator()(std::uint8_t* p) const noexcept { ReleaseLarge(p, bytes); }
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeDeleter>;
inline LargeBuffer MakeLargeBuffer(std::size_t bytes) {
  return LargeBuffer(static_cast<std::uint8_t*>(AllocateLarge(bytes)), LargeDeleter{bytes});
}

// A standard allocator over AllocateLarge, for the vectors that hold a
// query's cells.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { ReleaseLarge(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

}  // namespace jet
