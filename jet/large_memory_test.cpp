// Large buffers and the arena built on them: every byte handed out is
// usable and keeps what was written, across the size where buffers move to
// the system's larger pages.
#include "jet/large_memory.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "jet/cell.h"

namespace jet {
namespace {

constexpr std::size_t kUnit = kLargeMemoryUnit;

TEST(LargeMemoryTest, BuffersOnEitherSideOfTheUnitHoldWhatIsWritten) {
  for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, kUnit - 1, kUnit, kUnit + 1, 3 * kUnit + 5}) {
    SCOPED_TRACE(bytes);
    LargeBuffer buffer = MakeLargeBuffer(bytes);
    ASSERT_NE(buffer.get(), nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.get());
    EXPECT_EQ(address % alignof(std::max_align_t), 0u);
    if (bytes >= kUnit) {
      EXPECT_EQ(address % kUnit, 0u) << "a large buffer starts on a unit";
    }
    for (std::size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
    if (bytes > 0) {
      EXPECT_EQ(buffer[bytes - 1], static_cast<std::uint8_t>((bytes - 1) * 7 + 1));
    }
  }
}

// Several large buffers at once: trimming one mapping must not unmap a
// neighbour's memory.
TEST(LargeMemoryTest, NeighbouringBuffersStayApart) {
  std::vector<LargeBuffer> buffers;
  for (int i = 0; i < 6; ++i) {
    buffers.push_back(MakeLargeBuffer(kUnit + 4096 * i));
    std::memset(buffers.back().get(), i + 1, kUnit + 4096 * i);
  }
  buffers.erase(buffers.begin() + 2);
  buffers.push_back(MakeLargeBuffer(2 * kUnit));
  std::memset(buffers.back().get(), 9, 2 * kUnit);
  const int expected[] = {1, 2, 4, 5, 6};
  for (int i = 0; i < 5; ++i) {
    const std::size_t size = kUnit + 4096 * (expected[i] - 1);
    EXPECT_EQ(buffers[i][0], expected[i]);
    EXPECT_EQ(buffers[i][size - 1], expected[i]);
  }
}

#ifdef __linux__
// Pages of [p, p + bytes) the system holds in memory.
std::size_t ResidentPages(const std::uint8_t* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (mincore(const_cast<std::uint8_t*>(p), bytes, resident.data()) != 0) return 0;
  std::size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

// A huge page is cleared in full when first touched, so the unit a buffer
// ends in part of must not get one: touching the buffer's last byte brings
// in a page or so, not the whole unit.  (Where the system has no huge pages
// this holds anyway.)
TEST(LargeMemoryTest, TheUnitABufferEndsInPartOfGetsNoHugePage) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  LargeBuffer buffer = MakeLargeBuffer(kUnit + 3 * page);
  buffer[kUnit + 3 * page - 1] = 1;
  EXPECT_LE(ResidentPages(buffer.get() + kUnit, kUnit), 16u);
}
#endif

TEST(LargeMemoryTest, RowsOfCellsKeepTheirValuesAsTheyGrowPastAUnit) {
  CellRows rows;
  const std::size_t count = 3 * kUnit / sizeof(Cell) + 17;
  for (std::size_t i = 0; i < count; ++i) rows.push_back(Cell::Integer(static_cast<std::int64_t>(i)));
  ASSERT_EQ(rows.size(), count);
  for (std::size_t i = 0; i < count; i += 997) ASSERT_EQ(rows[i].integer, static_cast<std::int64_t>(i));
  EXPECT_EQ(rows.back().integer, static_cast<std::int64_t>(count - 1));
  CellRows moved = std::move(rows);
  EXPECT_EQ(moved[count / 2].integer, static_cast<std::int64_t>(count / 2));
}

// An arena grows into blocks of a unit and more; values in every block
// stay as written, and a rewound arena reuses its blocks.
TEST(LargeMemoryTest, AnArenaKeepsEveryValueThroughItsLargeBlocks) {
  CellArena arena;
  std::vector<std::pair<std::uint8_t*, std::size_t>> values;
  std::size_t total = 0;
  for (std::size_t i = 0; total < 20 * kUnit; ++i) {
    const std::size_t size = (i % 5 == 4) ? 3 * kUnit + 11 : 1000 + i % 3000;  // some larger than a block
    std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(i));
    values.emplace_back(arena.CopyBytes(bytes.data(), size), size);
    total += size;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto [data, size] = values[i];
    ASSERT_EQ(data[0], static_cast<std::uint8_t>(i)) << i;
    ASSERT_EQ(data[size - 1], static_cast<std::uint8_t>(i)) << i;
  }
  const std::size_t capacity = arena.capacity();
  EXPECT_GE(capacity, total);
  arena.Rewind(CellArena::Mark{});
  std::vector<std::uint8_t> again(5 * kUnit, 0xAB);
  std::uint8_t* copy = arena.CopyBytes(again.data(), again.size());
  EXPECT_EQ(copy[again.size() - 1], 0xAB);
}

}  // namespace
}  // namespace jet
