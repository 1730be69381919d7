// Rows: the bytes of one table row, decoded to values and encoded back.
// See doc/jet-format.md, "Rows".
//
// Jet 4 row (Jet 3: counts and offsets are 1 byte, plus a jump table):
//   0      2   columns in this row (may be fewer than the table has now)
//   2      ..  fixed-length columns, each at its column's fixed offset
//   ..     ..  variable-length columns, in slot order
//   then, read backwards from the end:
//   end-m  m   null mask, (columns+7)/8 bytes; bit n = column number n is
//              present (Yes/No columns: the value)
//   -2     2   number of variable slots v
//   -2(k+1) 2  start offset of variable slot k, k = 0..v-1
//   -2(v+1) 2  end of the variable data
// Jet 3 jump table: before the 1-byte slot count, (row length-1)/256 bytes;
// entry j is the first slot whose offset is at least 256*(j+1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/format/cell.h"
#include "jet/format/long_value.h"
#include "jet/format/table_def.h"
#include "jet/storage/page_source.h"

namespace jet {

// Names a row in messages ("table T, page P row R"); the text is made only
// when a message is, not for every row decoded.
class RowName {
 public:
  RowName(const TableDef& table, RowId id) : table_(&table), id_(id) {}
  explicit RowName(const char* text) : text_(text) {}
  std::string str() const;

 private:
  const TableDef* table_ = nullptr;
  RowId id_{};
  const char* text_ = "row";
};

struct RowContext {
  PageSource* pages;      // for long values
  int jet_version;
  std::uint16_t code_page;  // Jet 3 texts
  TextEncoder encoder = nullptr;  // if set, texts decode to kEncodedText cells
};

// What a decode does with one column.
enum class ColumnRead : std::uint8_t {
  kSkip,            // left NULL
  kDecode,          // decoded
  kLeaveLongValue,  // decoded, but a memo or OLE value stored outside the
                    // row stays there: its cell is a kLongValue
};
// One per column of the table; empty decodes every column.
using ColumnReads = std::vector<ColumnRead>;

// Decodes `size` bytes of a row into one cell per column of the table, their
// texts and bytes in `arena`, each column as `wanted` says.  `where` names
// the row for messages.
Status DecodeCells(const RowContext& ctx, const TableDef& table, const std::uint8_t* data, std::size_t size,
                   const ColumnReads& wanted, const RowName& where, CellArena* arena, std::vector<Cell>* cells);
// The same as values (texts in UTF-8).  REQUIRES: no column is left unread.
Status DecodeRow(const RowContext& ctx, const TableDef& table, const std::uint8_t* data, std::size_t size,
                 const ColumnReads& wanted, const RowName& where, Row* row);

// The value a kLongValue cell of column `c` stands for, read now and
// decoded into `arena` as DecodeCells would have: a memo as a UTF-16 text
// (or, given ctx.encoder, an encoded text), an OLE value as bytes.
Status ReadLongValueCell(const RowContext& ctx, const Column& c, const Cell& left, CellArena* arena, Cell* out);
// The text a kLongValue cell of memo column `c` stands for, as UTF-16LE
// units: where they lie in the value's page when it is stored there whole
// and uncompressed (*page then keeps that page), otherwise decoded into
// `arena`.  Saves a copy when the units go to a converter next.
Status ReadLongText(const RowContext& ctx, const Column& c, const Cell& left, CellArena* arena, PageBytes* page,
                    Utf16Text* text);

// The long value fields (12+ bytes) a stored row refers to, for freeing.
Status LongValueFields(const RowContext& ctx, const TableDef& table, const std::uint8_t* data,
                       std::size_t size, std::vector<std::vector<std::uint8_t>>* fields);

// Checks `row` against the table's columns and converts values where the
// conversion is exact (an integer into a Double column, ...).  InvalidArgument
// naming the column for a wrong type, an out-of-range number or a text too long.
Status CheckRow(const TableDef& table, Row* row);

// Encodes a checked row (Jet 4).  Long values are written through `lv`;
// `max_size` bounds the row, long values move out of the row to fit.
Status EncodeRow(const RowContext& ctx, const TableDef& table, const Row& row, LongValueWriter& lv,
                 std::size_t max_size, std::vector<std::uint8_t>* out);

}  // namespace jet
