// The result of one statement: a query's rows, all of them read at once (so
// the count is exact from the start), or a change's count of rows.
//
// A query's values are cells (jet/format/cell.h) held in the result's own arena:
// texts stay UTF-16, as the file holds them, until a caller converts the
// ones it shows.  Moving a result keeps its cells valid; it cannot be copied.
// A result is reused from statement to statement: each one clears it first.
//
// A query run with leave_long_values keeps, for memo and OLE values stored
// outside their rows, only where they are (kLongValue cells): a listing of
// long notes then holds its texts once, in the caller, not twice.  Fetch
// reads such a value.  Every value fetched is the one the query saw:
//   - until ReleaseFile (or Clear), the result keeps the shared lock the
//     query took, so no other process can change the file meanwhile;
//   - afterwards each Fetch takes the lock again and fails, reading
//     nothing, if the file has changed since the query (by anyone, this
//     connection too), or if the connection is closed.
// While the lock is kept, a write from another connection waits for it (on
// the same thread that is for ever: let go first), and one from this same
// connection makes the values left unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/base/value.h"
#include "jet/database.h"
#include "jet/format/cell.h"

namespace jet {

struct ResultColumn {
  std::string name;  // UTF-8, as the table spells it
  ColumnType type = ColumnType::kText;
};

// How a query runs.
struct QueryOptions {
  // Texts of the rows are converted by it when given (jet/format/cell.h).
  TextEncoder encoder = nullptr;
  // Memo and OLE values stored outside their rows are left there, to Fetch.
  // Values a WHERE or ORDER BY needs are read as always.
  bool leave_long_values = false;
};

// Where the long values a query left are, and the state of the file they
// belong to.
struct LeftLongValues {
  std::weak_ptr<Database> database;
  std::shared_ptr<const TableDef> table;
  std::vector<int> table_columns;  // for each result column, its position in the table
  TextEncoder encoder = nullptr;
  std::uint64_t generation = 0;    // the pager's, as the query ran
  bool holds_file = false;         // the query's shared lock is still taken

  LeftLongValues() = default;
  LeftLongValues(const LeftLongValues&) = delete;
  LeftLongValues& operator=(const LeftLongValues&) = delete;
  ~LeftLongValues() { ReleaseFile(); }
  void ReleaseFile();
};

struct Result {
  bool is_query = false;              // SELECT: columns and cells are set
  std::vector<ResultColumn> columns;
  long rows_affected = -1;            // INSERT, UPDATE, DELETE; 0 for CREATE TABLE

  // Row after row, columns.size() cells each, pointing into `arena`.
  CellRows cells;
  CellArena arena;

  std::size_t row_count() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  // REQUIRES: row < row_count(), column < columns.size().
  const Cell& cell(std::size_t row, std::size_t column) const { return cells[row * columns.size() + column]; }
  // The same as a value, texts in UTF-8.  REQUIRES: not a value left in
  // the file (see Fetch).
  Value value(std::size_t row, std::size_t column) const { return ToValue(cell(row, column)); }
  // Position of a column by name, ignoring letter case; -1 when absent.
  int FindColumn(std::string_view name) const;

  // Set when the query left long values in the file.
  std::unique_ptr<LeftLongValues> left;
  // The cell at (row, column); a value left in the file is read now, into
  // `arena`, as the query would have read it.
  // REQUIRES: row < row_count(), column < columns.size().
  Status Fetch(std::size_t row, std::size_t column, CellArena* arena, Cell* cell) const;
  // Lets other processes write again; values left are still fetched while
  // the file stays as it was.
  void ReleaseFile() {
    if (left) left->ReleaseFile();
  }
  // Back to an empty result; the arena keeps its memory for the next one
  // (listing the same table again then touches no new memory).
  void Clear() {
    left.reset();
    is_query = false;
    columns.clear();
    rows_affected = -1;
    cells.clear();
    arena.Rewind(CellArena::Mark{});
  }
};

// A query's rows in one line, each as "a,b,c;": values as FormatValue
// writes them (jet/sql/value_text.h), NULL as "NULL".  The compact form in
// which tests state the rows they expect.
std::string RowsText(const Result& result);

}  // namespace jet
