// One UTF-16 unit's part in a General sort order key (jet/format/sort_key.h tells
// how the parts make a key), looked up in the table that
// jet/format/gen_sort_key_table.py generates.  Texts are compared and LIKE
// patterns matched from these parts, without building whole keys.
//
// Invariant: two units have the same identity exactly when the keys say
// Jet takes them as the same character (case, width and kana kind ignored,
// accents kept); a unit whose key alone is empty (it adds nothing to a key)
// is the same only as itself, since the keys cannot tell what Jet does
// with it.
#pragma once

#include <cstdint>
#include <string>

namespace jet {

enum class SortUnitKind : std::uint8_t {
  kIgnored,      // adds nothing (controls, most marks, unassigned units)
  kPlain,        // sort bytes and extra bytes
  kMark,         // adds to the extra byte before it, or makes one
  kUnprintable,  // a code in the unprintables section
  kKana,         // plain, and a normal kana code
  kKanaSmall,    // plain, and a small kana code
};

struct SortUnit {
  SortUnitKind kind;
  std::uint8_t sort_bytes;   // 1-4 for the plain kinds, else 0
  std::uint32_t sort_value;  // big-endian over sort_bytes
  std::uint8_t extra_bytes;
  std::uint16_t extra;
  std::uint8_t code;         // kUnprintable
};

// Whether the unit brings sort bytes (plain and kana units).
inline bool HasSortBytes(SortUnitKind kind) {
  return kind == SortUnitKind::kPlain || kind == SortUnitKind::kKana || kind == SortUnitKind::kKanaSmall;
}

SortUnit GeneralSortUnit(char16_t unit);

// The unit's identity in the General sort order (see the invariant).
std::uint64_t GeneralUnitIdentity(char16_t unit);

// Whether the unit alone has an empty key, so that only its code point
// tells it apart.
bool AddsNothingToKey(char16_t unit);

// Appends every unit with the identity of `unit` (`unit` among them), in
// ascending order.
void AppendUnitsAlike(char16_t unit, std::u16string* units);

}  // namespace jet
