#include "jet/sql/evaluator.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "jet/codec.h"
#include "jet/sql/collation.h"
#include "jet/sql/value_text.h"

namespace jet::sql {
namespace {

// What an operand holds, for the binder's checks.
enum class Kind { kNull, kLogical, kNumber, kText, kBinary, kGuid };

Kind KindOfColumn(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
    case ColumnType::kNumeric: return Kind::kNumber;
    case ColumnType::kText:
    case ColumnType::kMemo: return Kind::kText;
    case ColumnType::kGuid: return Kind::kGuid;
    case ColumnType::kBinary:
    case ColumnType::kOle: return Kind::kBinary;
  }
  return Kind::kBinary;
}

Kind KindOfValue(const Value& v) {
  switch (v.index()) {
    case 0: return Kind::kNull;
    case 6: return Kind::kText;
    case 7: return Kind::kBinary;
    case 8: return Kind::kGuid;
    default: return Kind::kNumber;  // bool, integer, double, Currency, DateTime, Decimal
  }
}

bool Numeric(Kind k) { return k == Kind::kNumber || k == Kind::kLogical; }

Status Mismatch(const Expr& e) {
  return Status::InvalidArgument("data type mismatch in criteria expression at position " +
                                 std::to_string(e.offset + 1));
}

long double DecimalNumber(const Decimal& d) {
  long double m = d.magnitude[2];
  m = m * 4294967296.0L + d.magnitude[1];
  m = m * 4294967296.0L + d.magnitude[0];
  for (int i = 0; i < d.scale; ++i) m /= 10;
  return d.negative ? -m : m;
}

bool IsNumber(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::kBoolean: case Cell::Kind::kInteger: case Cell::Kind::kDouble:
    case Cell::Kind::kCurrency: case Cell::Kind::kDateTime: case Cell::Kind::kDecimal: return true;
    default: return false;
  }
}

// REQUIRES: IsNumber(c).  Yes is -1 as in Jet.
long double NumberOf(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::kBoolean: return c.boolean ? -1 : 0;
    case Cell::Kind::kInteger: return c.integer;
    case Cell::Kind::kDouble: case Cell::Kind::kDateTime: return c.number;
    case Cell::Kind::kCurrency: return c.integer / 10000.0L;
    case Cell::Kind::kDecimal: return DecimalNumber(*c.decimal);
    default: return 0;
  }
}

template <typename T>
int ThreeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareBytes(const Cell& a, const Cell& b) {
  const int c = std::memcmp(a.bytes, b.bytes, std::min(a.size, b.size));
  if (c != 0) return c < 0 ? -1 : 1;
  return ThreeWay(a.size, b.size);
}

// REQUIRES: both non-NULL.
int CompareNonNull(const Cell& a, const Cell& b) {
  if (IsNumber(a) && IsNumber(b)) {
    if (a.kind == b.kind && (a.kind == Cell::Kind::kInteger || a.kind == Cell::Kind::kCurrency))
      return ThreeWay(a.integer, b.integer);
    return ThreeWay(NumberOf(a), NumberOf(b));
  }
  if (a.kind == Cell::Kind::kText && b.kind == Cell::Kind::kText)
    return CompareTextIgnoringCase(a.text_view(), b.text_view());
  if (a.kind == b.kind && (a.kind == Cell::Kind::kBytes || a.kind == Cell::Kind::kGuid)) return CompareBytes(a, b);
  // Different kinds the binder let through: by kind, as values order by type.
  return ThreeWay(static_cast<int>(a.kind), static_cast<int>(b.kind));
}

// NULL stays NULL; otherwise true when non-zero.
Cell Truth(const Cell& c) {
  if (c.is_null()) return c;
  return Cell::Boolean(NumberOf(c) != 0);
}

}  // namespace

struct Predicate::Bound {
  const TableDef& table;
  Predicate* predicate;

  // Binds `e` and appends its node (after its operands' nodes).
  Status Bind(Expr& e, Kind* kind, int* node) {
    Node n;
    n.kind = e.kind;
    n.op = e.op;
    n.negated = e.negated;
    JET_RETURN_IF_ERROR(BindOperands(e, kind, &n));
    if (e.kind == ExprKind::kLiteral) n.literal = CellOf(e.value, &predicate->literals_);
    predicate->nodes_.push_back(n);
    *node = static_cast<int>(predicate->nodes_.size()) - 1;
    return Status::Ok();
  }

  Status Operand(Expr* e, Kind* kind, int* node) {
    if (!e) return Status::Ok();
    return Bind(*e, kind, node);
  }

  Status BindOperands(Expr& e, Kind* kind, Node* n) {
    switch (e.kind) {
      case ExprKind::kLiteral:
        *kind = KindOfValue(e.value);
        return Status::Ok();
      case ExprKind::kColumn: {
        e.column_position = table.FindColumn(e.column);
        if (e.column_position < 0)
          return Status::NotFound("no column '" + e.column + "' in table '" + table.name + "'");
        n->column = e.column_position;
        n->column_type = table.columns[e.column_position].type;
        *kind = KindOfColumn(n->column_type);
        return Status::Ok();
      }
      case ExprKind::kNot:
      case ExprKind::kAnd:
      case ExprKind::kOr: {
        Kind left = Kind::kNull, right = Kind::kNull;
        JET_RETURN_IF_ERROR(Operand(e.left.get(), &left, &n->left));
        JET_RETURN_IF_ERROR(Operand(e.right.get(), &right, &n->right));
        if (left != Kind::kNull && !Numeric(left)) return Mismatch(*e.left);
        if (right != Kind::kNull && !Numeric(right)) return Mismatch(*e.right);
        *kind = Kind::kLogical;
        return Status::Ok();
      }
      case ExprKind::kCompare: return BindCompare(e, kind, n);
      case ExprKind::kLike: return BindLike(e, kind, n);
      case ExprKind::kIsNull: {
        Kind ignored;
        JET_RETURN_IF_ERROR(Bind(*e.left, &ignored, &n->left));
        *kind = Kind::kLogical;
        return Status::Ok();
      }
    }
    return Status::NotSupported("unknown expression");
  }

  // A text literal met by a date or Replication ID column is read as one.
  Status ConvertTextLiteral(Expr& literal, const Expr& column) {
    if (literal.kind != ExprKind::kLiteral || column.kind != ExprKind::kColumn || column.column_position < 0)
      return Status::Ok();
    const std::string* text = std::get_if<std::string>(&literal.value);
    if (!text) return Status::Ok();
    const ColumnType type = table.columns[column.column_position].type;
    if (type == ColumnType::kDateTime) {
      DateTime date;
      if (!ParseDateTimeText(*text, &date)) return Mismatch(literal);
      literal.value = date;
    } else if (type == ColumnType::kGuid) {
      Guid guid;
      if (!ParseGuidText(*text, &guid)) return Mismatch(literal);
      literal.value = guid;
    }
    return Status::Ok();
  }

  Status BindCompare(Expr& e, Kind* kind, Node* n) {
    // Columns first, so that a literal beside one takes its type before it
    // becomes a cell.
    ResolveColumn(*e.left);
    ResolveColumn(*e.right);
    Kind left, right;
    JET_RETURN_IF_ERROR(ConvertTextLiteral(*e.left, *e.right));
    JET_RETURN_IF_ERROR(ConvertTextLiteral(*e.right, *e.left));
    JET_RETURN_IF_ERROR(Bind(*e.left, &left, &n->left));
    JET_RETURN_IF_ERROR(Bind(*e.right, &right, &n->right));
    const bool comparable = left == Kind::kNull || right == Kind::kNull ||
                            (Numeric(left) && Numeric(right)) || left == right;
    if (!comparable) return Mismatch(e);
    *kind = Kind::kLogical;
    return Status::Ok();
  }

  void ResolveColumn(Expr& e) {
    if (e.kind == ExprKind::kColumn) e.column_position = table.FindColumn(e.column);
  }

  Status BindLike(Expr& e, Kind* kind, Node* n) {
    Kind left, right;
    JET_RETURN_IF_ERROR(Bind(*e.left, &left, &n->left));
    JET_RETURN_IF_ERROR(Bind(*e.right, &right, &n->right));
    if (left == Kind::kBinary || (right != Kind::kText && right != Kind::kNull)) return Mismatch(e);
    if (e.right->kind == ExprKind::kLiteral && right == Kind::kText) {
      auto pattern = std::make_unique<LikePattern>();
      JET_RETURN_IF_ERROR(LikePattern::Compile(std::get<std::string>(e.right->value), pattern.get()));
      n->pattern = pattern.get();
      predicate->patterns_.push_back(std::move(pattern));
    }
    *kind = Kind::kLogical;
    return Status::Ok();
  }
};

Status Predicate::Bind(ExprPtr where, const TableDef& table, Predicate* predicate) {
  predicate->where_.reset();
  predicate->nodes_.clear();
  predicate->patterns_.clear();
  predicate->literals_ = CellArena();
  if (!where) return Status::Ok();
  Bound binder{table, predicate};
  Kind kind;
  int root;
  JET_RETURN_IF_ERROR(binder.Bind(*where, &kind, &root));
  if (kind != Kind::kNull && !Numeric(kind)) return Mismatch(*where);
  predicate->where_ = std::move(where);
  return Status::Ok();
}

void Predicate::CollectColumns(std::vector<int>* positions) const {
  for (const Node& n : nodes_) {
    if (n.kind == ExprKind::kColumn) positions->push_back(n.column);
  }
}

Status Predicate::Matches(const std::vector<Cell>& row, bool* matches) const {
  if (nodes_.empty()) {
    *matches = true;
    return Status::Ok();
  }
  Cell result;
  JET_RETURN_IF_ERROR(Evaluate(nodes_.back(), row, &result));
  result = Truth(result);
  *matches = !result.is_null() && result.boolean;
  return Status::Ok();
}

Status Predicate::Matches(const Row& row, bool* matches) const {
  CellArena arena;
  std::vector<Cell> cells;
  cells.reserve(row.size());
  for (const Value& v : row) cells.push_back(CellOf(v, &arena));
  return Matches(cells, matches);
}

Status Predicate::Evaluate(const Node& e, const std::vector<Cell>& row, Cell* out) const {
  switch (e.kind) {
    case ExprKind::kLiteral:
      *out = e.literal;
      return Status::Ok();
    case ExprKind::kColumn:
      if (e.column < 0 || static_cast<std::size_t>(e.column) >= row.size())
        return Status::Corruption("row shorter than its table definition");
      *out = row[e.column];
      return Status::Ok();
    case ExprKind::kNot: {
      Cell v;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], row, &v));
      v = Truth(v);
      *out = v.is_null() ? v : Cell::Boolean(!v.boolean);
      return Status::Ok();
    }
    case ExprKind::kAnd:
    case ExprKind::kOr: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], row, &l));
      l = Truth(l);
      const bool deciding = e.kind == ExprKind::kOr;  // TRUE decides OR, FALSE decides AND
      if (!l.is_null() && l.boolean == deciding) {
        *out = l;
        return Status::Ok();
      }
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], row, &r));
      r = Truth(r);
      if (!r.is_null() && r.boolean == deciding) *out = r;
      else if (l.is_null() || r.is_null()) *out = Cell();
      else *out = Cell::Boolean(!deciding);
      return Status::Ok();
    }
    case ExprKind::kCompare: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], row, &l));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], row, &r));
      if (l.is_null() || r.is_null()) {
        *out = Cell();
        return Status::Ok();
      }
      const int c = CompareNonNull(l, r);
      bool result = false;
      switch (e.op) {
        case CompareOp::kEqual: result = c == 0; break;
        case CompareOp::kNotEqual: result = c != 0; break;
        case CompareOp::kLess: result = c < 0; break;
        case CompareOp::kLessEqual: result = c <= 0; break;
        case CompareOp::kGreater: result = c > 0; break;
        case CompareOp::kGreaterEqual: result = c >= 0; break;
      }
      *out = Cell::Boolean(result);
      return Status::Ok();
    }
    case ExprKind::kLike: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], row, &l));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], row, &r));
      if (l.is_null() || r.is_null()) {
        *out = Cell();
        return Status::Ok();
      }
      bool matched;
      JET_RETURN_IF_ERROR(MatchLike(e, l, r, &matched));
      *out = Cell::Boolean(matched != e.negated);
      return Status::Ok();
    }
    case ExprKind::kIsNull: {
      Cell v;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], row, &v));
      *out = Cell::Boolean(v.is_null() != e.negated);
      return Status::Ok();
    }
  }
  return Status::NotSupported("unknown expression");
}

// A number or date is matched in the form it is shown in.
Status Predicate::MatchLike(const Node& e, const Cell& text, const Cell& pattern, bool* matched) const {
  const ColumnType type = nodes_[e.left].kind == ExprKind::kColumn ? nodes_[e.left].column_type : ColumnType::kDouble;
  std::u16string shown;
  std::u16string_view units;
  if (text.kind == Cell::Kind::kText) {
    units = text.text_view();
  } else {
    shown = Utf16FromUtf8(FormatValue(ToValue(text), type));
    units = shown;
  }
  if (e.pattern) {
    *matched = e.pattern->Matches(units);
    return Status::Ok();
  }
  LikePattern compiled;
  JET_RETURN_IF_ERROR(LikePattern::Compile(FormatValue(ToValue(pattern)), &compiled));
  *matched = compiled.Matches(units);
  return Status::Ok();
}

int CompareForOrder(const Cell& a, const Cell& b) {
  if (a.is_null() || b.is_null()) return ThreeWay(!a.is_null(), !b.is_null());
  return CompareNonNull(a, b);
}

}  // namespace jet::sql
