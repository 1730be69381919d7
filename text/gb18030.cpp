// GB18030 <-> Unicode, from the tables generated out of glibc's iconv.
//
// GB18030 has four shapes of character:
//   00-7F                       one byte, ASCII
//   81-FE 40-7E|80-FE           two bytes, table kTwoByte
//   81-84 30-39 81-FE 30-39     four bytes, BMP, table kFourByteRuns
//   90-E3 30-39 81-FE 30-39     four bytes, U+10000.. U+10FFFF in linear order
// A four-byte code is counted by its linear index: 10 * 126 * 10 codes per
// first byte, 0 = 81 30 81 30.  Decoding turns a well-formed code that maps
// to nothing into one U+FFFD, and a byte that cannot start or finish a
// character into U+FFFD and goes on with the next byte, so that ASCII after a
// damaged character survives.  Encoding maps a scalar value that GB18030 (as
// glibc has it: 24 private-use code points) leaves out onto U+FFFD's code.
#include "text/gb18030.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace text {
namespace {

struct FourByteRun {
  std::uint16_t first_index;
  char16_t first;
  std::uint16_t count;
};

#include "text/gb18030_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;
constexpr int kTrailsPerLead = 191;                 // 0x40..0xFE
constexpr std::uint32_t kCodesPerFirstByte = 10 * 126 * 10;
constexpr std::uint32_t kBmpFourByteCount = 39420;  // 81308130..8431A439
constexpr std::uint32_t kSupplementaryFirstIndex = (0x90 - 0x81) * kCodesPerFirstByte;
constexpr std::uint32_t kSupplementaryLastIndex = kSupplementaryFirstIndex + (0x10FFFF - 0x10000);

// ---- tables derived at compile time --------------------------------------

constexpr std::uint16_t TwoByteCode(std::size_t slot) {
  return static_cast<std::uint16_t>(((0x81 + slot / kTrailsPerLead) << 8) | (0x40 + slot % kTrailsPerLead));
}

// BMP scalar value -> its two-byte code, 0 where it has none.
constexpr std::array<std::uint16_t, 0x10000> MakeBmpTwoByteCodes() {
  std::array<std::uint16_t, 0x10000> codes{};
  for (std::size_t slot = 0; slot < std::size(kTwoByte); ++slot) {
    if (kTwoByte[slot] != 0 && kTwoByte[slot] <= 0xFFFF) codes[kTwoByte[slot]] = TwoByteCode(slot);
  }
  return codes;
}
constexpr auto kBmpTwoByteCodes = MakeBmpTwoByteCodes();

// BMP unit -> the bytes it takes in a text, first byte in the low half
// (itself for ASCII, its two-byte code otherwise), and above them their
// number: 1 or 2, or 0 for the whole entry where a unit from 0x80 up has no
// two-byte code.  Lets the conversion of a text write two bytes for every
// unit and step on by the number, without a branch between the two.
constexpr std::array<std::uint32_t, 0x10000> MakeUnitCodes() {
  std::array<std::uint32_t, 0x10000> codes{};
  for (std::size_t u = 0; u < codes.size(); ++u) {
    const std::uint16_t code = kBmpTwoByteCodes[u];
    if (u < 0x80) {
      codes[u] = static_cast<std::uint32_t>(u) | 1u << 16;
    } else if (code != 0) {
      codes[u] = static_cast<std::uint32_t>((code >> 8) | (code & 0xFF) << 8) | 2u << 16;
    }
  }
  return codes;
}
constexpr auto kUnitCodes = MakeUnitCodes();

// The few supplementary characters that have a two-byte code.
struct SupplementaryTwoByte {
  char32_t scalar;
  std::uint16_t code;
};
constexpr std::size_t CountSupplementaryTwoByte() {
  std::size_t n = 0;
  for (char32_t u : kTwoByte) n += u > 0xFFFF;
  return n;
}
constexpr auto MakeSupplementaryTwoByte() {
  std::array<SupplementaryTwoByte, CountSupplementaryTwoByte()> found{};
  std::size_t n = 0;
  for (std::size_t slot = 0; slot < std::size(kTwoByte); ++slot) {
    if (kTwoByte[slot] > 0xFFFF) found[n++] = {kTwoByte[slot], TwoByteCode(slot)};
  }
  return found;
}
constexpr auto kSupplementaryTwoByte = MakeSupplementaryTwoByte();

// The four-byte runs again, ordered by scalar value for encoding.
constexpr auto MakeRunsByScalar() {
  std::array<FourByteRun, std::size(kFourByteRuns)> runs{};
  std::copy(std::begin(kFourByteRuns), std::end(kFourByteRuns), runs.begin());
  std::sort(runs.begin(), runs.end(), [](const FourByteRun& a, const FourByteRun& b) { return a.first < b.first; });
  return runs;
}
constexpr auto kRunsByScalar = MakeRunsByScalar();

// ---- GB18030 -> scalar values ----------------------------------------------

constexpr bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }
constexpr bool IsTwoByteTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

char32_t BmpFromFourByteIndex(std::uint32_t index) {
  auto after = std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), index,
                                [](std::uint32_t i, const FourByteRun& run) { return i < run.first_index; });
  if (after == std::begin(kFourByteRuns)) return kReplacement;
  const FourByteRun& run = *(after - 1);
  if (index - run.first_index >= run.count) return kReplacement;
  return run.first + (index - run.first_index);
}

char32_t ScalarFromFourByteIndex(std::uint32_t index) {
  if (index < kBmpFourByteCount) return BmpFromFourByteIndex(index);
  if (index >= kSupplementaryFirstIndex && index <= kSupplementaryLastIndex) {
    return 0x10000 + (index - kSupplementaryFirstIndex);
  }
  return kReplacement;
}

// The character at gb[*pos]; advances *pos past it (at least one byte).
char32_t NextFromGb18030(std::string_view gb, std::size_t* pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(gb[*pos + i]); };
  const std::size_t left = gb.size() - *pos;
  const unsigned char b1 = byte(0);
  if (b1 < 0x80) {
    *pos += 1;
    return b1;
  }
  if (IsLead(b1) && left >= 2) {
    const unsigned char b2 = byte(1);
    if (IsTwoByteTrail(b2)) {
      *pos += 2;
      const char32_t u = kTwoByte[(b1 - 0x81) * kTrailsPerLead + (b2 - 0x40)];
      return u != 0 ? u : kReplacement;
    }
    if (IsDigit(b2) && left >= 4 && IsLead(byte(2)) && IsDigit(byte(3))) {
      const std::uint32_t index = (((b1 - 0x81) * 10u + (b2 - 0x30)) * 126u + (byte(2) - 0x81)) * 10u + (byte(3) - 0x30);
      *pos += 4;
      return ScalarFromFourByteIndex(index);
    }
  }
  *pos += 1;
  return kReplacement;
}

// ---- scalar values -> GB18030 ----------------------------------------------

// Writes the four-byte code of linear index `index` at p.
void PutFourByte(std::uint32_t index, char* p) {
  p[3] = static_cast<char>(0x30 + index % 10);
  index /= 10;
  p[2] = static_cast<char>(0x81 + index % 126);
  index /= 126;
  p[1] = static_cast<char>(0x30 + index % 10);
  p[0] = static_cast<char>(0x81 + index / 10);
}

void PutTwoByte(std::uint16_t code, char* p) {
  p[0] = static_cast<char>(code >> 8);
  p[1] = static_cast<char>(code & 0xFF);
}

void AppendTwoByte(std::uint16_t code, std::string* out) {
  char bytes[2];
  PutTwoByte(code, bytes);
  out->append(bytes, 2);
}

// The four-byte index of a BMP scalar value without a two-byte code; -1 if none.
constexpr long FourByteIndexOfBmp(char32_t u) {
  auto after = std::upper_bound(kRunsByScalar.begin(), kRunsByScalar.end(), u,
                                [](char32_t v, const FourByteRun& run) { return v < run.first; });
  if (after == kRunsByScalar.begin()) return -1;
  const FourByteRun& run = *(after - 1);
  if (u - run.first >= run.count) return -1;
  return run.first_index + static_cast<long>(u - run.first);
}
constexpr long kReplacementIndex = FourByteIndexOfBmp(kReplacement);
static_assert(kReplacementIndex >= 0, "U+FFFD must have a GB18030 code");

// Writes the code of `u` (a scalar value: no surrogate, at most U+10FFFF)
// at p, which has room for 4 bytes; returns how many it wrote.
int PutGb18030(char32_t u, char* p) {
  if (u < 0x80) {
    p[0] = static_cast<char>(u);
    return 1;
  }
  if (u <= 0xFFFF) {
    if (const std::uint16_t code = kBmpTwoByteCodes[u]; code != 0) {
      PutTwoByte(code, p);
      return 2;
    }
    const long index = FourByteIndexOfBmp(u);
    PutFourByte(static_cast<std::uint32_t>(index >= 0 ? index : kReplacementIndex), p);
    return 4;
  }
  for (const SupplementaryTwoByte& s : kSupplementaryTwoByte) {
    if (s.scalar == u) {
      PutTwoByte(s.code, p);
      return 2;
    }
  }
  PutFourByte(kSupplementaryFirstIndex + (u - 0x10000), p);
  return 4;
}

void AppendGb18030(char32_t u, std::string* out) {
  char bytes[4];
  out->append(bytes, static_cast<std::size_t>(PutGb18030(u, bytes)));
}

// ---- UTF-8 and UTF-16 ------------------------------------------------------

constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The scalar value at utf8[*pos]; an ill-formed sequence gives U+FFFD for
// its longest valid beginning (at least one byte).
char32_t NextFromUtf8(std::string_view utf8, std::size_t* pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[*pos + i]); };
  const std::size_t left = utf8.size() - *pos;
  const unsigned char b1 = byte(0);
  if (b1 < 0x80) {
    *pos += 1;
    return b1;
  }
  int length = 0;
  char32_t u = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b1 >= 0xC2 && b1 <= 0xDF) {
    length = 2, u = b1 & 0x1F;
  } else if (b1 >= 0xE0 && b1 <= 0xEF) {
    length = 3, u = b1 & 0x0F;
    if (b1 == 0xE0) low = 0xA0;   // overlong
    if (b1 == 0xED) high = 0x9F;  // surrogates
  } else if (b1 >= 0xF0 && b1 <= 0xF4) {
    length = 4, u = b1 & 0x07;
    if (b1 == 0xF0) low = 0x90;   // overlong
    if (b1 == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    *pos += 1;
    return kReplacement;
  }
  std::size_t used = 1;
  for (; used < static_cast<std::size_t>(length); ++used) {
    if (used >= left) break;
    const unsigned char b = byte(used);
    const bool fits = used == 1 ? (b >= low && b <= high) : IsContinuation(b);
    if (!fits) break;
    u = (u << 6) | (b & 0x3F);
  }
  *pos += used;
  return used == static_cast<std::size_t>(length) ? u : kReplacement;
}

// Writes `u` as UTF-8 at `p`; returns the byte after it.
char* PutUtf8(char32_t u, char* p) {
  if (u < 0x80) {
    *p++ = static_cast<char>(u);
  } else if (u < 0x800) {
    *p++ = static_cast<char>(0xC0 | (u >> 6));
    *p++ = static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (u >> 12));
    *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (u >> 18));
    *p++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (u & 0x3F));
  }
  return p;
}

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The scalar value at unit(*pos) of `count` units; an unpaired surrogate
// gives U+FFFD.  `unit(i)` gives the i-th UTF-16 unit.
template <typename UnitAt>
char32_t NextFromUnits(const UnitAt& unit, std::size_t count, std::size_t* pos) {
  const char16_t c = unit(*pos);
  *pos += 1;
  if (IsHighSurrogate(c) && *pos < count && IsLowSurrogate(unit(*pos))) {
    const char16_t low = unit(*pos);
    *pos += 1;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
  }
  if (IsHighSurrogate(c) || IsLowSurrogate(c)) return kReplacement;
  return c;
}

void AppendUtf16(char32_t u, std::u16string* out) {
  if (u < 0x10000) {
    out->push_back(static_cast<char16_t>(u));
  } else {
    u -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
  }
}

// The end of the run of ASCII bytes that starts at `pos`.
std::size_t AsciiRunEnd(std::string_view s, std::size_t pos) {
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

// ASCII is the same in all three forms, so runs of it are copied whole.
// Into room for the longest result: a byte never gives more than three bytes
// of UTF-8 (a stray lead byte becomes U+FFFD; two bytes give at most three,
// four at most four).
std::string Utf8FromGb18030(std::string_view gb) {
  std::string out(gb.size() * 3, '\0');
  char* p = out.data();
  for (std::size_t pos = 0; pos < gb.size();) {
    const auto b = static_cast<unsigned char>(gb[pos]);
    if (b < 0x80) {
      *p++ = static_cast<char>(b);
      ++pos;
      continue;
    }
    p = PutUtf8(NextFromGb18030(gb, &pos), p);
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

namespace {

// A well-formed three-byte UTF-8 sequence at s[pos] (U+0800..U+FFFF, no
// surrogate): its scalar value; 0 otherwise.
char32_t ThreeByteScalarAt(std::string_view s, std::size_t pos) {
  if (pos + 2 >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[pos]), b1 = static_cast<unsigned char>(s[pos + 1]),
             b2 = static_cast<unsigned char>(s[pos + 2]);
  if ((b0 & 0xF0) != 0xE0 || !IsContinuation(b1) || !IsContinuation(b2)) return 0;
  const char32_t u = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
  if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return u;
}

}  // namespace

std::string Gb18030FromUtf8(std::string_view utf8) {
  std::string out;
  AssignGb18030FromUtf8(utf8, &out);
  return out;
}

// Chinese text is mostly three-byte UTF-8 with a two-byte GB18030 code:
// that case is decoded and looked up in place.
void AssignGb18030FromUtf8(std::string_view utf8, std::string* out) {
  out->clear();
  out->reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t ascii_end = AsciiRunEnd(utf8, pos);
    out->append(utf8, pos, ascii_end - pos);
    pos = ascii_end;
    if (pos >= utf8.size()) break;
    if (const char32_t u = ThreeByteScalarAt(utf8, pos); u != 0) {
      if (const std::uint16_t code = kBmpTwoByteCodes[u]; code != 0) {
        AppendTwoByte(code, out);
        pos += 3;
        continue;
      }
    }
    AppendGb18030(NextFromUtf8(utf8, &pos), out);
  }
}

std::u16string Utf16FromGb18030(std::string_view gb) {
  std::u16string out;
  out.reserve(gb.size());
  for (std::size_t pos = 0; pos < gb.size();) AppendUtf16(NextFromGb18030(gb, &pos), &out);
  return out;
}

std::string Gb18030FromUtf16(std::u16string_view utf16) {
  std::string out;
  AssignGb18030FromUtf16(utf16, &out);
  return out;
}

void AssignGb18030FromUtf16(std::u16string_view utf16, std::string* out) {
  out->resize(utf16.size() * 4);
  out->resize(WriteGb18030FromUtf16(utf16, out->data()));
}

namespace {

// The program runs on little-endian hosts only, as the engine does: there a
// UTF-16 text in memory is its own UTF-16LE bytes, and both conversions from
// UTF-16 below are one.
static_assert(std::endian::native == std::endian::little, "UTF-16 in memory is read as UTF-16LE");

// The i-th of the units stored little-endian at `utf16le`, read with one
// 16-bit load (memcpy: the bytes may lie at any address).
char16_t LittleEndianUnit(const unsigned char* utf16le, std::size_t i) {
  std::uint16_t unit;
  std::memcpy(&unit, utf16le + 2 * i, 2);
  return static_cast<char16_t>(unit);
}

// The hot path of every listing: every unit with a one- or two-byte form
// (ASCII, every GBK character) is one table lookup and one two-byte store,
// with no branch between ASCII and the rest, which alternate unpredictably
// in mixed texts.  An ASCII unit's second byte is overwritten next, or left
// beyond the end, inside the room of 4 bytes per unit.  Converts the units
// from *i up to `end` (a surrogate pair may take *i one past it) of a text
// of `count`; returns where the next byte goes.
char* WriteUnits(const unsigned char* utf16le, std::size_t count, std::size_t* i, std::size_t end, char* p) {
  const auto unit = [utf16le](std::size_t k) { return LittleEndianUnit(utf16le, k); };
  while (*i < end) {
    const std::uint32_t code = kUnitCodes[unit(*i)];
    if (code == 0) [[unlikely]] {
      p += PutGb18030(NextFromUnits(unit, count, i), p);
      continue;
    }
    p[0] = static_cast<char>(code & 0xFF);
    p[1] = static_cast<char>(code >> 8);
    p += code >> 16;
    ++*i;
  }
  return p;
}

}  // namespace

std::size_t WriteGb18030FromUtf16(std::u16string_view utf16, char* out) {
  return WriteGb18030FromUtf16Le(reinterpret_cast<const unsigned char*>(utf16.data()), utf16.size(), out);
}

std::size_t WriteGb18030FromUtf16Le(const unsigned char* utf16le, std::size_t units, char* out) {
  std::size_t i = 0;
  return static_cast<std::size_t>(WriteUnits(utf16le, units, &i, units, out) - out);
}

}  // namespace text
