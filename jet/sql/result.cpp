#include "jet/sql/result.h"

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

// A listing reads its result row after row, and by then the texts of the
// rows lie in memory that the memo pages read since have pushed out of the
// processor's cache: a few rows ahead, the same column's text is asked for
// while this one is copied.
constexpr std::size_t kRowsPrefetched = 8;

void PrefetchTextAhead(const Result& result, std::size_t row, std::size_t column) {
  if (row + kRowsPrefetched >= result.row_count()) return;
  const Cell& ahead = result.cell(row + kRowsPrefetched, column);
  if (ahead.kind == Cell::Kind::kEncodedText) __builtin_prefetch(ahead.encoded);
  if (ahead.kind == Cell::Kind::kText) __builtin_prefetch(ahead.text);
}

// What a walk through a result's memo column reads.
class ResultSource final : public TextsAhead::Source {
 public:
  ResultSource(const Result& result, Database& db, std::size_t column) : result_(result), db_(db), column_(column) {}

  bool ReadText(std::size_t row, CellArena* arena, PageBytes* page, Utf16Text* text) override {
    const Cell& stored = result_.cell(row, column_);
    const LeftLongValues& left = *result_.left;
    return stored.kind == Cell::Kind::kLongValue &&
           db_.ReadLongText(*left.table, left.table_columns[column_], stored, arena, page, text).ok();
  }
  void ReadPagesAhead(std::size_t row) override { ReadAheadFrom(result_, db_, row); }

 private:
  const Result& result_;
  Database& db_;
  const std::size_t column_;
};

// The text at (row, column) from a batch converted ahead of a walk through
// the result; false when it is left to be read now.
bool FetchAhead(const Result& result, Database& db, std::size_t row, std::size_t column, Cell* value) {
  LeftLongValues& left = *result.left;
  if (left.encoder == nullptr) return false;
  if (!left.ahead) left.ahead = std::make_unique<TextsAhead>(left.encoder);
  ResultSource source(result, db, column);
  return left.ahead->Find(row, column, result.row_count(), source, value);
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
    PrefetchTextAhead(*this, row, column);
    *value = stored;
    return Status::Ok();
  }
  const std::shared_ptr<Database> db = left ? left->database.lock() : nullptr;
  if (!db) return Status::InvalidArgument("the connection this result was read from is closed");
  JET_RETURN_IF_ERROR(db->BeginRead());
  Status status;
  if (db->pager().generation() != left->generation)
    status = Status::Busy("the database has changed since this result was read; run the query again");
  if (status.ok() && FetchAhead(*this, *db, row, column, value)) {
    db->EndRead();
    return Status::Ok();
  }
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

}  // namespace jet
