// Index keys: a row's values as Access stores them in index entries, so
// that entries sort by plain byte comparison.  Verified against indexes
// Access wrote (jet/index_test.cpp).
//
// Per key column (ascending / descending):
//   flag   0x7F / 0x80 value present, 0x00 / 0xFF NULL (no bytes follow)
//   bytes  the value's sort bytes; descending inverts every byte
// Sort bytes by type:
//   Byte               the byte
//   Integer, Long      big-endian two's complement with the sign bit flipped
//   Currency           the same over the 64-bit scaled value
//   Single, Double,
//   Date/Time          big-endian IEEE bits; sign bit flipped when positive,
//                      every bit inverted when negative
//   Text               the General sort order key of jet/format/sort_key.h; a
//                      descending text key is followed by 00.  Columns in
//                      any other sort order have no key here (NotSupported
//                      naming the sort order): nothing is written for them.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"
#include "jet/format/table_def.h"

namespace jet {

// Whether keys of a column of this type can be produced as Access produces
// them (text: in the General sort order only, see CanKeyColumn).
bool KeyTypeSupported(ColumnType type);
// Ok when every value of `column` has a key here; else NotSupported naming
// the column and, for text, its sort order.
Status CanKeyColumn(const Column& column);

// Appends one key column.  NotSupported as CanKeyColumn.
Status AppendKeyColumn(const Column& column, const Value& value, bool ascending, std::vector<std::uint8_t>* key);

// The whole key of `row` for `index` (without the row pointer).
Status EncodeIndexKey(const TableDef& table, const RealIndex& index, const Row& row,
                      std::vector<std::uint8_t>* key);

// True when any key column of `row` is NULL.
bool KeyHasNull(const TableDef& table, const RealIndex& index, const Row& row);
// True when every key column of `row` is NULL: the rows an "ignore nulls"
// index leaves out (Access's compound indexes keep rows with some NULLs).
bool KeyAllNull(const TableDef& table, const RealIndex& index, const Row& row);

}  // namespace jet
