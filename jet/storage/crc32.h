// The checksums of the journal: CRC-32 (IEEE 802.3, the zlib polynomial)
// and CRC-32C (Castagnoli).  Each continues from `crc`, so a checksum over
// pieces equals the checksum over their concatenation.
//
// CRC-32C is what journals are written with; CRC-32 reads journals of the
// first format.  Both are computed eight bytes at a time from tables, the
// same on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);

std::uint32_t Crc32c(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);

}  // namespace jet
