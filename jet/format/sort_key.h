// Text keys in the General sort order (locale 1033, the sort order of
// every Access 2000-2003 database): the bytes a Jet 4 TEXT index entry
// holds for a text after its flag byte.  The per-unit table
// (jet/format/sort_key_table.inc, looked up through jet/format/sort_unit.h) is generated
// by jet/format/gen_sort_key_table.py.
//
// Invariant: two texts Jet takes as equal (case, width and kana kind
// ignored) get the same key, and keys compare as Jet orders the texts.
//
// A key, for the text's first 255 UTF-16 units with trailing spaces
// dropped, each unit one of the kinds below:
//   sort bytes    each plain unit's sort bytes (1-4 bytes), in order
//   01
//   extra bytes   one byte per position (02 when a plain unit has none of
//                 its own; some units bring two); a mark adds its value
//                 to the byte before it (mod 256), or makes the first
//                 byte; trailing bytes up to 02 dropped
//   then, only when the text has kana or unprintable units:
//   01 01
//   kana          (kana only) two bits per kana unit, 11 normal, 10 small,
//                 three to a byte in bits 5-0 under 0x80,
//                 trailing 11 codes dropped; then FF 02 80 FF 80, and FF
//                 when unprintable units follow
//   unprintables  01, then per unprintable unit 2 bytes 0x8000 | (4p + 7)
//                 big-endian, p = positions before it, then 06 and its code
//   00
// Descending: every byte after the flag inverted, then 00.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace jet {

constexpr std::uint16_t kGeneralSortOrder = 0x0409;

// Appends the ascending key of `text` (UTF-16 units), from its sort bytes
// through its end byte.
void AppendGeneralSortKey(std::u16string_view text, std::vector<std::uint8_t>* key);

// The same key without the cut at 255 units (an index entry has no room for
// more; a comparison of two texts looks at all of them).
void AppendGeneralSortKeyOfWholeText(std::u16string_view text, std::vector<std::uint8_t>* key);

// <0, 0 or >0 as the whole-text keys of `a` and `b` compare, without
// building them unless their sort bytes are the same.
int CompareGeneralSortKeys(std::u16string_view a, std::u16string_view b);

}  // namespace jet
