#include "jet/sql/result.h"

#include "jet/sql/value_text.h"

namespace jet {
namespace {

// Rows whose values left in the file are read ahead together: a listing
// reads them in its own order, which is not the file's, so its pages come
// scattered; read as a batch they take far fewer calls.
constexpr std::size_t kRowsReadAhead = 256;

// Reads the first pages of the values left in the file by rows `row` on.
void ReadAheadFrom(const Result& result, Database& db, std::size_t row) {
  std::vector<std::uint32_t> pages;
  const std::size_t width = result.columns.size();
  const std::size_t end = std::min(result.row_count(), row + kRowsReadAhead);
  for (std::size_t i = row * width; i < end * width; ++i) {
    if (result.cells[i].kind == Cell::Kind::kLongValue) pages.push_back(result.cells[i].long_value_page());
  }
  db.pager().Prefetch(std::move(pages));
}

}  // namespace

void LeftLongValues::ReleaseFile() {
  if (!holds_file) return;
  holds_file = false;
  // A closed connection took its lock with it.
  if (const std::shared_ptr<Database> db = database.lock()) db->pager().EndRead();
}

Status Result::Fetch(std::size_t row, std::size_t column, CellArena* arena, Cell* value) const {
  const Cell& stored = cell(row, column);
  if (stored.kind != Cell::Kind::kLongValue) {
    *value = stored;
    return Status::Ok();
  }
  const std::shared_ptr<Database> db = left ? left->database.lock() : nullptr;
  if (!db) return Status::InvalidArgument("the connection this result was read from is closed");
  JET_RETURN_IF_ERROR(db->BeginRead());
  Status status;
  if (db->pager().generation() != left->generation)
    status = Status::Busy("the database has changed since this result was read; run the query again");
  if (status.ok() && !db->pager().IsCached(stored.long_value_page())) ReadAheadFrom(*this, *db, row);
  Cell read;
  if (status.ok()) {
    status = db->ReadLongValue(*left->table, left->table_columns[column], stored, left->encoder, arena, &read);
  }
  db->EndRead();
  JET_RETURN_IF_ERROR(status);
  *value = read;
  return Status::Ok();
}

std::string RowsText(const Result& result) {
  std::string out;
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
      const Value v = result.value(row, c);
      out += (c ? "," : "") + (IsNull(v) ? std::string("NULL") : FormatValue(v));
    }
    out += ";";
  }
  return out;
}

}  // namespace jet
