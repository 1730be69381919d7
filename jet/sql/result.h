// The result of one statement: a query's rows, all of them read at once (so
// the count is exact from the start), or a change's count of rows.
//
// A query's values are cells (jet/cell.h) held in the result's own arena:
// texts stay UTF-16, as the file holds them, until a caller converts the
// ones it shows.  Moving a result keeps its cells valid; it cannot be copied.
// A result is reused from statement to statement: each one clears it first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "jet/cell.h"
#include "jet/database.h"
#include "jet/value.h"

namespace jet {

struct ResultColumn {
  std::string name;  // UTF-8, as the table spells it
  ColumnType type = ColumnType::kText;
};

struct Result {
  bool is_query = false;              // SELECT: columns and cells are set
  std::vector<ResultColumn> columns;
  long rows_affected = -1;            // INSERT, UPDATE, DELETE; 0 for CREATE TABLE

  // Row after row, columns.size() cells each, pointing into `arena`.
  std::vector<Cell> cells;
  CellArena arena;

  std::size_t row_count() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  // REQUIRES: row < row_count(), column < columns.size().
  const Cell& cell(std::size_t row, std::size_t column) const { return cells[row * columns.size() + column]; }
  // The same as a value, texts in UTF-8.
  Value value(std::size_t row, std::size_t column) const { return ToValue(cell(row, column)); }
  // Position of a column by name, ignoring letter case; -1 when absent.
  int FindColumn(std::string_view name) const;
  // Back to an empty result; the arena keeps its memory for the next one
  // (listing the same table again then touches no new memory).
  void Clear() {
    is_query = false;
    columns.clear();
    rows_affected = -1;
    cells.clear();
    arena.Rewind(CellArena::Mark{});
  }
};

}  // namespace jet
