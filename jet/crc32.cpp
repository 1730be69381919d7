#include "jet/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define JET_CRC32C_INSTRUCTION 1
#endif

namespace jet {
namespace {

// Eight bytes at a time ("slicing by 8"): table k gives the CRC of a byte
// followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables(std::uint32_t reflected_polynomial) {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? reflected_polynomial ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr CrcTables kCrc32Tables = MakeCrcTables(0xEDB88320u);
constexpr CrcTables kCrc32cTables = MakeCrcTables(0x82F63B78u);

std::uint32_t SliceBy8(const CrcTables& t, const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  crc = ~crc;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint8_t* p = data + i;
    const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                    std::uint32_t(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; i < n; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

#ifdef JET_CRC32C_INSTRUCTION
__attribute__((target("sse4.2"))) std::uint32_t Crc32cInstruction(const std::uint8_t* data, std::size_t n,
                                                                 std::uint32_t crc) {
  crc = ~crc;
#if defined(__x86_64__)
  std::uint64_t wide = crc;
  for (; n >= 8; n -= 8, data += 8) {
    std::uint64_t v;
    std::memcpy(&v, data, 8);
    wide = _mm_crc32_u64(wide, v);
  }
  crc = static_cast<std::uint32_t>(wide);
#endif
  for (; n >= 4; n -= 4, data += 4) {
    std::uint32_t v;
    std::memcpy(&v, data, 4);
    crc = _mm_crc32_u32(crc, v);
  }
  for (; n > 0; --n, ++data) crc = _mm_crc32_u8(crc, *data);
  return ~crc;
}

bool HasCrc32cInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  return SliceBy8(kCrc32Tables, data, n, crc);
}

std::uint32_t Crc32cPortable(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  return SliceBy8(kCrc32cTables, data, n, crc);
}

std::uint32_t Crc32c(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
#ifdef JET_CRC32C_INSTRUCTION
  if (HasCrc32cInstruction()) return Crc32cInstruction(data, n, crc);
#endif
  return Crc32cPortable(data, n, crc);
}

}  // namespace jet
