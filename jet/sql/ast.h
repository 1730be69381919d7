// The parsed form of the SQL statements the engine runs.
//
// An expression tree is built by the parser with column references by name;
// the binder (evaluator.h) fills in `column_position` against a table and
// checks the operand types before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "jet/base/value.h"

namespace jet::sql {

enum class ExprKind {
  kLiteral,  // value (a number keeps its digits in `number_text`)
  kColumn,   // column
  kNot,      // NOT left
  kAnd,      // left AND right
  kOr,       // left OR right
  kCompare,  // left op right
  kLike,     // left [NOT] LIKE right
  kIsNull,   // left IS [NOT] NULL
  kNegate,   // -left
  kArithmetic,  // left op right (arithmetic)
  kConcat,   // left & right
  kBetween,  // left [NOT] BETWEEN args[0] AND args[1]
  kIn,       // left [NOT] IN (args...)
  kCall,     // name(args...): a function of each row
  kAggregate,  // name(args[0]) or COUNT(*) (no args): a function of a group of rows
};

enum class ArithmeticOp { kAdd, kSubtract, kMultiply, kDivide, kIntegerDivide, kModulo, kPower };

enum class CompareOp { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  std::size_t offset = 0;    // where it starts in the statement, for messages
  Value value;               // kLiteral
  std::string number_text;   // kLiteral from a number: as written (exact for Decimal)
  std::string column;        // kColumn: the name as written
  std::string table;         // kColumn: the table or alias it is qualified with ("" when none)
  std::string name;          // kCall, kAggregate: the function's name as written
  ArithmeticOp arithmetic = ArithmeticOp::kAdd;  // kArithmetic
  std::vector<std::unique_ptr<Expr>> args;       // kBetween, kIn, kCall, kAggregate
  int column_position = -1;  // kColumn: set by the binder
  CompareOp op = CompareOp::kEqual;  // kCompare
  bool negated = false;      // kLike, kBetween, kIn: NOT ...; kIsNull: IS NOT NULL
  std::unique_ptr<Expr> left, right;
};
using ExprPtr = std::unique_ptr<Expr>;

// A value of INSERT or UPDATE, before it is converted to its column: a
// literal, or an expression computed as the statement runs.
struct Literal {
  Value value;
  std::string number_text;  // set when the literal is a number
  bool is_date = false;     // #...#
  std::size_t offset = 0;
  std::unique_ptr<Expr> expr;  // set instead of the above for an expression
};

struct OrderItem {
  std::string column;  // a plain column name, the simple form only
  ExprPtr expr;        // the item as written
  bool ascending = true;
};

// One item of a select list: an expression with an optional alias, or
// `*` / `table.*`.
struct SelectItem {
  ExprPtr expr;        // null for a star
  std::string alias;   // AS name; "" when none
  bool star = false;
  std::string star_table;  // table.*: the table or alias
};

struct TableRef {
  std::string table;
  std::string alias;  // "" when none
};

enum class JoinType { kInner, kLeft, kRight, kCross };

// One step of a FROM clause, joining a table to everything before it.
struct Join {
  JoinType type = JoinType::kInner;
  TableRef table;
  ExprPtr on;  // null for a cross join (FROM a, b)
};

// A query.  The simple form (one table, plain column names or *, a WHERE
// and an ORDER BY of plain columns) fills `all_columns`, `columns`, `table`
// and each OrderItem's `column`: the engine runs it without evaluating a
// select list.  Everything else is `general`: `items`, `from`, `joins` and
// the rest describe it.
struct SelectStatement {
  bool all_columns = false;          // SELECT *
  std::vector<std::string> columns;  // otherwise, in order
  std::string table;
  ExprPtr where;                     // null: every row
  std::vector<OrderItem> order_by;

  bool general = false;
  bool distinct = false;
  long long top = -1;                // TOP n; -1: every row
  bool top_percent = false;
  std::vector<SelectItem> items;
  TableRef from;
  std::vector<Join> joins;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
};

struct InsertStatement {
  std::string table;
  std::vector<std::string> columns;  // empty: every column in table order
  std::vector<Literal> values;
  std::unique_ptr<SelectStatement> select;  // INSERT INTO t [(...)] SELECT ...: instead of values
};

struct Assignment {
  std::string column;
  Literal value;
};

struct UpdateStatement {
  std::string table;
  std::vector<Assignment> assignments;
  ExprPtr where;
};

struct DeleteStatement {
  std::string table;
  ExprPtr where;
};

struct ColumnDesign {
  std::string name;
  ColumnType type = ColumnType::kLong;
  std::uint16_t text_length = 0;  // TEXT(n): n characters (1..255)
  std::uint8_t precision = 18;    // DECIMAL(p,s): 1..28 digits (Jet's default 18)
  std::uint8_t scale = 0;         //   of them after the point, 0..p (default 0)
  bool autonumber = false;        // COUNTER / AUTOINCREMENT
  bool not_null = false;
  std::string default_text;       // DEFAULT literal as written; "" for none
  Literal default_value;          // the literal, when default_text is set
};

// A relationship, as Jet SQL writes one:
//   CONSTRAINT name FOREIGN KEY (columns) REFERENCES parent [(columns)]
//     [ON UPDATE CASCADE | NO ACTION] [ON DELETE CASCADE | NO ACTION]
// or on a column: column type CONSTRAINT name REFERENCES parent [(column)].
struct ForeignKey {
  std::string name;
  std::vector<std::string> columns;
  std::string parent;
  std::vector<std::string> parent_columns;  // empty: the parent's primary key
  bool cascade_update = false, cascade_delete = false;
};

struct CreateTableStatement {
  std::string table;
  std::vector<ColumnDesign> columns;
  std::vector<std::string> primary_key;  // column names; empty: none
  std::vector<ForeignKey> foreign_keys;  // made after the table
};

struct IndexColumnItem {
  std::string column;
  bool ascending = true;
};

// CREATE [UNIQUE] INDEX name ON table (column [ASC|DESC], ...)
//   [WITH PRIMARY | DISALLOW NULL | IGNORE NULL]
struct CreateIndexStatement {
  std::string name;
  std::string table;
  std::vector<IndexColumnItem> columns;
  bool unique = false;
  bool primary = false;
  bool disallow_null = false;
  bool ignore_null = false;
};

// DROP INDEX name ON table
struct DropIndexStatement {
  std::string name;
  std::string table;
};

struct DropTableStatement {
  std::string table;
};

struct AlterTableAddColumnStatement {
  std::string table;
  ColumnDesign column;
};

// ALTER TABLE table ADD CONSTRAINT name FOREIGN KEY ...
struct AlterTableAddForeignKeyStatement {
  std::string table;
  ForeignKey foreign_key;
};

using Statement = std::variant<SelectStatement, InsertStatement, UpdateStatement,
                               DeleteStatement, CreateTableStatement, CreateIndexStatement,
                               DropIndexStatement, DropTableStatement, AlterTableAddColumnStatement,
                               AlterTableAddForeignKeyStatement>;

}  // namespace jet::sql
