// The checksums of the journal: CRC-32 (IEEE 802.3, the zlib polynomial)
// and CRC-32C (Castagnoli).  Each continues from `crc`, so a checksum over
// pieces equals the checksum over their concatenation.
//
// CRC-32C is what journals are written with: x86 processors since 2008
// compute it in one instruction per 8 bytes, and every page a statement
// changes passes through it.  CRC-32 reads journals of the first format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);

// The processor's instruction where there is one, else Crc32cPortable.
std::uint32_t Crc32c(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);
// Tables only, on any processor (tests compare the two).
std::uint32_t Crc32cPortable(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);

}  // namespace jet
