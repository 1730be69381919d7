#include "jet/sql/result.h"

namespace jet {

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
  Cell read;
  if (status.ok()) status = db->ReadLongValue(*left->table, left->table_columns[column], stored, arena, &read);
  db->EndRead();
  JET_RETURN_IF_ERROR(status);
  *value = left->encoder && read.kind == Cell::Kind::kText ? CopyCell(read, left->encoder, arena) : read;
  return Status::Ok();
}

}  // namespace jet
