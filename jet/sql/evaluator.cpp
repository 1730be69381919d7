#include "jet/sql/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "jet/format/codec.h"
#include "jet/sql/collation.h"
#include "jet/sql/value_text.h"

namespace jet::sql {
namespace {

// What an operand holds, for the binder's checks.  kAny: known only per row
// (IIf, Nz of different kinds).
enum class Kind { kNull, kLogical, kNumber, kText, kBinary, kGuid, kAny };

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

ColumnType TypeOfValue(const Value& v) {
  switch (v.index()) {
    case 1: return ColumnType::kBoolean;
    case 2: return ColumnType::kLong;
    case 4: return ColumnType::kCurrency;
    case 5: return ColumnType::kDateTime;
    case 6: return ColumnType::kText;
    case 7: return ColumnType::kBinary;
    case 8: return ColumnType::kGuid;
    case 9: return ColumnType::kNumeric;
    default: return ColumnType::kDouble;
  }
}

bool Numeric(Kind k) { return k == Kind::kNumber || k == Kind::kLogical || k == Kind::kAny; }
bool Comparable(Kind a, Kind b) {
  return a == Kind::kNull || b == Kind::kNull || a == Kind::kAny || b == Kind::kAny || (Numeric(a) && Numeric(b)) ||
         a == b;
}

std::string Where(std::size_t offset) { return " at position " + std::to_string(offset + 1); }

Status Mismatch(const Expr& e) {
  return Status::InvalidArgument("data type mismatch in criteria expression" + Where(e.offset));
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
  if (a.kind == Cell::Kind::kText && b.kind == Cell::Kind::kText) return CompareText(a.text_view(), b.text_view());
  if (a.kind == b.kind && (a.kind == Cell::Kind::kBytes || a.kind == Cell::Kind::kGuid)) return CompareBytes(a, b);
  // Different kinds the binder let through: by kind, as values order by type.
  return ThreeWay(static_cast<int>(a.kind), static_cast<int>(b.kind));
}

// NULL stays NULL; otherwise true when non-zero.
Cell Truth(const Cell& c) {
  if (c.is_null()) return c;
  if (c.kind == Cell::Kind::kBoolean) return c;
  if (!IsNumber(c)) return Cell::Boolean(false);
  return Cell::Boolean(NumberOf(c) != 0);
}

Cell TextCell(const std::u16string& units, CellArena* arena) {
  char16_t* copy = arena->AllocateUnits(units.size());
  std::copy(units.begin(), units.end(), copy);
  return Cell::TextOf(copy, units.size());
}

std::u16string UnitsOf(const Cell& c) {
  if (c.kind == Cell::Kind::kText) return std::u16string(c.text_view());
  return Utf16FromUtf8(TextOfValue(ToValue(c)));
}

// A number as arithmetic sees it.
struct Number {
  enum class Type { kInteger, kCurrency, kDouble, kDate } type = Type::kInteger;
  std::int64_t integer = 0;  // kInteger; kCurrency: scaled by 10,000
  double value = 0;          // every type
};

Status NumberOfCell(const Cell& c, std::size_t offset, Number* n) {
  switch (c.kind) {
    case Cell::Kind::kBoolean: n->type = Number::Type::kInteger; n->integer = c.boolean ? -1 : 0; break;
    case Cell::Kind::kInteger: n->type = Number::Type::kInteger; n->integer = c.integer; break;
    case Cell::Kind::kCurrency: n->type = Number::Type::kCurrency; n->integer = c.integer; break;
    case Cell::Kind::kDateTime: n->type = Number::Type::kDate; n->value = c.number; return Status::Ok();
    case Cell::Kind::kDouble: n->type = Number::Type::kDouble; n->value = c.number; return Status::Ok();
    case Cell::Kind::kDecimal:
      n->type = Number::Type::kDouble;
      n->value = static_cast<double>(DecimalNumber(*c.decimal));
      return Status::Ok();
    case Cell::Kind::kText:
      n->type = Number::Type::kDouble;
      if (!NumberFromText(Utf8FromUtf16(c.text_view()), &n->value))
        return Status::InvalidArgument("data type mismatch: a text that is no number in arithmetic" + Where(offset));
      return Status::Ok();
    default:
      return Status::InvalidArgument("data type mismatch in arithmetic" + Where(offset));
  }
  n->value = n->type == Number::Type::kCurrency ? n->integer / 10000.0 : static_cast<double>(n->integer);
  return Status::Ok();
}

// A whole-number result: Long while it fits, Double beyond.
Cell Whole(std::int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Cell::Integer(v);
  return Cell::Double(static_cast<double>(v));
}

Status CurrencyResult(long double v, std::size_t offset, Cell* out) {
  const long double scaled = std::nearbyint(v * 10000.0L);
  if (!(std::fabs(scaled) < 9.2e18L)) return Status::InvalidArgument("overflow" + Where(offset));
  *out = Cell::CurrencyOf(static_cast<std::int64_t>(scaled));
  return Status::Ok();
}

Status DoubleResult(double v, std::size_t offset, Cell* out) {
  if (!std::isfinite(v)) return Status::InvalidArgument("overflow" + Where(offset));
  *out = Cell::Double(v);
  return Status::Ok();
}

Status Arithmetic(ArithmeticOp op, const Number& a, const Number& b, std::size_t offset, Cell* out) {
  using T = Number::Type;
  const bool integers = a.type == T::kInteger && b.type == T::kInteger;
  const bool dates = a.type == T::kDate || b.type == T::kDate;
  const bool doubles = a.type == T::kDouble || b.type == T::kDouble;
  switch (op) {
    case ArithmeticOp::kAdd:
    case ArithmeticOp::kSubtract: {
      const bool add = op == ArithmeticOp::kAdd;
      if (integers) {
        *out = Whole(add ? a.integer + b.integer : a.integer - b.integer);
        return Status::Ok();
      }
      const double r = add ? a.value + b.value : a.value - b.value;
      if (dates) {
        if (!add && a.type == T::kDate && b.type == T::kDate) return DoubleResult(r, offset, out);
        if (!std::isfinite(r)) return Status::InvalidArgument("overflow" + Where(offset));
        *out = Cell::DateTimeOf(r);
        return Status::Ok();
      }
      if (doubles) return DoubleResult(r, offset, out);
      return CurrencyResult(add ? (long double)a.value + b.value : (long double)a.value - b.value, offset, out);
    }
    case ArithmeticOp::kMultiply:
      if (integers) {
        *out = Whole(a.integer * b.integer);  // Long operands: fits 64 bits
        if (std::llabs(a.integer) > INT32_MAX || std::llabs(b.integer) > INT32_MAX)
          return DoubleResult(a.value * b.value, offset, out);
        return Status::Ok();
      }
      if (doubles || dates) return DoubleResult(a.value * b.value, offset, out);
      return CurrencyResult(static_cast<long double>(a.value) * b.value, offset, out);
    case ArithmeticOp::kDivide:
      if (b.value == 0) {
        if (a.value == 0) return Status::InvalidArgument("overflow: 0 divided by 0" + Where(offset));
        return Status::InvalidArgument("division by zero" + Where(offset));
      }
      return DoubleResult(a.value / b.value, offset, out);
    case ArithmeticOp::kIntegerDivide:
    case ArithmeticOp::kModulo: {
      const double x = std::nearbyint(a.value), y = std::nearbyint(b.value);
      if (!(std::fabs(x) < 9.2e18) || !(std::fabs(y) < 9.2e18)) return Status::InvalidArgument("overflow" + Where(offset));
      if (y == 0) return Status::InvalidArgument("division by zero" + Where(offset));
      const auto xi = static_cast<std::int64_t>(x), yi = static_cast<std::int64_t>(y);
      const std::int64_t r = op == ArithmeticOp::kIntegerDivide ? xi / yi : xi % yi;
      if (r < INT32_MIN || r > INT32_MAX) return Status::InvalidArgument("overflow" + Where(offset));
      *out = Cell::Integer(r);
      return Status::Ok();
    }
    case ArithmeticOp::kPower: {
      const double r = std::pow(a.value, b.value);
      if (std::isnan(r)) return Status::InvalidArgument("invalid procedure call or argument" + Where(offset));
      return DoubleResult(r, offset, out);
    }
  }
  return Status::NotSupported("unknown operator");
}

bool IsInteger(ColumnType t) {
  return t == ColumnType::kBoolean || t == ColumnType::kByte || t == ColumnType::kInteger || t == ColumnType::kLong;
}
bool IsText(ColumnType t) { return t == ColumnType::kText || t == ColumnType::kMemo; }

ColumnType ArithmeticType(ArithmeticOp op, ColumnType a, ColumnType b) {
  if (op == ArithmeticOp::kDivide || op == ArithmeticOp::kPower) return ColumnType::kDouble;
  if (op == ArithmeticOp::kIntegerDivide || op == ArithmeticOp::kModulo) return ColumnType::kLong;
  if (op == ArithmeticOp::kAdd && IsText(a) && IsText(b)) return a == ColumnType::kMemo ? a : b;
  if (a == ColumnType::kDateTime || b == ColumnType::kDateTime) {
    if (op == ArithmeticOp::kMultiply) return ColumnType::kDouble;
    if (op == ArithmeticOp::kSubtract && a == b) return ColumnType::kDouble;
    return ColumnType::kDateTime;
  }
  if (IsInteger(a) && IsInteger(b)) return ColumnType::kLong;
  if ((a == ColumnType::kCurrency || IsInteger(a)) && (b == ColumnType::kCurrency || IsInteger(b)))
    return ColumnType::kCurrency;
  return ColumnType::kDouble;
}

const char* AggregateName(AggregateFunction f) {
  switch (f) {
    case AggregateFunction::kCount: return "Count";
    case AggregateFunction::kSum: return "Sum";
    case AggregateFunction::kAvg: return "Avg";
    case AggregateFunction::kMin: return "Min";
    case AggregateFunction::kMax: return "Max";
    case AggregateFunction::kStDev: return "StDev";
    case AggregateFunction::kStDevP: return "StDevP";
    case AggregateFunction::kVar: return "Var";
    case AggregateFunction::kVarP: return "VarP";
  }
  return "";
}

bool FindAggregate(const std::string& name, AggregateFunction* f) {
  for (AggregateFunction candidate :
       {AggregateFunction::kCount, AggregateFunction::kSum, AggregateFunction::kAvg, AggregateFunction::kMin,
        AggregateFunction::kMax, AggregateFunction::kStDev, AggregateFunction::kStDevP, AggregateFunction::kVar,
        AggregateFunction::kVarP})
    if (EqualsIgnoreCase(name, AggregateName(candidate))) {
      *f = candidate;
      return true;
    }
  return false;
}

}  // namespace

std::size_t Scope::width() const {
  std::size_t width = 0;
  for (const ScopeTable& t : tables) width = std::max(width, t.offset + t.table->columns.size());
  return width;
}

bool IsTrue(const Cell& c) {
  const Cell t = Truth(c);
  return !t.is_null() && t.boolean;
}

struct Expression::Binder {
  const Scope& scope;
  const BindOptions& options;
  Expression* expression;

  // Finds a column by its (optionally qualified) name.
  Status Resolve(const Expr& e, int* position, ColumnType* type) const {
    int found = -1;
    for (const ScopeTable& t : scope.tables) {
      if (!e.table.empty() && !EqualsIgnoreCase(e.table, t.name)) continue;
      const int at = t.table->FindColumn(e.column);
      if (at < 0) continue;
      if (found >= 0)
        return Status::InvalidArgument("the name '" + e.column +
                                       "' could refer to more than one table listed in the FROM clause" +
                                       Where(e.offset));
      found = static_cast<int>(t.offset) + at;
      *type = t.table->columns[at].type;
    }
    if (found >= 0) {
      *position = found;
      return Status::Ok();
    }
    if (!e.table.empty()) {
      bool known = false;
      for (const ScopeTable& t : scope.tables) known = known || EqualsIgnoreCase(e.table, t.name);
      if (!known) return Status::NotFound("no table or alias '" + e.table + "' in the FROM clause" + Where(e.offset));
      return Status::NotFound("no column '" + e.column + "' in table '" + e.table + "'" + Where(e.offset));
    }
    if (scope.tables.size() == 1)
      return Status::NotFound("no column '" + e.column + "' in table '" + scope.tables[0].table->name + "'" +
                              Where(e.offset));
    return Status::NotFound("no column '" + e.column + "' in the tables of the FROM clause" + Where(e.offset));
  }

  // Binds `e` and appends its node (after its operands' nodes).
  Status Bind(Expr& e, Kind* kind, ColumnType* type, int* node) {
    Node n;
    n.kind = e.kind;
    n.op = e.op;
    n.arithmetic = e.arithmetic;
    n.negated = e.negated;
    n.offset = e.offset;
    JET_RETURN_IF_ERROR(BindOperands(e, kind, type, &n));
    if (e.kind == ExprKind::kLiteral) n.literal = CellOf(e.value, expression->literals_.get());
    expression->nodes_.push_back(std::move(n));
    *node = static_cast<int>(expression->nodes_.size()) - 1;
    return Status::Ok();
  }

  Status Operand(Expr* e, Kind* kind, int* node) {
    if (!e) return Status::Ok();
    ColumnType ignored;
    return Bind(*e, kind, &ignored, node);
  }

  Status BindOperands(Expr& e, Kind* kind, ColumnType* type, Node* n) {
    *type = ColumnType::kBoolean;
    switch (e.kind) {
      case ExprKind::kLiteral:
        *kind = KindOfValue(e.value);
        *type = TypeOfValue(e.value);
        return Status::Ok();
      case ExprKind::kColumn: {
        JET_RETURN_IF_ERROR(Resolve(e, &e.column_position, type));
        n->column = e.column_position;
        n->column_type = *type;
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
        JET_RETURN_IF_ERROR(Operand(e.left.get(), &ignored, &n->left));
        *kind = Kind::kLogical;
        return Status::Ok();
      }
      case ExprKind::kNegate:
      case ExprKind::kArithmetic: return BindArithmetic(e, kind, type, n);
      case ExprKind::kConcat: {
        Kind left, right;
        ColumnType left_type, right_type;
        JET_RETURN_IF_ERROR(Bind(*e.left, &left, &left_type, &n->left));
        JET_RETURN_IF_ERROR(Bind(*e.right, &right, &right_type, &n->right));
        if (left == Kind::kBinary || right == Kind::kBinary) return Mismatch(e);
        *kind = Kind::kText;
        *type = left_type == ColumnType::kMemo || right_type == ColumnType::kMemo ? ColumnType::kMemo : ColumnType::kText;
        return Status::Ok();
      }
      case ExprKind::kBetween:
      case ExprKind::kIn: return BindList(e, kind, n);
      case ExprKind::kCall: return BindCall(e, kind, type, n);
      case ExprKind::kAggregate: return BindAggregate(e, kind, type, n);
    }
    return Status::NotSupported("unknown expression");
  }

  Status BindArithmetic(Expr& e, Kind* kind, ColumnType* type, Node* n) {
    Kind left = Kind::kNull, right = Kind::kNull;
    ColumnType left_type = ColumnType::kLong, right_type = ColumnType::kLong;
    JET_RETURN_IF_ERROR(Bind(*e.left, &left, &left_type, &n->left));
    if (e.right) JET_RETURN_IF_ERROR(Bind(*e.right, &right, &right_type, &n->right));
    for (Kind k : {left, right})
      if (k == Kind::kBinary || k == Kind::kGuid) return Mismatch(e);
    if (e.kind == ExprKind::kNegate) {
      *type = IsInteger(left_type) ? ColumnType::kLong : IsText(left_type) ? ColumnType::kDouble : left_type;
    } else {
      *type = ArithmeticType(e.arithmetic, left_type, right_type);
    }
    *kind = IsText(*type) ? Kind::kText : Kind::kNumber;
    if (left == Kind::kNull || right == Kind::kNull) *kind = Kind::kNull;
    return Status::Ok();
  }

  // The kind of a column or literal without binding it again.
  Kind PeekKind(const Expr& e, ColumnType* type) const {
    if (e.kind == ExprKind::kLiteral) return KindOfValue(e.value);
    int position;
    if (e.kind == ExprKind::kColumn && Resolve(e, &position, type).ok()) return KindOfColumn(*type);
    return Kind::kAny;
  }

  // A text literal met by a date or Replication ID column is read as one.
  Status ConvertTextLiteral(Expr& literal, const Expr& column) {
    if (literal.kind != ExprKind::kLiteral || column.kind != ExprKind::kColumn) return Status::Ok();
    const std::string* text = std::get_if<std::string>(&literal.value);
    if (!text) return Status::Ok();
    int position;
    ColumnType type;
    if (!Resolve(column, &position, &type).ok()) return Status::Ok();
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

  // Texts may be compared (the operands are texts, or known only per row):
  // the statement must check the text columns they read (collation.h).
  void ComparingTexts(const std::vector<Kind>& operands, const std::vector<int>& columns) {
    const bool text = std::any_of(operands.begin(), operands.end(),
                                  [](Kind k) { return k == Kind::kText || k == Kind::kAny; });
    if (!text) return;
    expression->compares_text_ = true;
    std::vector<int>& compared = expression->compared_columns_;
    for (int position : columns) {
      if (std::find(compared.begin(), compared.end(), position) == compared.end()) compared.push_back(position);
    }
  }

  // The columns of the nodes bound since `first`: those of the operands.
  std::vector<int> ColumnsSince(std::size_t first) const {
    std::vector<int> columns;
    for (std::size_t i = first; i < expression->nodes_.size(); ++i) {
      if (expression->nodes_[i].kind == ExprKind::kColumn) columns.push_back(expression->nodes_[i].column);
    }
    return columns;
  }

  Status BindCompare(Expr& e, Kind* kind, Node* n) {
    // A literal beside a column takes its type before it becomes a cell.
    JET_RETURN_IF_ERROR(ConvertTextLiteral(*e.left, *e.right));
    JET_RETURN_IF_ERROR(ConvertTextLiteral(*e.right, *e.left));
    const std::size_t first = expression->nodes_.size();
    Kind left, right;
    JET_RETURN_IF_ERROR(Operand(e.left.get(), &left, &n->left));
    JET_RETURN_IF_ERROR(Operand(e.right.get(), &right, &n->right));
    if (!Comparable(left, right)) return Mismatch(e);
    ComparingTexts({left, right}, ColumnsSince(first));
    *kind = Kind::kLogical;
    return Status::Ok();
  }

  Status BindList(Expr& e, Kind* kind, Node* n) {
    for (ExprPtr& item : e.args) {
      JET_RETURN_IF_ERROR(ConvertTextLiteral(*item, *e.left));
      JET_RETURN_IF_ERROR(ConvertTextLiteral(*e.left, *item));
    }
    const std::size_t first = expression->nodes_.size();
    Kind left;
    JET_RETURN_IF_ERROR(Operand(e.left.get(), &left, &n->left));
    std::vector<Kind> operands{left};
    for (ExprPtr& item : e.args) {
      Kind k;
      int node;
      JET_RETURN_IF_ERROR(Operand(item.get(), &k, &node));
      if (!Comparable(left, k)) return Mismatch(*item);
      n->args.push_back(node);
      operands.push_back(k);
    }
    ComparingTexts(operands, ColumnsSince(first));
    *kind = Kind::kLogical;
    return Status::Ok();
  }

  Status BindLike(Expr& e, Kind* kind, Node* n) {
    const std::size_t first = expression->nodes_.size();
    Kind left, right;
    JET_RETURN_IF_ERROR(Operand(e.left.get(), &left, &n->left));
    JET_RETURN_IF_ERROR(Operand(e.right.get(), &right, &n->right));
    if (left == Kind::kBinary || (right != Kind::kText && right != Kind::kNull && right != Kind::kAny))
      return Mismatch(e);
    // A number is matched as it is shown: a text too.
    if (left != Kind::kNull && right != Kind::kNull) ComparingTexts({Kind::kText}, ColumnsSince(first));
    if (e.right->kind == ExprKind::kLiteral && right == Kind::kText) {
      auto pattern = std::make_unique<LikePattern>();
      const std::string& text = std::get<std::string>(e.right->value);
      JET_RETURN_IF_ERROR(
          LikePattern::Compile(options.access_wildcards ? AccessPatternToAnsi(text) : text, pattern.get()));
      n->pattern = pattern.get();
      expression->patterns_.push_back(std::move(pattern));
    }
    *kind = Kind::kLogical;
    return Status::Ok();
  }

  Status BindCall(Expr& e, Kind* kind, ColumnType* type, Node* n) {
    FunctionInfo info;
    if (!FindFunction(e.name, &info))
      return Status::InvalidArgument("undefined function '" + e.name + "' in expression" + Where(e.offset));
    const int count = static_cast<int>(e.args.size());
    if (count < info.min_args || count > info.max_args)
      return Status::InvalidArgument("wrong number of arguments used with function '" + e.name + "'" +
                                     Where(e.offset));
    n->function = info.id;
    n->name = e.name;
    const std::size_t first = expression->nodes_.size();
    std::vector<ColumnType> types;
    std::vector<Kind> kinds;
    for (ExprPtr& arg : e.args) {
      Kind k;
      ColumnType t;
      int node;
      JET_RETURN_IF_ERROR(Bind(*arg, &k, &t, &node));
      n->args.push_back(node);
      types.push_back(t);
      kinds.push_back(k);
    }
    // InStr compares texts, unless told to compare them binary (0).
    const bool binary = info.id == FunctionId::kInStr && e.args.size() == 4 && e.args[3]->kind == ExprKind::kLiteral &&
                        std::holds_alternative<std::int64_t>(e.args[3]->value) &&
                        std::get<std::int64_t>(e.args[3]->value) == 0;
    if (info.id == FunctionId::kInStr && !binary) ComparingTexts({Kind::kText}, ColumnsSince(first));
    *type = FunctionResultType(info.id, types);
    *kind = KindOfColumn(*type);
    if (info.id == FunctionId::kIsNull) *kind = Kind::kLogical;
    if (info.id == FunctionId::kIIf || info.id == FunctionId::kNz) {
      const Kind a = kinds[info.id == FunctionId::kIIf ? 1 : 0];
      const Kind b = kinds.size() > (info.id == FunctionId::kIIf ? 2u : 1u) ? kinds.back() : Kind::kText;
      *kind = a == b ? a : a == Kind::kNull ? b : b == Kind::kNull ? a : Kind::kAny;
      if (info.id == FunctionId::kIIf && kinds[1] != kinds[2]) *type = types[1] == ColumnType::kBoolean ? types[2] : types[1];
      if (*kind == Kind::kNumber && IsText(*type)) *type = ColumnType::kDouble;
    }
    return Status::Ok();
  }

  Status BindAggregate(Expr& e, Kind* kind, ColumnType* type, Node* n) {
    AggregateFunction function;
    if (!FindAggregate(e.name, &function)) return Status::NotSupported("unknown aggregate " + e.name);
    if (!options.aggregates)
      return Status::InvalidArgument("cannot have aggregate function " + e.name + " here" + Where(e.offset));
    if (e.args.size() > 1 || (e.args.empty() && function != AggregateFunction::kCount))
      return Status::InvalidArgument("wrong number of arguments used with function '" + e.name + "'" +
                                     Where(e.offset));
    AggregateCall call;
    call.function = function;
    call.offset = e.offset;
    ColumnType argument_type = ColumnType::kLong;
    Kind argument_kind = Kind::kNumber;
    if (!e.args.empty()) {
      auto argument = std::make_shared<Expression>();
      BindOptions inner = options;
      inner.aggregates = nullptr;  // no aggregate inside an aggregate
      JET_RETURN_IF_ERROR(Expression::Bind(std::move(e.args[0]), scope, inner, argument.get()));
      argument_type = argument->type();
      argument_kind = KindOfColumn(argument_type);
      if (function == AggregateFunction::kMin || function == AggregateFunction::kMax) {
        std::vector<int> columns;
        argument->CollectColumns(&columns);
        ComparingTexts({argument_kind}, columns);
      }
      if (argument->compares_text()) ComparingTexts({Kind::kText}, argument->compared_columns());
      call.argument = std::move(argument);
    }
    const bool summing = function != AggregateFunction::kCount && function != AggregateFunction::kMin &&
                         function != AggregateFunction::kMax;
    if (summing && (argument_kind == Kind::kText || argument_kind == Kind::kBinary || argument_kind == Kind::kGuid))
      return Status::InvalidArgument("data type mismatch: " + e.name + " of a value that is no number" +
                                     Where(e.offset));
    if (summing && argument_type == ColumnType::kNumeric)
      return Status::NotSupported(e.name + " of a Decimal column is not supported" + Where(e.offset));
    if ((function == AggregateFunction::kMin || function == AggregateFunction::kMax) &&
        argument_kind == Kind::kBinary)
      return Status::InvalidArgument("data type mismatch: " + e.name + " of a binary value" + Where(e.offset));
    switch (function) {
      case AggregateFunction::kCount: call.type = ColumnType::kLong; break;
      case AggregateFunction::kAvg:
      case AggregateFunction::kStDev:
      case AggregateFunction::kStDevP:
      case AggregateFunction::kVar:
      case AggregateFunction::kVarP: call.type = ColumnType::kDouble; break;
      case AggregateFunction::kSum:
        call.type = IsInteger(argument_type)                      ? ColumnType::kLong
                    : argument_type == ColumnType::kCurrency      ? ColumnType::kCurrency
                    : argument_type == ColumnType::kDateTime      ? ColumnType::kDateTime
                                                                  : ColumnType::kDouble;
        break;
      default: call.type = argument_type; break;
    }
    *type = call.type;
    *kind = function == AggregateFunction::kMin || function == AggregateFunction::kMax ? argument_kind : Kind::kNumber;
    n->aggregate = static_cast<int>(options.aggregates->size());
    options.aggregates->push_back(std::move(call));
    return Status::Ok();
  }
};

Status Expression::Bind(ExprPtr expr, const Scope& scope, const BindOptions& options, Expression* out) {
  out->expr_.reset();
  out->nodes_.clear();
  out->patterns_.clear();
  out->compares_text_ = false;
  out->compared_columns_.clear();
  out->literals_ = std::make_unique<CellArena>();
  out->now_ = options.now ? *options.now : LocalNow();
  out->access_wildcards_ = options.access_wildcards;
  BindOptions fixed = options;
  fixed.now = out->now_;  // one time for the whole statement, aggregates too
  Binder binder{scope, fixed, out};
  Kind kind;
  int root;
  JET_RETURN_IF_ERROR(binder.Bind(*expr, &kind, &out->type_, &root));
  out->logical_ = kind == Kind::kNull || Numeric(kind);
  if (kind == Kind::kLogical) out->type_ = ColumnType::kBoolean;
  if (kind == Kind::kNull) out->type_ = ColumnType::kText;
  out->expr_ = std::move(expr);
  return Status::Ok();
}

void Expression::CollectColumns(std::vector<int>* positions) const {
  for (const Node& n : nodes_) {
    if (n.kind == ExprKind::kColumn) positions->push_back(n.column);
  }
}

Status Expression::Evaluate(const Cell* row, std::size_t row_size, const Cell* aggregates, CellArena* arena,
                            Cell* out) const {
  if (nodes_.empty()) {
    *out = Cell();
    return Status::Ok();
  }
  return Evaluate(nodes_.back(), Context{row, row_size, aggregates, arena}, out);
}

Status Expression::Evaluate(const Row& row, Value* out) const {
  CellArena arena;
  std::vector<Cell> cells;
  cells.reserve(row.size());
  for (const Value& v : row) cells.push_back(CellOf(v, &arena));
  Cell result;
  JET_RETURN_IF_ERROR(Evaluate(cells.data(), cells.size(), nullptr, &arena, &result));
  *out = ToValue(result);
  return Status::Ok();
}

Status Expression::Evaluate(const Node& e, const Context& context, Cell* out) const {
  switch (e.kind) {
    case ExprKind::kLiteral:
      *out = e.literal;
      return Status::Ok();
    case ExprKind::kColumn:
      if (e.column < 0 || static_cast<std::size_t>(e.column) >= context.row_size)
        return Status::Corruption("row shorter than its table definition");
      *out = context.row[e.column];
      return Status::Ok();
    case ExprKind::kNot: {
      Cell v;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &v));
      v = Truth(v);
      *out = v.is_null() ? v : Cell::Boolean(!v.boolean);
      return Status::Ok();
    }
    case ExprKind::kAnd:
    case ExprKind::kOr: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &l));
      l = Truth(l);
      const bool deciding = e.kind == ExprKind::kOr;  // TRUE decides OR, FALSE decides AND
      if (!l.is_null() && l.boolean == deciding) {
        *out = l;
        return Status::Ok();
      }
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], context, &r));
      r = Truth(r);
      if (!r.is_null() && r.boolean == deciding) *out = r;
      else if (l.is_null() || r.is_null()) *out = Cell();
      else *out = Cell::Boolean(!deciding);
      return Status::Ok();
    }
    case ExprKind::kCompare: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &l));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], context, &r));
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
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &l));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], context, &r));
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
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &v));
      *out = Cell::Boolean(v.is_null() != e.negated);
      return Status::Ok();
    }
    case ExprKind::kNegate: {
      Cell v;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &v));
      if (v.is_null()) {
        *out = v;
        return Status::Ok();
      }
      Number n;
      JET_RETURN_IF_ERROR(NumberOfCell(v, e.offset, &n));
      Number zero;
      if (n.type == Number::Type::kDate) {
        *out = Cell::DateTimeOf(-n.value);
        return Status::Ok();
      }
      return Arithmetic(ArithmeticOp::kSubtract, zero, n, e.offset, out);
    }
    case ExprKind::kArithmetic: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &l));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], context, &r));
      if (l.is_null() || r.is_null()) {
        *out = Cell();
        return Status::Ok();
      }
      if (e.arithmetic == ArithmeticOp::kAdd && l.kind == Cell::Kind::kText && r.kind == Cell::Kind::kText) {
        *out = TextCell(UnitsOf(l) + UnitsOf(r), context.arena);  // '1' + '2' is '12'
        return Status::Ok();
      }
      Number a, b;
      JET_RETURN_IF_ERROR(NumberOfCell(l, nodes_[e.left].offset, &a));
      JET_RETURN_IF_ERROR(NumberOfCell(r, nodes_[e.right].offset, &b));
      return Arithmetic(e.arithmetic, a, b, e.offset, out);
    }
    case ExprKind::kConcat: {
      Cell l, r;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &l));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.right], context, &r));
      if (l.is_null() && r.is_null()) {
        *out = Cell();
        return Status::Ok();
      }
      std::u16string text = l.is_null() ? std::u16string() : UnitsOf(l);
      if (!r.is_null()) text += UnitsOf(r);
      *out = TextCell(text, context.arena);
      return Status::Ok();
    }
    case ExprKind::kBetween: {
      Cell v, low, high;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &v));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.args[0]], context, &low));
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.args[1]], context, &high));
      if (v.is_null() || low.is_null() || high.is_null()) {
        *out = Cell();
        return Status::Ok();
      }
      // Jet takes the bounds in either order.
      if (CompareNonNull(low, high) > 0) std::swap(low, high);
      const bool inside = CompareNonNull(low, v) <= 0 && CompareNonNull(v, high) <= 0;
      *out = Cell::Boolean(inside != e.negated);
      return Status::Ok();
    }
    case ExprKind::kIn: {
      Cell v;
      JET_RETURN_IF_ERROR(Evaluate(nodes_[e.left], context, &v));
      if (v.is_null()) {
        *out = v;
        return Status::Ok();
      }
      bool found = false, saw_null = false;
      for (int arg : e.args) {
        Cell item;
        JET_RETURN_IF_ERROR(Evaluate(nodes_[arg], context, &item));
        if (item.is_null()) saw_null = true;
        else if (CompareNonNull(v, item) == 0) found = true;
        if (found) break;
      }
      if (!found && saw_null) *out = Cell();
      else *out = Cell::Boolean(found != e.negated);
      return Status::Ok();
    }
    case ExprKind::kCall: return EvaluateCall(e, context, out);
    case ExprKind::kAggregate:
      if (!context.aggregates) return Status::InvalidArgument("aggregate function outside a group" + Where(e.offset));
      *out = context.aggregates[e.aggregate];
      return Status::Ok();
  }
  return Status::NotSupported("unknown expression");
}

Status Expression::EvaluateCall(const Node& e, const Context& context, Cell* out) const {
  if (e.function == FunctionId::kIIf) {  // only the branch taken is evaluated
    Cell condition;
    JET_RETURN_IF_ERROR(Evaluate(nodes_[e.args[0]], context, &condition));
    return Evaluate(nodes_[e.args[IsTrue(condition) ? 1 : 2]], context, out);
  }
  if (e.function == FunctionId::kLen) {  // the length of a text as it lies
    Cell c;
    JET_RETURN_IF_ERROR(Evaluate(nodes_[e.args[0]], context, &c));
    if (c.is_null() || c.kind == Cell::Kind::kText) {
      *out = c.is_null() ? c : Cell::Integer(c.size);
      return Status::Ok();
    }
  }
  std::vector<Value> args;
  args.reserve(e.args.size());
  for (int arg : e.args) {
    Cell c;
    JET_RETURN_IF_ERROR(Evaluate(nodes_[arg], context, &c));
    args.push_back(ToValue(c));
  }
  Value result;
  const Status status = CallFunction(e.function, args, now_, &result);
  if (!status.ok()) {
    const std::string message = status.message() + " in function '" + e.name + "'" + Where(e.offset);
    return status.code() == Status::Code::kNotSupported ? Status::NotSupported(message)
                                                        : Status::InvalidArgument(message);
  }
  *out = CellOf(result, context.arena);
  return Status::Ok();
}

// A number or date is matched in the form it is shown in.
Status Expression::MatchLike(const Node& e, const Cell& text, const Cell& pattern, bool* matched) const {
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
  const std::string written = FormatValue(ToValue(pattern));
  JET_RETURN_IF_ERROR(LikePattern::Compile(access_wildcards_ ? AccessPatternToAnsi(written) : written, &compiled));
  *matched = compiled.Matches(units);
  return Status::Ok();
}

Status Predicate::Bind(ExprPtr where, const TableDef& table, Predicate* predicate) {
  return Bind(std::move(where), Scope::Of(table), predicate);
}

Status Predicate::Bind(ExprPtr where, const Scope& scope, Predicate* predicate) {
  predicate->bound_ = false;
  predicate->expression_ = Expression();
  if (!where) return Status::Ok();
  JET_RETURN_IF_ERROR(Expression::Bind(std::move(where), scope, BindOptions{}, &predicate->expression_));
  if (!predicate->expression_.logical()) return Mismatch(*predicate->expression_.expression());
  predicate->bound_ = true;
  return Status::Ok();
}

void Predicate::CollectColumns(std::vector<int>* positions) const {
  if (bound_) expression_.CollectColumns(positions);
}

Status Predicate::Matches(const Cell* row, std::size_t size, bool* matches) const {
  if (!bound_) {
    *matches = true;
    return Status::Ok();
  }
  scratch_.Rewind(CellArena::Mark{});
  Cell result;
  JET_RETURN_IF_ERROR(expression_.Evaluate(row, size, nullptr, &scratch_, &result));
  *matches = IsTrue(result);
  return Status::Ok();
}

Status Predicate::Matches(const Row& row, bool* matches) const {
  CellArena arena;
  std::vector<Cell> cells;
  cells.reserve(row.size());
  for (const Value& v : row) cells.push_back(CellOf(v, &arena));
  return Matches(cells, matches);
}

int CompareForOrder(const Cell& a, const Cell& b) {
  if (a.is_null() || b.is_null()) return ThreeWay(!a.is_null(), !b.is_null());
  return CompareNonNull(a, b);
}

}  // namespace jet::sql
