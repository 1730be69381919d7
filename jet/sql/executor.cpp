#include "jet/sql/executor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "jet/create.h"
#include "jet/format/codec.h"
#include "jet/format/index_key.h"
#include "jet/format/index_page.h"
#include "jet/index_create.h"
#include "jet/relationship_create.h"
#include "jet/sql/collation.h"
#include "jet/sql/convert.h"
#include "jet/sql/evaluator.h"
#include "jet/sql/functions.h"
#include "jet/sql/query.h"
#include "jet/sql/value_text.h"

namespace jet::sql {
namespace {

Status FindColumn(const TableDef& table, const std::string& name, int* position) {
  *position = table.FindColumn(name);
  if (*position < 0) return Status::NotFound("no column '" + name + "' in table '" + table.name + "'");
  return Status::Ok();
}

// An equality the table's index can answer: an integer column compared
// with a whole number, or a text column (General sort order) with a text,
// where a single-column index keys that column.  Texts the engine takes as
// equal have equal keys (case folds in both), so the index's rows are a
// superset of the clause's, each checked against the whole clause.
struct KeyLookup {
  const RealIndex* index = nullptr;
  int position = -1;
  Value value;
};

bool IntegerColumn(ColumnType type) {
  return type == ColumnType::kLong || type == ColumnType::kInteger || type == ColumnType::kByte;
}

const RealIndex* IndexOn(const TableDef& table, int position) {
  for (const RealIndex& index : table.real_indexes) {
    if (index.columns.size() == 1 && index.columns[0].column_position == position) return &index;
  }
  return nullptr;
}

// Looks for `column = literal` (see KeyLookup) in `e` or in one operand of its ANDs: rows
// outside the index's answer cannot satisfy the clause.
bool FindKeyLookup(const TableDef& table, const Expr* e, KeyLookup* lookup) {
  if (!e) return false;
  if (e->kind == ExprKind::kAnd) return FindKeyLookup(table, e->left.get(), lookup) || FindKeyLookup(table, e->right.get(), lookup);
  if (e->kind != ExprKind::kCompare || e->op != CompareOp::kEqual) return false;
  const Expr* column = e->left.get();
  const Expr* literal = e->right.get();
  if (column->kind != ExprKind::kColumn) std::swap(column, literal);
  if (column->kind != ExprKind::kColumn || literal->kind != ExprKind::kLiteral) return false;
  const int position = column->column_position;
  if (position < 0 || std::size_t(position) >= table.columns.size()) return false;
  const Column& keyed = table.columns[position];
  if (const auto* text = std::get_if<std::string>(&literal->value)) {
    if (keyed.type != ColumnType::kText || !CanKeyColumn(keyed).ok()) return false;
    const RealIndex* index = IndexOn(table, position);
    if (!index) return false;
    *lookup = KeyLookup{index, position, *text};
    return true;
  }
  const auto* number = std::get_if<std::int64_t>(&literal->value);
  if (!number || !IntegerColumn(keyed.type)) return false;
  // A number the column cannot hold matches no row; the scan says so too.
  if (*number < INT32_MIN || *number > INT32_MAX) return false;
  const RealIndex* index = IndexOn(table, position);
  if (!index) return false;
  *lookup = KeyLookup{index, position, *number};
  return true;
}

// Whether the file lets the statement compare the texts it does: in its
// clause, in the text columns at `sorted` it orders by, and in the
// expressions of `values` (those it writes).
Status CheckTextComparisons(const Database& db, const TableDef& table, const Predicate& where,
                            const std::vector<int>& sorted = {}, const std::vector<const Expression*>& values = {}) {
  bool compares = where.compares_text() || !sorted.empty();
  std::vector<int> columns = where.compared_columns();
  columns.insert(columns.end(), sorted.begin(), sorted.end());
  for (const Expression* e : values) {
    if (!e || !e->compares_text()) continue;
    compares = true;
    columns.insert(columns.end(), e->compared_columns().begin(), e->compared_columns().end());
  }
  if (!compares) return Status::Ok();
  JET_RETURN_IF_ERROR(CanCompareTexts(db.info()));
  for (int position : columns) JET_RETURN_IF_ERROR(CanCompareTexts(db.info(), table.columns[position]));
  return Status::Ok();
}

// What a statement wants of each row that satisfies its clause.  Called
// with the row's cells; returns whether the row's arena memory is kept.
using MatchSink = std::function<bool(RowId id, const std::vector<Cell>& cells)>;

// The rows the index gives for `lookup`, each checked against the whole clause.
Status MatchThroughIndex(Database& db, const TableDef& table, const Predicate& where, const KeyLookup& lookup,
                         const ScanOptions& options, CellArena* arena, const MatchSink& sink, bool* answered) {
  *answered = false;
  Row probe(table.columns.size());
  probe[lookup.position] = lookup.value;
  std::vector<std::uint8_t> key;
  // A value the key cannot encode (out of the column's range): scan instead.
  if (!EncodeIndexKey(table, *lookup.index, probe, &key).ok()) return Status::Ok();
  std::vector<RowId> ids;
  JET_RETURN_IF_ERROR(FindRowsWithKey(db.pager(), lookup.index->first_page, key, &ids));
  std::vector<Cell> cells;
  for (RowId id : ids) {
    const CellArena::Mark mark = arena->mark();
    JET_RETURN_IF_ERROR(db.ReadCells(table, id, options, arena, &cells));
    bool matched = false;
    JET_RETURN_IF_ERROR(where.Matches(cells, &matched));
    if (!matched || !sink(id, cells)) arena->Rewind(mark);
  }
  *answered = true;
  return Status::Ok();
}

// Hands `sink` the rows of `table` that satisfy `where`, in page order (an
// index lookup gives a handful; their order is the index's), decoding only
// `columns` (empty: all) and the clause's columns, and leaving the long
// values of `long_values_left` (none of the clause's) in the file.  Index pages are read
// straight from the file, so encoded files and Jet 3's index layout always
// scan.
Status ForEachMatch(Database& db, const TableDef& table, const Predicate& where, std::vector<int> columns,
                    CellArena* arena, const MatchSink& sink, std::vector<int> long_values_left = {}) {
  ScanOptions options;
  if (!columns.empty()) where.CollectColumns(&columns);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  options.columns = std::move(columns);
  options.long_values_left = std::move(long_values_left);
  KeyLookup lookup;
  if (db.info().jet_version == 4 && !db.info().encoded && FindKeyLookup(table, where.expression(), &lookup)) {
    bool answered = false;
    JET_RETURN_IF_ERROR(MatchThroughIndex(db, table, where, lookup, options, arena, sink, &answered));
    if (answered) return Status::Ok();
  }
  Status failure;
  JET_RETURN_IF_ERROR(db.ScanCells(table, options, arena, [&](RowId id, const std::vector<Cell>& cells) {
    bool matched = false;
    failure = where.Matches(cells, &matched);
    if (!failure.ok()) return CellVisit::kStop;
    return matched && sink(id, cells) ? CellVisit::kKeep : CellVisit::kDrop;
  }));
  return failure;
}

// The ids of the rows that satisfy `where`, decoding no more than the clause needs.
Status MatchingIds(Database& db, const TableDef& table, const Predicate& where, std::vector<RowId>* ids) {
  std::vector<int> needed;
  where.CollectColumns(&needed);
  if (needed.empty()) needed.push_back(0);  // decode as little as possible
  CellArena arena;
  return ForEachMatch(db, table, where, needed, &arena, [ids](RowId id, const std::vector<Cell>&) {
    ids->push_back(id);
    return false;
  });
}

// Rows by a whole-number key spread over no more than a few values per row
// (an AutoNumber, gaps and all): each row goes straight to its place,
// counted out in key order, instead of being compared.  Rows with equal keys
// keep their page order.
bool PlaceByDenseKey(const std::vector<std::int64_t>& key, bool ascending, std::vector<std::size_t>* order) {
  const std::size_t count = key.size();
  if (count == 0) return true;
  const auto [low, high] = std::minmax_element(key.begin(), key.end());
  const std::uint64_t span = static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(*low);
  if (span >= 4 * std::uint64_t{count}) return false;
  std::vector<std::uint32_t> start(span + 2, 0);  // rows before each key's first, in the order asked
  for (std::int64_t k : key) {
    const std::uint64_t offset = static_cast<std::uint64_t>(k) - static_cast<std::uint64_t>(*low);
    ++start[(ascending ? offset : span - offset) + 1];
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  for (std::size_t row = 0; row < count; ++row) {
    const std::uint64_t offset = static_cast<std::uint64_t>(key[row]) - static_cast<std::uint64_t>(*low);
    (*order)[start[ascending ? offset : span - offset]++] = row;
  }
  return true;
}

// ORDER BY one whole-number column (ORDER BY ID): the keys are sorted as
// plain numbers with the row as the tie-break, which keeps equal keys in
// page order as a stable sort does.  False when the column holds anything
// else; NULLs come first, as CompareForOrder puts them.
bool SortByIntegerKey(const Cell* cells, std::size_t width, std::size_t count,
                      const std::vector<std::pair<std::size_t, bool>>& keys, std::vector<std::size_t>* order) {
  if (keys.size() != 1) return false;
  const auto [column, ascending] = keys[0];
  std::vector<std::int64_t> key(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Cell& c = cells[i * width + column];
    if (c.kind != Cell::Kind::kInteger) return false;  // NULLs are rare: the general sort places them
    key[i] = c.integer;
  }
  if (PlaceByDenseKey(key, ascending, order)) return true;
  std::vector<std::pair<std::int64_t, std::size_t>> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = {key[i], i};
  if (ascending) {
    std::sort(sorted.begin(), sorted.end());
  } else {
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
  }
  for (std::size_t i = 0; i < count; ++i) (*order)[i] = sorted[i].second;
  return true;
}

// The ORDER BY order of the rows (`width` cells each); `keys` are the
// positions of the sort columns within a row.  Rows come in page order,
// which is often the order asked for already, or its reverse (newest first
// by an AutoNumber): one pass finds out, and a strictly reversed run is
// turned round, which keeps equal rows in their order as a stable sort does.
std::vector<std::size_t> SortOrder(const CellRows& rows, std::size_t width,
                                   const std::vector<std::pair<std::size_t, bool>>& keys) {
  const std::size_t count = width == 0 ? 0 : rows.size() / width;
  const Cell* cells = rows.data();
  const auto compare = [&](std::size_t a, std::size_t b) {
    for (const auto& [key, ascending] : keys) {
      const int c = CompareForOrder(cells[a * width + key], cells[b * width + key]);
      if (c != 0) return ascending ? c : -c;
    }
    return 0;
  };
  bool ordered = true, reversed = true;
  for (std::size_t i = 1; i < count && (ordered || reversed); ++i) {
    const int c = compare(i - 1, i);
    ordered = ordered && c <= 0;
    reversed = reversed && c > 0;
  }
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (ordered) return order;
  if (reversed) {
    std::reverse(order.begin(), order.end());
  } else if (!SortByIntegerKey(cells, width, count, keys, &order)) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
  }
  return order;
}

// Puts the rows (`width` cells each) in `order` and keeps the first `kept`
// cells of each, in place: a listing's rows take as much memory as the
// rest of its result, and a copy of them would be faulted in afresh.
void ApplyOrder(const std::vector<std::size_t>& order, std::size_t width, std::size_t kept, CellRows* rows) {
  Cell* cells = rows->data();
  std::vector<bool> placed(order.size());
  std::vector<Cell> held(width);
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    // The cycle through `start`: each place takes the row its order names.
    std::copy_n(cells + start * width, width, held.begin());
    std::size_t at = start;
    for (std::size_t from = order[at]; from != start; at = from, from = order[at]) {
      std::copy_n(cells + from * width, width, cells + at * width);
      placed[at] = true;
    }
    std::copy(held.begin(), held.end(), cells + at * width);
    placed[at] = true;
  }
  if (kept == width) return;
  for (std::size_t i = 0; i < order.size(); ++i) std::copy_n(cells + i * width, kept, cells + i * kept);
  rows->resize(order.size() * kept);
}

// The memo and OLE columns among `output` that a query may leave in the
// file: those neither its clause nor its order needs.
std::vector<int> LongValuesToLeave(const TableDef& table, const std::vector<int>& output, const Predicate& where,
                                   const std::vector<int>& sort_columns) {
  std::vector<int> needed = sort_columns;
  where.CollectColumns(&needed);
  std::vector<int> left;
  for (int position : output) {
    const ColumnType type = table.columns[position].type;
    if ((type == ColumnType::kMemo || type == ColumnType::kOle) &&
        std::find(needed.begin(), needed.end(), position) == needed.end() &&
        std::find(left.begin(), left.end(), position) == left.end())
      left.push_back(position);
  }
  return left;
}

// Whether an output column's cells are kept as read, so that an ORDER BY on
// it can compare them: not memo and OLE values, which may be left in the
// file, nor texts that the encoder converts.
bool KeptAsRead(const Column& column, TextEncoder encoder) {
  if (column.is_long_value()) return false;
  return column.type != ColumnType::kText || encoder == nullptr;
}

// Rows are read into a scratch arena and what a result keeps is copied
// into its own: the output cells (texts converted when the caller gave an
// encoder), then the sort keys, always as read, since they are compared;
// a key shown among the output cells and kept as read is compared there.
Status RunSelect(Database& db, SelectStatement s, Result* result, const QueryOptions& query) {
  const TextEncoder encoder = query.encoder;
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(s.table, &table));
  std::vector<int> output;
  if (s.all_columns) {
    for (std::size_t i = 0; i < table->columns.size(); ++i) output.push_back(static_cast<int>(i));
  } else {
    for (const std::string& name : s.columns) {
      int position;
      JET_RETURN_IF_ERROR(FindColumn(*table, name, &position));
      output.push_back(position);
    }
  }
  std::vector<int> sort_columns;
  std::vector<std::pair<std::size_t, bool>> keys;  // position in a kept row, ascending
  for (const OrderItem& item : s.order_by) {
    int position;
    JET_RETURN_IF_ERROR(FindColumn(*table, item.column, &position));
    const auto shown = std::find(output.begin(), output.end(), position);
    if (shown != output.end() && KeptAsRead(table->columns[position], query.encoder)) {
      keys.emplace_back(shown - output.begin(), item.ascending);
    } else {
      keys.emplace_back(output.size() + sort_columns.size(), item.ascending);
      sort_columns.push_back(position);
    }
  }
  Predicate where;
  JET_RETURN_IF_ERROR(Predicate::Bind(std::move(s.where), *table, &where));
  std::vector<int> sorted_texts;
  for (const OrderItem& item : s.order_by) {
    const int position = table->FindColumn(item.column);
    const ColumnType type = table->columns[position].type;
    if (type == ColumnType::kText || type == ColumnType::kMemo) sorted_texts.push_back(position);
  }
  JET_RETURN_IF_ERROR(CheckTextComparisons(db, *table, where, sorted_texts));

  std::vector<int> read = output;
  read.insert(read.end(), sort_columns.begin(), sort_columns.end());
  const std::size_t width = read.size();
  std::vector<int> left;
  if (query.leave_long_values) left = LongValuesToLeave(*table, output, where, sort_columns);
  bool any_left = false;
  CellRows rows;
  // Every row is kept when no clause picks: room for them all at once
  // instead of growing through copies and faulting in each copy's memory.
  // The count is the table definition's; a damaged one asks for no more
  // than a million rows' room, touched only as rows come.
  std::uint32_t row_count = 0;
  if (!where.expression() && db.RowCount(*table, &row_count).ok())
    rows.reserve(std::size_t{std::min<std::uint32_t>(row_count, 1u << 20)} * width);
  CellArena scratch;
  JET_RETURN_IF_ERROR(ForEachMatch(
      db, *table, where, s.all_columns && sort_columns.empty() ? std::vector<int>{} : read, &scratch,
      [&](RowId, const std::vector<Cell>& cells) {
        for (std::size_t i = 0; i < width; ++i) {
          rows.push_back(CopyCell(cells[read[i]], i < output.size() ? encoder : nullptr, &result->arena));
          any_left |= rows.back().kind == Cell::Kind::kLongValue;
        }
        return false;
      },
      left));
  // The rows in order, without their sort keys.
  if (!keys.empty()) ApplyOrder(SortOrder(rows, width, keys), width, output.size(), &rows);

  result->is_query = true;
  result->columns.clear();
  for (int position : output)
    result->columns.push_back({table->columns[position].name, table->columns[position].type});
  result->cells = std::move(rows);
  result->rows_affected = -1;
  if (any_left) {
    result->left = std::make_unique<LeftLongValues>();
    result->left->table = std::move(table);
    result->left->table_columns = std::move(output);
    result->left->encoder = encoder;
  }
  return Status::Ok();
}

// The value an expression gave, as a literal for its column: texts for a
// Text column as CStr makes them, numbers exact.
Literal LiteralOf(const Value& v, const Column& column, std::size_t offset) {
  Literal literal;
  literal.offset = offset;
  literal.value = v;
  if (IsNull(v) || std::holds_alternative<std::string>(v)) return literal;
  if (column.type == ColumnType::kText || column.type == ColumnType::kMemo) {
    literal.value = TextOfValue(v);
    return literal;
  }
  if (std::holds_alternative<DateTime>(v)) {
    literal.is_date = true;
  } else if (const auto* d = std::get_if<double>(&v)) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", *d);
    literal.number_text = buffer;
  } else if (!std::holds_alternative<bool>(v)) {
    literal.number_text = FormatValue(v);
  }
  return literal;
}

// A value of INSERT or UPDATE converted to its column; an expression is
// evaluated first (on `row`, the row being changed, for UPDATE).
Status ValueFor(const Literal& literal, const Expression* expression, const Row& row, const Column& column,
                int jet_version, Value* out) {
  if (!expression) return ConvertLiteral(literal, column, jet_version, out);
  Value computed;
  JET_RETURN_IF_ERROR(expression->Evaluate(row, &computed));
  return ConvertLiteral(LiteralOf(computed, column, literal.offset), column, jet_version, out);
}

Status BindValue(Literal& literal, const Scope& scope, std::unique_ptr<Expression>* out) {
  if (!literal.expr) return Status::Ok();
  *out = std::make_unique<Expression>();
  return Expression::Bind(std::move(literal.expr), scope, BindOptions{}, out->get());
}

// INSERT ... SELECT: the query runs to its end before the first row goes
// in, so a table can take rows of its own.
Status InsertQueryRows(Database& db, const TableDef& table, const std::vector<int>& positions,
                       SelectStatement select, Result* result) {
  Result rows;
  if (select.general) JET_RETURN_IF_ERROR(RunQuery(db, std::move(select), &rows, QueryOptions{}));
  else JET_RETURN_IF_ERROR(RunSelect(db, std::move(select), &rows, QueryOptions{}));
  if (rows.columns.size() != positions.size())
    return Status::InvalidArgument("number of query values and destination fields are not the same");
  for (std::size_t r = 0; r < rows.row_count(); ++r) {
    Row row(table.columns.size());
    std::vector<bool> given(table.columns.size(), false);
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const Column& column = table.columns[positions[i]];
      JET_RETURN_IF_ERROR(
          ConvertLiteral(LiteralOf(rows.value(r, i), column, 0), column, db.info().jet_version, &row[positions[i]]));
      given[positions[i]] = true;
    }
    JET_RETURN_IF_ERROR(db.FillDefaults(table, given, &row));
    JET_RETURN_IF_ERROR(db.InsertRow(table, &row, nullptr));
  }
  result->rows_affected = static_cast<long>(rows.row_count());
  return Status::Ok();
}

Status RunInsert(Database& db, InsertStatement s, Result* result) {
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(s.table, &table));
  std::vector<int> positions;
  if (s.columns.empty()) {
    if (!s.select && s.values.size() != table->columns.size())
      return Status::InvalidArgument("number of query values and destination fields are not the same");
    for (std::size_t i = 0; i < table->columns.size(); ++i) positions.push_back(static_cast<int>(i));
  } else {
    for (const std::string& name : s.columns) {
      int position;
      JET_RETURN_IF_ERROR(FindColumn(*table, name, &position));
      if (std::find(positions.begin(), positions.end(), position) != positions.end())
        return Status::InvalidArgument("column '" + name + "' named twice in the INSERT");
      positions.push_back(position);
    }
  }
  if (s.select) return InsertQueryRows(db, *table, positions, std::move(*s.select), result);
  Row row(table->columns.size());
  std::vector<bool> given(table->columns.size(), false);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Column& column = table->columns[positions[i]];
    std::unique_ptr<Expression> expression;
    JET_RETURN_IF_ERROR(BindValue(s.values[i], Scope{}, &expression));
    JET_RETURN_IF_ERROR(CheckTextComparisons(db, *table, Predicate(), {}, {expression.get()}));
    JET_RETURN_IF_ERROR(ValueFor(s.values[i], expression.get(), Row{}, column, db.info().jet_version, &row[positions[i]]));
    given[positions[i]] = true;
  }
  // The columns left out take their defaults, as Jet fills them.
  JET_RETURN_IF_ERROR(db.FillDefaults(*table, given, &row));
  JET_RETURN_IF_ERROR(db.InsertRow(*table, &row, nullptr));
  result->rows_affected = 1;
  return Status::Ok();
}

Status RunUpdate(Database& db, UpdateStatement s, Result* result) {
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(s.table, &table));
  // Each change: its column, a literal's value or the expression to compute.
  // A literal the column cannot hold fails on the first row it would go
  // into, as in Jet: an update that meets no row changes nothing and passes.
  struct Change {
    int position;
    Value value;
    Status conversion;
    std::unique_ptr<Expression> expression;
  };
  std::vector<Change> changes;
  const Scope scope = Scope::Of(*table);
  for (Assignment& a : s.assignments) {
    Change change;
    JET_RETURN_IF_ERROR(FindColumn(*table, a.column, &change.position));
    const Column& column = table->columns[change.position];
    // AutoNumber, Long or Replication ID: Jet keeps the value it was given.
    if (column.autonumber() || (column.flags & Column::kFlagAutoGuid))
      return Status::InvalidArgument("cannot update '" + column.name + "'; field not updateable");
    JET_RETURN_IF_ERROR(BindValue(a.value, scope, &change.expression));
    if (!change.expression) change.conversion = ConvertLiteral(a.value, column, db.info().jet_version, &change.value);
    changes.push_back(std::move(change));
  }
  Predicate where;
  JET_RETURN_IF_ERROR(Predicate::Bind(std::move(s.where), *table, &where));
  std::vector<const Expression*> values;
  for (const Change& change : changes) values.push_back(change.expression.get());
  JET_RETURN_IF_ERROR(CheckTextComparisons(db, *table, where, {}, values));
  // Every row is found before the first changes, so none is met twice.
  std::vector<RowId> ids;
  JET_RETURN_IF_ERROR(MatchingIds(db, *table, where, &ids));
  for (RowId id : ids) {
    Row row;
    JET_RETURN_IF_ERROR(db.ReadRow(*table, id, &row));
    // Expressions see the row as it was: SET a = b, b = a swaps them.
    Row changed = row;
    for (const Change& c : changes) {
      if (!c.expression) {
        JET_RETURN_IF_ERROR(c.conversion);
        changed[c.position] = c.value;
        continue;
      }
      const Literal unused;
      JET_RETURN_IF_ERROR(ValueFor(unused, c.expression.get(), row, table->columns[c.position],
                                   db.info().jet_version, &changed[c.position]));
    }
    JET_RETURN_IF_ERROR(db.UpdateRow(*table, id, changed));
  }
  result->rows_affected = static_cast<long>(ids.size());
  return Status::Ok();
}

Status RunDelete(Database& db, DeleteStatement s, Result* result) {
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(s.table, &table));
  Predicate where;
  JET_RETURN_IF_ERROR(Predicate::Bind(std::move(s.where), *table, &where));
  JET_RETURN_IF_ERROR(CheckTextComparisons(db, *table, where));
  std::vector<RowId> ids;
  JET_RETURN_IF_ERROR(MatchingIds(db, *table, where, &ids));
  for (RowId id : ids) JET_RETURN_IF_ERROR(db.DeleteRow(*table, id));
  result->rows_affected = static_cast<long>(ids.size());
  return Status::Ok();
}

// Checks of a new table that need only the statement and the catalog.
Status CheckNewTable(Database& db, const CreateTableStatement& s) {
  std::shared_ptr<const TableDef> existing;
  if (db.GetTable(s.table, &existing).ok())
    return Status::InvalidArgument("table '" + s.table + "' already exists");
  for (std::size_t i = 0; i < s.columns.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (EqualsIgnoreCase(s.columns[i].name, s.columns[j].name))
        return Status::InvalidArgument("column '" + s.columns[i].name + "' defined twice");
  for (const std::string& key : s.primary_key) {
    bool found = false;
    for (const ColumnDesign& c : s.columns) found = found || EqualsIgnoreCase(c.name, key);
    if (!found) return Status::NotFound("primary key column '" + key + "' is not in the table");
  }
  return Status::Ok();
}

// A relationship from SQL is always enforced.
Relationship RelationshipOf(const std::string& table, const ForeignKey& key) {
  Relationship r;
  r.name = key.name;
  r.child = table;
  r.child_columns = key.columns;
  r.parent = key.parent;
  r.parent_columns = key.parent_columns;
  if (key.cascade_update) r.flags |= Relationship::kCascadeUpdate;
  if (key.cascade_delete) r.flags |= Relationship::kCascadeDelete;
  return r;
}

Status RunCreateTable(Database& db, const CreateTableStatement& s, Result* result) {
  JET_RETURN_IF_ERROR(CheckNewTable(db, s));
  TableDesign design;
  design.name = s.table;
  for (const sql::ColumnDesign& c : s.columns) {
    jet::ColumnDesign column;
    column.name = c.name;
    column.type = c.type;
    if (c.type == ColumnType::kText) column.text_chars = c.text_length;
    column.precision = c.precision;
    column.scale = c.scale;
    column.autonumber = c.autonumber;
    column.not_null = c.not_null;
    if (!c.default_text.empty() && !std::holds_alternative<std::monostate>(c.default_value.value)) {
      // A default the column cannot take is refused now, not at each insert.
      Column typed;
      typed.name = c.name;
      typed.type = c.type;
      typed.size = c.type == ColumnType::kText ? std::uint16_t(2 * c.text_length) : 0;
      typed.precision = c.precision;
      typed.scale = c.scale;
      Value ignored;
      JET_RETURN_IF_ERROR(ConvertLiteral(c.default_value, typed, db.info().jet_version, &ignored));
      column.default_value = c.default_text;
      // A text as Access writes it: between double quotes, which every
      // reader of the property takes as a text.
      if (const auto* text = std::get_if<std::string>(&c.default_value.value)) {
        column.default_value = "\"";
        for (char ch : *text) column.default_value += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        column.default_value += "\"";
      }
    }
    design.columns.push_back(std::move(column));
  }
  design.primary_key = s.primary_key;
  JET_RETURN_IF_ERROR(CreateTable(db, design));
  for (const ForeignKey& key : s.foreign_keys) JET_RETURN_IF_ERROR(CreateRelationship(db, RelationshipOf(s.table, key)));
  result->rows_affected = 0;
  return Status::Ok();
}

Status RunAddForeignKey(Database& db, const AlterTableAddForeignKeyStatement& s, Result* result) {
  JET_RETURN_IF_ERROR(CreateRelationship(db, RelationshipOf(s.table, s.foreign_key)));
  result->rows_affected = 0;
  return Status::Ok();
}

// ---- Index statements ------------------------------------------------------

Status RunCreateIndex(Database& db, const CreateIndexStatement& s, Result* result) {
  IndexDesign design;
  design.table = s.table;
  design.name = s.name;
  for (const IndexColumnItem& c : s.columns) design.columns.push_back(IndexColumnDesign{c.column, c.ascending});
  design.unique = s.unique;
  design.primary = s.primary;
  design.required = s.disallow_null;
  design.ignore_nulls = s.ignore_null;
  JET_RETURN_IF_ERROR(CreateIndex(db, design));
  result->rows_affected = 0;
  return Status::Ok();
}

Status RunDropTable(Database& db, const DropTableStatement& s, Result* result) {
  JET_RETURN_IF_ERROR(DropTable(db, s.table));
  result->rows_affected = 0;
  return Status::Ok();
}

Status RunDropIndex(Database& db, const DropIndexStatement& s, Result* result) {
  JET_RETURN_IF_ERROR(DropIndex(db, s.table, s.name));
  result->rows_affected = 0;
  return Status::Ok();
}

Status RunAddColumn(Database& db, const AlterTableAddColumnStatement& s, Result* result) {
  jet::ColumnDesign column;
  column.name = s.column.name;
  column.type = s.column.type;
  if (s.column.type == ColumnType::kText) column.text_chars = s.column.text_length;
  column.precision = s.column.precision;
  column.scale = s.column.scale;
  column.autonumber = s.column.autonumber;
  column.not_null = s.column.not_null;
  JET_RETURN_IF_ERROR(AddColumn(db, s.table, column));
  result->rows_affected = 0;
  return Status::Ok();
}

}  // namespace

bool IsQuery(const Statement& statement) { return std::holds_alternative<SelectStatement>(statement); }

Status Execute(Database& db, Statement statement, Result* result, const QueryOptions& options) {
  result->Clear();
  result->rows_affected = 0;
  return std::visit(
      [&](auto&& s) -> Status {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, SelectStatement>) {
          if (s.general) return RunQuery(db, std::move(s), result, options);
          return RunSelect(db, std::move(s), result, options);
        }
        else if constexpr (std::is_same_v<T, InsertStatement>) return RunInsert(db, std::move(s), result);
        else if constexpr (std::is_same_v<T, UpdateStatement>) return RunUpdate(db, std::move(s), result);
        else if constexpr (std::is_same_v<T, DeleteStatement>) return RunDelete(db, std::move(s), result);
        else if constexpr (std::is_same_v<T, CreateTableStatement>) return RunCreateTable(db, s, result);
        else if constexpr (std::is_same_v<T, CreateIndexStatement>) return RunCreateIndex(db, s, result);
        else if constexpr (std::is_same_v<T, DropIndexStatement>) return RunDropIndex(db, s, result);
        else if constexpr (std::is_same_v<T, DropTableStatement>) return RunDropTable(db, s, result);
        else if constexpr (std::is_same_v<T, AlterTableAddColumnStatement>) return RunAddColumn(db, s, result);
        else return RunAddForeignKey(db, s, result);
      },
      std::move(statement));
}

}  // namespace jet::sql

namespace jet {

int Result::FindColumn(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (sql::CompareTextIgnoringCase(columns[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace jet
