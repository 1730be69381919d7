#include "jet/sql/query.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "jet/format/codec.h"
#include "jet/sql/collation.h"
#include "jet/sql/evaluator.h"
#include "jet/sql/functions.h"

namespace jet::sql {
namespace {

std::string Where(std::size_t offset) { return " at position " + std::to_string(offset + 1); }

// A join kept in memory stops here rather than exhaust it (a cross join of
// two large tables): the query is refused.  Cells, 16 bytes each.
constexpr std::size_t kMaxJoinedCells = std::size_t{1} << 24;

// Whether two bound expressions are the same expression.
bool SameExpr(const Expr* a, const Expr* b) {
  if (!a || !b) return a == b;
  if (a->kind != b->kind || a->op != b->op || a->arithmetic != b->arithmetic || a->negated != b->negated)
    return false;
  if (a->kind == ExprKind::kColumn) return a->column_position == b->column_position;
  if (a->kind == ExprKind::kLiteral && !(a->value == b->value)) return false;
  if ((a->kind == ExprKind::kCall || a->kind == ExprKind::kAggregate) && !EqualsIgnoreCase(a->name, b->name))
    return false;
  if (a->args.size() != b->args.size()) return false;
  for (std::size_t i = 0; i < a->args.size(); ++i)
    if (!SameExpr(a->args[i].get(), b->args[i].get())) return false;
  return SameExpr(a->left.get(), b->left.get()) && SameExpr(a->right.get(), b->right.get());
}

ExprPtr CloneExpr(const Expr& e) {
  auto copy = std::make_unique<Expr>();
  copy->kind = e.kind;
  copy->offset = e.offset;
  copy->value = e.value;
  copy->number_text = e.number_text;
  copy->column = e.column;
  copy->table = e.table;
  copy->name = e.name;
  copy->op = e.op;
  copy->arithmetic = e.arithmetic;
  copy->negated = e.negated;
  for (const ExprPtr& arg : e.args) copy->args.push_back(CloneExpr(*arg));
  if (e.left) copy->left = CloneExpr(*e.left);
  if (e.right) copy->right = CloneExpr(*e.right);
  return copy;
}

// One column of the output: a column of the row as it is, or an expression.
struct Output {
  std::string name;
  ColumnType type = ColumnType::kText;
  int position = -1;                  // a plain column: its place in the row
  std::unique_ptr<Expression> expr;   // otherwise
  bool named = false;                 // by an alias or as a column
};

// A key of ORDER BY: an output column (by alias) or an expression.
struct SortKey {
  int output = -1;
  std::unique_ptr<Expression> expr;
  bool ascending = true;
};

// An equality of an ON condition between an expression of the tables
// before the join and one of the table joined: rows are paired by it
// through a sorted list instead of one by one.
struct EquiJoin {
  std::unique_ptr<Expression> before, joined;
};

struct Source {
  std::shared_ptr<const TableDef> table;
  std::vector<int> columns;  // those the query reads; empty: none yet
  bool all_columns = false;
};

class Query {
 public:
  Query(Database& db, const QueryOptions& options) : db_(db), options_(options) {}

  Status Run(SelectStatement s, Result* result) {
    JET_RETURN_IF_ERROR(OpenTables(s));
    JET_RETURN_IF_ERROR(BindAll(s));
    JET_RETURN_IF_ERROR(ReadRows(s));
    std::vector<Cell> outputs, keys;  // row after row
    if (grouped_) {
      JET_RETURN_IF_ERROR(EvaluateGroups(&outputs, &keys));
    } else {
      JET_RETURN_IF_ERROR(EvaluateRows(&outputs, &keys));
    }
    std::vector<std::size_t> order = Arrange(s, outputs, keys);
    Fill(order, outputs, result);
    return Status::Ok();
  }

 private:
  // ---- FROM ----------------------------------------------------------------

  Status OpenTables(const SelectStatement& s) {
    std::vector<const TableRef*> refs = {&s.from};
    for (const Join& j : s.joins) refs.push_back(&j.table);
    std::size_t offset = 0;
    for (const TableRef* ref : refs) {
      Source source;
      JET_RETURN_IF_ERROR(db_.GetTable(ref->table, &source.table));
      const std::string name = ref->alias.empty() ? ref->table : ref->alias;
      for (const ScopeTable& t : scope_.tables)
        if (EqualsIgnoreCase(t.name, name))
          return Status::InvalidArgument("the table '" + name +
                                         "' is named twice in the FROM clause; give one an alias");
      scope_.tables.push_back(ScopeTable{name, source.table.get(), offset});
      offset += source.table->columns.size();
      sources_.push_back(std::move(source));
    }
    width_ = offset;
    return Status::Ok();
  }

  // The table a row position belongs to, and its column there.
  std::pair<std::size_t, int> TableOf(int position) const {
    for (std::size_t t = scope_.tables.size(); t-- > 0;)
      if (static_cast<std::size_t>(position) >= scope_.tables[t].offset)
        return {t, position - static_cast<int>(scope_.tables[t].offset)};
    return {0, position};
  }

  void Need(const std::vector<int>& positions) {
    for (int p : positions) {
      const auto [t, column] = TableOf(p);
      sources_[t].columns.push_back(column);
    }
  }
  void Need(const Expression& e) {
    std::vector<int> positions;
    e.CollectColumns(&positions);
    Need(positions);
  }

  // ---- binding -------------------------------------------------------------

  Status BindExpression(ExprPtr expr, bool aggregates_allowed, std::unique_ptr<Expression>* out) {
    BindOptions options;
    options.now = now_;
    if (aggregates_allowed) options.aggregates = &aggregates_;
    *out = std::make_unique<Expression>();
    JET_RETURN_IF_ERROR(Expression::Bind(std::move(expr), scope_, options, out->get()));
    Need(**out);
    return Status::Ok();
  }

  Status BindAll(SelectStatement& s) {
    now_ = LocalNow();
    for (std::size_t i = 0; i < s.joins.size(); ++i) {
      ons_.emplace_back();
      equi_.emplace_back();
      // FROM a, b WHERE a.x = b.y: the WHERE's equality pairs the rows (it
      // is checked again on every row the join gives).
      if (s.joins[i].type == JoinType::kCross && s.where)
        JET_RETURN_IF_ERROR(FindEquality(*s.where, i + 1, &equi_.back()));
      if (!s.joins[i].on) continue;
      JET_RETURN_IF_ERROR(FindEquality(*s.joins[i].on, i + 1, &equi_.back()));
      JET_RETURN_IF_ERROR(Predicate::Bind(std::move(s.joins[i].on), scope_, &ons_.back()));
      std::vector<int> positions;
      ons_.back().CollectColumns(&positions);
      Need(positions);
    }
    JET_RETURN_IF_ERROR(Predicate::Bind(std::move(s.where), scope_, &where_));
    std::vector<int> positions;
    where_.CollectColumns(&positions);
    Need(positions);
    bool star = false;
    for (SelectItem& item : s.items) {
      if (item.star) {
        star = true;
        JET_RETURN_IF_ERROR(ExpandStar(item.star_table));
        continue;
      }
      Output out;
      const bool plain = item.expr->kind == ExprKind::kColumn;
      JET_RETURN_IF_ERROR(BindExpression(std::move(item.expr), true, &out.expr));
      out.type = out.expr->type();
      if (plain) {
        out.position = out.expr->expression()->column_position;
        const auto [t, column] = TableOf(out.position);
        out.name = scope_.tables[t].table->columns[column].name;
        out.named = true;
      }
      if (!item.alias.empty()) {
        out.name = item.alias;
        out.named = true;
      }
      outputs_.push_back(std::move(out));
    }
    NameOutputs();
    for (ExprPtr& e : s.group_by) {
      std::unique_ptr<Expression> bound;
      JET_RETURN_IF_ERROR(BindExpression(std::move(e), false, &bound));
      group_by_.push_back(std::move(bound));
    }
    if (s.having) JET_RETURN_IF_ERROR(BindExpression(std::move(s.having), true, &having_));
    if (having_ && !having_->logical()) return Status::InvalidArgument("data type mismatch in HAVING");
    for (OrderItem& item : s.order_by) {
      SortKey key;
      key.ascending = item.ascending;
      key.output = AliasOf(*item.expr);
      // ORDER BY 2: the second column shown.
      if (const auto* n = std::get_if<std::int64_t>(&item.expr->value);
          n && item.expr->kind == ExprKind::kLiteral && *n >= 1 && static_cast<std::size_t>(*n) <= outputs_.size())
        key.output = static_cast<int>(*n - 1);
      if (key.output < 0) JET_RETURN_IF_ERROR(BindExpression(std::move(item.expr), true, &key.expr));
      keys_.push_back(std::move(key));
    }
    grouped_ = !group_by_.empty() || !aggregates_.empty() || having_;
    if (grouped_ && star) return Status::InvalidArgument("cannot group on fields selected with '*'");
    for (const AggregateCall& call : aggregates_)
      if (call.argument) Need(*call.argument);
    if (grouped_) JET_RETURN_IF_ERROR(CheckGrouping());
    JET_RETURN_IF_ERROR(CheckTextComparisons(s.distinct));
    for (Source& source : sources_) {
      std::sort(source.columns.begin(), source.columns.end());
      source.columns.erase(std::unique(source.columns.begin(), source.columns.end()), source.columns.end());
    }
    return Status::Ok();
  }

  // The texts the statement compares (in its conditions and expressions,
  // and the text values it groups, makes distinct or sorts): the file and
  // the columns they come from must let them compare (collation.h).
  Status CheckTextComparisons(bool distinct) const {
    bool compares = false;
    std::vector<int> columns;
    const auto compared = [&](bool text, const std::vector<int>& read) {
      if (!text) return;
      compares = true;
      columns.insert(columns.end(), read.begin(), read.end());
    };
    const auto in_conditions = [&](const Expression& e) { compared(e.compares_text(), e.compared_columns()); };
    const auto as_values = [&](const Expression& e) {  // its values are compared with each other
      in_conditions(e);
      std::vector<int> read;
      e.CollectColumns(&read);
      compared(IsTextType(e.type()), read);
    };
    for (const Predicate& on : ons_) compared(on.compares_text(), on.compared_columns());
    compared(where_.compares_text(), where_.compared_columns());
    const auto output_values = [&](const Output& o) {
      if (o.expr) as_values(*o.expr);
      else compared(IsTextType(o.type), {o.position});
    };
    for (const Output& o : outputs_) {
      if (distinct) output_values(o);
      else if (o.expr) in_conditions(*o.expr);
    }
    for (const auto& g : group_by_) as_values(*g);
    if (having_) in_conditions(*having_);
    for (const SortKey& key : keys_) {
      if (key.expr) as_values(*key.expr);
      else output_values(outputs_[key.output]);
    }
    if (!compares) return Status::Ok();
    JET_RETURN_IF_ERROR(CanCompareTexts(db_.info()));
    for (int position : columns) {
      const auto [t, column] = TableOf(position);
      JET_RETURN_IF_ERROR(CanCompareTexts(db_.info(), scope_.tables[t].table->columns[column]));
    }
    return Status::Ok();
  }

  static bool IsTextType(ColumnType type) { return type == ColumnType::kText || type == ColumnType::kMemo; }

  // Where the equality's sides read from: -1 earlier tables, 1 the joined
  // one, 0 both or neither.
  int SideOf(const Expression& e, std::size_t t) const {
    std::vector<int> positions;
    e.CollectColumns(&positions);
    if (positions.empty()) return 0;
    const std::size_t begin = scope_.tables[t].offset, end = begin + scope_.tables[t].table->columns.size();
    bool before = false, joined = false;
    for (int p : positions) {
      if (static_cast<std::size_t>(p) < begin) before = true;
      else if (static_cast<std::size_t>(p) < end) joined = true;
      else return 0;
    }
    return before == joined ? 0 : joined ? 1 : -1;
  }

  Status FindEquality(const Expr& on, std::size_t t, EquiJoin* equi) {
    if (on.kind == ExprKind::kAnd) {
      JET_RETURN_IF_ERROR(FindEquality(*on.left, t, equi));
      if (!equi->before) JET_RETURN_IF_ERROR(FindEquality(*on.right, t, equi));
      return Status::Ok();
    }
    if (on.kind != ExprKind::kCompare || on.op != CompareOp::kEqual) return Status::Ok();
    BindOptions options;
    options.now = now_;
    auto a = std::make_unique<Expression>(), b = std::make_unique<Expression>();
    // A side that does not bind alone is left to the whole condition.
    if (!Expression::Bind(CloneExpr(*on.left), scope_, options, a.get()).ok() ||
        !Expression::Bind(CloneExpr(*on.right), scope_, options, b.get()).ok())
      return Status::Ok();
    const int side_a = SideOf(*a, t), side_b = SideOf(*b, t);
    if (side_a == 0 || side_b == 0 || side_a == side_b) return Status::Ok();
    if (side_a > 0) std::swap(a, b);
    equi->before = std::move(a);
    equi->joined = std::move(b);
    return Status::Ok();
  }

  Status ExpandStar(const std::string& table) {
    bool found = table.empty();
    for (std::size_t t = 0; t < scope_.tables.size(); ++t) {
      if (!table.empty() && !EqualsIgnoreCase(table, scope_.tables[t].name)) continue;
      found = true;
      sources_[t].all_columns = true;
      const TableDef& def = *scope_.tables[t].table;
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        Output out;
        out.position = static_cast<int>(scope_.tables[t].offset + c);
        out.name = def.columns[c].name;
        out.type = def.columns[c].type;
        out.named = true;
        outputs_.push_back(std::move(out));
      }
    }
    if (!found) return Status::NotFound("no table or alias '" + table + "' in the FROM clause");
    return Status::Ok();
  }

  // Columns of the same name from different tables are shown qualified;
  // unnamed expressions become Expr1000, Expr1001, ...
  void NameOutputs() {
    int unnamed = 1000;
    for (Output& out : outputs_) {
      if (!out.named) out.name = "Expr" + std::to_string(unnamed++);
    }
    std::vector<bool> qualify(outputs_.size());
    for (std::size_t i = 0; i < outputs_.size(); ++i)
      for (std::size_t j = 0; j < outputs_.size(); ++j)
        if (i != j && outputs_[i].position >= 0 && outputs_[j].position >= 0 &&
            outputs_[i].position != outputs_[j].position && ShownAsColumn(outputs_[i]) &&
            CompareTextIgnoringCase(outputs_[i].name, outputs_[j].name) == 0)
          qualify[i] = true;
    for (std::size_t i = 0; i < outputs_.size(); ++i)
      if (qualify[i]) outputs_[i].name = ColumnName(outputs_[i].position);
  }

  // Whether an output is named after its column (not by an alias).
  bool ShownAsColumn(const Output& out) const {
    const auto [t, column] = TableOf(out.position);
    return out.name == scope_.tables[t].table->columns[column].name;
  }

  // An ORDER BY name that is no column of the tables but an alias.
  int AliasOf(const Expr& e) const {
    if (e.kind != ExprKind::kColumn || !e.table.empty()) return -1;
    for (const ScopeTable& t : scope_.tables)
      if (t.table->FindColumn(e.column) >= 0) return -1;
    for (std::size_t i = 0; i < outputs_.size(); ++i)
      if (CompareTextIgnoringCase(outputs_[i].name, e.column) == 0) return static_cast<int>(i);
    return -1;
  }

  std::string ColumnName(int position) const {
    const auto [t, column] = TableOf(position);
    return scope_.tables[t].name + "." + scope_.tables[t].table->columns[column].name;
  }

  Status CheckGroupedExpression(const Expression& e) const {
    for (const auto& g : group_by_)
      if (SameExpr(g->expression(), e.expression())) return Status::Ok();
    std::vector<int> positions;
    e.CollectColumns(&positions);
    for (int p : positions) {
      bool grouped = false;
      for (const auto& g : group_by_)
        grouped = grouped || (g->expression()->kind == ExprKind::kColumn && g->expression()->column_position == p);
      if (!grouped)
        return Status::InvalidArgument("the query does not include '" + ColumnName(p) +
                                       "' as part of an aggregate function or in its GROUP BY" +
                                       Where(e.expression()->offset));
    }
    return Status::Ok();
  }

  Status CheckGrouping() const {
    for (const Output& out : outputs_) JET_RETURN_IF_ERROR(CheckGroupedExpression(*out.expr));
    if (having_) JET_RETURN_IF_ERROR(CheckGroupedExpression(*having_));
    for (const SortKey& key : keys_)
      if (key.expr) JET_RETURN_IF_ERROR(CheckGroupedExpression(*key.expr));
    return Status::Ok();
  }

  // ---- rows ----------------------------------------------------------------

  // The rows of one table, each `width_` cells wide with the table's at its
  // offset; a table alone is filtered by the WHERE as it is read.
  Status ReadTable(std::size_t t, bool filter, CellRows* rows) {
    const Source& source = sources_[t];
    ScanOptions scan;
    if (!source.all_columns) {
      scan.columns = source.columns;
      if (scan.columns.empty()) scan.columns.push_back(0);  // decode as little as possible
    }
    const std::size_t offset = scope_.tables[t].offset;
    std::vector<Cell> row(width_);
    Status failure;
    JET_RETURN_IF_ERROR(db_.ScanCells(*source.table, scan, &table_arena_, [&](RowId, const std::vector<Cell>& cells) {
      std::copy(cells.begin(), cells.end(), row.begin() + offset);
      if (filter) {
        bool matched = false;
        failure = where_.Matches(row, &matched);
        if (!failure.ok()) return CellVisit::kStop;
        if (!matched) return CellVisit::kDrop;
      }
      rows->insert(rows->end(), row.begin(), row.end());
      return CellVisit::kKeep;
    }));
    return failure;
  }

  // The value of `key` on each row, NULLs left out, and the rows sorted by it.
  Status SortedKeys(const Expression& key, const CellRows& rows, std::vector<Cell>* values,
                    std::vector<std::size_t>* sorted) {
    const std::size_t count = rows.size() / width_;
    values->resize(count);
    for (std::size_t r = 0; r < count; ++r) {
      Cell c;
      JET_RETURN_IF_ERROR(key.Evaluate(rows.data() + r * width_, width_, nullptr, &scratch_, &c));
      (*values)[r] = CopyCell(c, nullptr, &work_arena_);
      scratch_.Rewind(CellArena::Mark{});
      if (!c.is_null()) sorted->push_back(r);
    }
    std::stable_sort(sorted->begin(), sorted->end(),
                     [&](std::size_t a, std::size_t b) { return CompareForOrder((*values)[a], (*values)[b]) < 0; });
    return Status::Ok();
  }

  Status JoinTable(std::size_t t, JoinType type, const Predicate& on, const EquiJoin& equi, CellRows* rows) {
    CellRows right;
    JET_RETURN_IF_ERROR(ReadTable(t, false, &right));
    const std::size_t offset = scope_.tables[t].offset, count = scope_.tables[t].table->columns.size();
    const std::size_t left_rows = rows->size() / width_, right_rows = right.size() / width_;
    CellRows joined;
    std::vector<Cell> row(width_);
    const auto combine = [&](std::size_t l, std::size_t r) {
      if (l != SIZE_MAX) std::copy_n(rows->data() + l * width_, width_, row.begin());
      else std::fill(row.begin(), row.end(), Cell());
      if (r != SIZE_MAX) std::copy_n(right.data() + r * width_ + offset, count, row.begin() + offset);
      else std::fill_n(row.begin() + offset, count, Cell());
    };
    const bool right_outer = type == JoinType::kRight;
    const std::size_t outer_count = right_outer ? right_rows : left_rows;
    const std::size_t inner_count = right_outer ? left_rows : right_rows;
    // With an equality, each outer row meets only the inner rows of its key.
    std::vector<Cell> outer_keys, inner_keys;
    std::vector<std::size_t> outer_sorted, inner_sorted;
    if (equi.before) {
      const Expression& outer_key = right_outer ? *equi.joined : *equi.before;
      const Expression& inner_key = right_outer ? *equi.before : *equi.joined;
      JET_RETURN_IF_ERROR(SortedKeys(outer_key, right_outer ? right : *rows, &outer_keys, &outer_sorted));
      JET_RETURN_IF_ERROR(SortedKeys(inner_key, right_outer ? *rows : right, &inner_keys, &inner_sorted));
    }
    for (std::size_t o = 0; o < outer_count; ++o) {
      bool matched = false;
      auto begin = inner_sorted.begin(), end = inner_sorted.end();
      if (equi.before) {
        if (outer_keys[o].is_null()) {
          begin = end;
        } else {
          const auto less = [&](std::size_t i, const Cell& k) { return CompareForOrder(inner_keys[i], k) < 0; };
          const auto greater = [&](const Cell& k, std::size_t i) { return CompareForOrder(k, inner_keys[i]) < 0; };
          begin = std::lower_bound(inner_sorted.begin(), inner_sorted.end(), outer_keys[o], less);
          end = std::upper_bound(begin, inner_sorted.end(), outer_keys[o], greater);
        }
      }
      const std::size_t candidates = equi.before ? static_cast<std::size_t>(end - begin) : inner_count;
      for (std::size_t c = 0; c < candidates; ++c) {
        const std::size_t i = equi.before ? *(begin + c) : c;
        combine(right_outer ? i : o, right_outer ? o : i);
        bool ok = true;
        JET_RETURN_IF_ERROR(on.Matches(row.data(), row.size(), &ok));
        if (!ok) continue;
        matched = true;
        joined.insert(joined.end(), row.begin(), row.end());
        if (joined.size() > kMaxJoinedCells) return TooManyRows();
      }
      if (!matched && (type == JoinType::kLeft || type == JoinType::kRight)) {
        combine(right_outer ? SIZE_MAX : o, right_outer ? o : SIZE_MAX);
        joined.insert(joined.end(), row.begin(), row.end());
      }
    }
    *rows = std::move(joined);
    return Status::Ok();
  }

  Status TooManyRows() const {
    return Status::NotSupported("the joined tables give more than " + std::to_string(kMaxJoinedCells / width_) +
                                " rows, more than a query keeps in memory; join them on a condition");
  }

  Status ReadRows(const SelectStatement& s) {
    const bool alone = s.joins.empty();
    JET_RETURN_IF_ERROR(ReadTable(0, alone, &rows_));
    for (std::size_t j = 0; j < s.joins.size(); ++j)
      JET_RETURN_IF_ERROR(JoinTable(j + 1, s.joins[j].type, ons_[j], equi_[j], &rows_));
    if (alone) return Status::Ok();
    CellRows kept;
    for (std::size_t r = 0; r < rows_.size() / width_; ++r) {
      bool matched = false;
      JET_RETURN_IF_ERROR(where_.Matches(rows_.data() + r * width_, width_, &matched));
      if (matched) kept.insert(kept.end(), rows_.data() + r * width_, rows_.data() + (r + 1) * width_);
    }
    rows_ = std::move(kept);
    return Status::Ok();
  }

  // ---- select list, keys ---------------------------------------------------

  // Appends the outputs and sort keys of one row (or group), copied into
  // work_arena_ so that they outlive the scratch values.
  Status Emit(const Cell* row, const Cell* aggregates, std::vector<Cell>* outputs, std::vector<Cell>* keys) {
    const std::size_t first_output = outputs->size();
    for (const Output& out : outputs_) {
      Cell c;
      if (out.position >= 0 && !out.expr) c = row[out.position];
      else JET_RETURN_IF_ERROR(out.expr->Evaluate(row, width_, aggregates, &scratch_, &c));
      outputs->push_back(CopyCell(c, nullptr, &work_arena_));
    }
    for (const SortKey& key : keys_) {
      Cell c;
      if (key.output >= 0) c = (*outputs)[first_output + key.output];
      else JET_RETURN_IF_ERROR(key.expr->Evaluate(row, width_, aggregates, &scratch_, &c));
      keys->push_back(CopyCell(c, nullptr, &work_arena_));
    }
    scratch_.Rewind(CellArena::Mark{});
    return Status::Ok();
  }

  Status EvaluateRows(std::vector<Cell>* outputs, std::vector<Cell>* keys) {
    for (std::size_t r = 0; r < rows_.size() / width_; ++r)
      JET_RETURN_IF_ERROR(Emit(rows_.data() + r * width_, nullptr, outputs, keys));
    return Status::Ok();
  }

  // ---- groups --------------------------------------------------------------

  struct Accumulator {
    long long count = 0;
    std::int64_t whole = 0;     // SUM of whole numbers, exact while it fits
    bool whole_exact = true;
    long double sum = 0;
    std::int64_t currency = 0;  // SUM of Currency, scaled
    Cell best;                  // MIN, MAX
    long double mean = 0, squares = 0;  // StDev, Var: running mean and sum of squared deviations
  };

  static bool WholeCell(const Cell& c) { return c.kind == Cell::Kind::kInteger || c.kind == Cell::Kind::kBoolean; }

  Status Accumulate(const AggregateCall& call, const Cell& v, Accumulator* a) {
    if (v.is_null()) return Status::Ok();
    ++a->count;
    switch (call.function) {
      case AggregateFunction::kCount: return Status::Ok();
      case AggregateFunction::kMin:
      case AggregateFunction::kMax: {
        const bool better = a->count == 1 || (call.function == AggregateFunction::kMin ? CompareForOrder(v, a->best) < 0
                                                                                       : CompareForOrder(v, a->best) > 0);
        if (better) a->best = CopyCell(v, nullptr, &work_arena_);
        return Status::Ok();
      }
      default: break;
    }
    long double number = 0;
    switch (v.kind) {
      case Cell::Kind::kBoolean: number = v.boolean ? -1 : 0; break;
      case Cell::Kind::kInteger: number = v.integer; break;
      case Cell::Kind::kCurrency: number = v.integer / 10000.0L; break;
      case Cell::Kind::kDouble: case Cell::Kind::kDateTime: number = v.number; break;
      case Cell::Kind::kText: {
        double d;
        if (!NumberFromText(Utf8FromUtf16(v.text_view()), &d))
          return Status::InvalidArgument("data type mismatch: a text that is no number in an aggregate" +
                                         Where(call.offset));
        number = d;
        break;
      }
      default:
        return Status::InvalidArgument("data type mismatch in an aggregate" + Where(call.offset));
    }
    a->sum += number;
    const long double delta = number - a->mean;  // Welford's update, steady for large values
    a->mean += delta / a->count;
    a->squares += delta * (number - a->mean);
    if (WholeCell(v)) {
      const std::int64_t add = v.kind == Cell::Kind::kBoolean ? (v.boolean ? -1 : 0) : v.integer;
      if (__builtin_add_overflow(a->whole, add, &a->whole)) a->whole_exact = false;
    } else {
      a->whole_exact = false;
    }
    if (call.type == ColumnType::kCurrency) {
      const std::int64_t scaled = v.kind == Cell::Kind::kCurrency ? v.integer : static_cast<std::int64_t>(number) * 10000;
      if (__builtin_add_overflow(a->currency, scaled, &a->currency))
        return Status::InvalidArgument("overflow in Sum" + Where(call.offset));
    }
    return Status::Ok();
  }

  static Cell Finish(const AggregateCall& call, const Accumulator& a) {
    if (call.function == AggregateFunction::kCount) return Cell::Integer(a.count);
    if (a.count == 0) return Cell();
    switch (call.function) {
      case AggregateFunction::kMin:
      case AggregateFunction::kMax: return a.best;
      case AggregateFunction::kAvg: return Cell::Double(static_cast<double>(a.sum / a.count));
      case AggregateFunction::kStDev:
      case AggregateFunction::kVar: {
        if (a.count < 2) return Cell();
        const long double variance = a.squares / (a.count - 1);
        return Cell::Double(static_cast<double>(call.function == AggregateFunction::kVar ? variance : std::sqrt(variance)));
      }
      case AggregateFunction::kStDevP:
      case AggregateFunction::kVarP: {
        const long double variance = a.squares / a.count;
        return Cell::Double(static_cast<double>(call.function == AggregateFunction::kVarP ? variance : std::sqrt(variance)));
      }
      default: break;
    }
    switch (call.type) {
      case ColumnType::kLong:
        if (a.whole_exact && a.whole >= INT32_MIN && a.whole <= INT32_MAX) return Cell::Integer(a.whole);
        return Cell::Double(static_cast<double>(a.sum));
      case ColumnType::kCurrency: return Cell::CurrencyOf(a.currency);
      case ColumnType::kDateTime: return Cell::DateTimeOf(static_cast<double>(a.sum));
      default: return Cell::Double(static_cast<double>(a.sum));
    }
  }

  Status EvaluateGroups(std::vector<Cell>* outputs, std::vector<Cell>* keys) {
    const std::size_t count = rows_.size() / width_;
    const std::size_t key_width = group_by_.size();
    std::vector<Cell> group_keys;
    group_keys.reserve(count * key_width);
    for (std::size_t r = 0; r < count; ++r) {
      for (const auto& g : group_by_) {
        Cell c;
        JET_RETURN_IF_ERROR(g->Evaluate(rows_.data() + r * width_, width_, nullptr, &scratch_, &c));
        group_keys.push_back(CopyCell(c, nullptr, &work_arena_));
      }
      scratch_.Rewind(CellArena::Mark{});
    }
    const auto compare = [&](std::size_t a, std::size_t b) {
      for (std::size_t k = 0; k < key_width; ++k) {
        const int c = CompareForOrder(group_keys[a * key_width + k], group_keys[b * key_width + k]);
        if (c != 0) return c;
      }
      return 0;
    };
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    const std::vector<Cell> empty_row(width_);
    if (count == 0 && key_width == 0) return EmitGroup(order.begin(), order.begin(), empty_row.data(), outputs, keys);
    for (auto start = order.begin(); start != order.end();) {
      auto end = start + 1;
      while (end != order.end() && compare(*start, *end) == 0) ++end;
      JET_RETURN_IF_ERROR(EmitGroup(start, end, rows_.data() + *start * width_, outputs, keys));
      start = end;
    }
    return Status::Ok();
  }

  Status EmitGroup(std::vector<std::size_t>::const_iterator begin, std::vector<std::size_t>::const_iterator end,
                   const Cell* first, std::vector<Cell>* outputs, std::vector<Cell>* keys) {
    std::vector<Cell> values;
    for (const AggregateCall& call : aggregates_) {
      Accumulator a;
      for (auto it = begin; it != end; ++it) {
        Cell v = Cell::Boolean(true);  // COUNT(*) counts every row
        if (call.argument)
          JET_RETURN_IF_ERROR(call.argument->Evaluate(rows_.data() + *it * width_, width_, nullptr, &scratch_, &v));
        JET_RETURN_IF_ERROR(Accumulate(call, v, &a));
        scratch_.Rewind(CellArena::Mark{});
      }
      values.push_back(Finish(call, a));
    }
    if (having_) {
      Cell c;
      JET_RETURN_IF_ERROR(having_->Evaluate(first, width_, values.data(), &scratch_, &c));
      scratch_.Rewind(CellArena::Mark{});
      if (!IsTrue(c)) return Status::Ok();
    }
    return Emit(first, values.data(), outputs, keys);
  }

  // ---- DISTINCT, ORDER BY, TOP -----------------------------------------------

  std::vector<std::size_t> Arrange(const SelectStatement& s, const std::vector<Cell>& outputs,
                                   const std::vector<Cell>& keys) {
    const std::size_t width = outputs_.size(), key_width = keys_.size();
    const std::size_t count = width == 0 ? 0 : outputs.size() / width;
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    if (s.distinct) {
      const auto compare = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < width; ++k) {
          const int c = CompareForOrder(outputs[a * width + k], outputs[b * width + k]);
          if (c != 0) return c;
        }
        return 0;
      };
      std::vector<std::size_t> sorted = order;
      std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
      std::vector<bool> duplicate(count);
      for (std::size_t i = 1; i < sorted.size(); ++i)
        if (compare(sorted[i - 1], sorted[i]) == 0) duplicate[sorted[i]] = true;
      order.clear();
      for (std::size_t i = 0; i < count; ++i)
        if (!duplicate[i]) order.push_back(i);
      // Jet's DISTINCT gives its rows in order of their values.
      if (keys_.empty()) std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
          return compare(a, b) < 0;
        });
    }
    const auto compare_keys = [&](std::size_t a, std::size_t b) {
      for (std::size_t k = 0; k < key_width; ++k) {
        const int c = CompareForOrder(keys[a * key_width + k], keys[b * key_width + k]);
        if (c != 0) return keys_[k].ascending ? c : -c;
      }
      return 0;
    };
    if (key_width > 0)
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare_keys(a, b) < 0; });
    if (s.top >= 0) {
      std::size_t keep = static_cast<std::size_t>(s.top);
      if (s.top_percent) keep = static_cast<std::size_t>(std::ceil(order.size() * static_cast<double>(s.top) / 100.0));
      if (keep < order.size()) {
        // Rows tied with the last one kept come too.
        std::size_t end = keep;
        if (keep > 0 && key_width > 0)
          while (end < order.size() && compare_keys(order[keep - 1], order[end]) == 0) ++end;
        order.resize(end);
      }
    }
    return order;
  }

  void Fill(const std::vector<std::size_t>& order, const std::vector<Cell>& outputs, Result* result) {
    const std::size_t width = outputs_.size();
    result->is_query = true;
    result->columns.clear();
    for (const Output& out : outputs_) result->columns.push_back({out.name, out.type});
    result->cells.clear();
    result->cells.reserve(order.size() * width);
    for (std::size_t row : order)
      for (std::size_t k = 0; k < width; ++k)
        result->cells.push_back(CopyCell(outputs[row * width + k], options_.encoder, &result->arena));
    result->rows_affected = -1;
  }

  Database& db_;
  const QueryOptions& options_;
  Scope scope_;
  std::vector<Source> sources_;
  std::size_t width_ = 0;
  double now_ = 0;
  std::vector<Predicate> ons_;
  std::vector<EquiJoin> equi_;
  Predicate where_;
  std::vector<Output> outputs_;
  std::vector<AggregateCall> aggregates_;
  std::vector<std::unique_ptr<Expression>> group_by_;
  std::unique_ptr<Expression> having_;
  std::vector<SortKey> keys_;
  bool grouped_ = false;
  CellArena table_arena_;  // the tables' cells
  CellRows rows_;          // the FROM clause's rows after WHERE
  CellArena work_arena_;   // outputs, keys, aggregate values
  CellArena scratch_;      // values made while evaluating one row
};

}  // namespace

Status RunQuery(Database& db, SelectStatement statement, Result* result, const QueryOptions& options) {
  Query query(db, options);
  return query.Run(std::move(statement), result);
}

}  // namespace jet::sql
