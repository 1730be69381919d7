#include "jet/storage/crc32.h"

#include <array>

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

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  return SliceBy8(kCrc32Tables, data, n, crc);
}

std::uint32_t Crc32c(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  return SliceBy8(kCrc32cTables, data, n, crc);
}

}  // namespace jet
