// Expressions bound to the columns they name and evaluated on rows: WHERE
// clauses, select lists, ON conditions, validation rules, default values;
// and the order of values for ORDER BY.
//
// Binding resolves every column name against a scope (the tables of a FROM
// clause laid side by side in one row), checks that the operands of each
// operator can be combined (a text compared with a number is "data type
// mismatch", as in Jet), looks up functions and compiles constant LIKE
// patterns, so a bad expression fails before any row is read.  Evaluation
// follows Jet: a comparison, an arithmetic operator or a function of NULL is
// NULL (NULL & 'x' is 'x'), NOT NULL is NULL, FALSE AND NULL is FALSE, TRUE
// OR NULL is TRUE; a WHERE matches a row only when it is TRUE.  Integer
// arithmetic that leaves the Long range goes on in Double, as Jet's does.
// Texts compare as the General sort order compares them (CompareText,
// collation.h); binding notes which columns they come from, so that the
// statement can refuse a file or column in another sort order.  Errors
// name the position in the statement where the failing part starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/database.h"
#include "jet/format/cell.h"
#include "jet/format/table_def.h"
#include "jet/sql/ast.h"
#include "jet/sql/functions.h"
#include "jet/sql/like.h"

namespace jet::sql {

// The tables an expression may name, each a run of cells in one row.
struct ScopeTable {
  std::string name;                  // the alias, or the table's own name
  const TableDef* table = nullptr;   // not owned
  std::size_t offset = 0;            // position of its first column in the row
};
struct Scope {
  std::vector<ScopeTable> tables;

  static Scope Of(const TableDef& table) { return Scope{{ScopeTable{table.name, &table, 0}}}; }
  // Cells in a row of the scope.
  std::size_t width() const;
};

// StDev and Var are of a sample (NULL for fewer than two values), StDevP
// and VarP of a population (NULL for none).
enum class AggregateFunction { kCount, kSum, kAvg, kMin, kMax, kStDev, kStDevP, kVar, kVarP };

class Expression;

// An aggregate function met while binding: the executor computes it over
// each group's rows and hands the values to Evaluate, in this order.
struct AggregateCall {
  AggregateFunction function = AggregateFunction::kCount;
  std::shared_ptr<const Expression> argument;  // null for COUNT(*)
  ColumnType type = ColumnType::kLong;          // of the result
  std::size_t offset = 0;                       // in the statement
};

struct BindOptions {
  // Where aggregate functions go; null: they are refused (a WHERE, an ON).
  std::vector<AggregateCall>* aggregates = nullptr;
  // The statement's time for Now, Date and Time (days since 1899-12-30,
  // local); taken from the clock at binding when not given.
  std::optional<double> now;
  // LIKE patterns use Access's wildcards (* ? #), as validation rules kept
  // in a file do, instead of SQL's (% _).
  bool access_wildcards = false;
};

class Expression {
 public:
  Expression() = default;
  Expression(Expression&&) = default;
  Expression& operator=(Expression&&) = default;

  static Status Bind(ExprPtr expr, const Scope& scope, const BindOptions& options, Expression* out);

  // `row` holds scope.width() cells; `aggregates` the values of the calls
  // collected while binding (null when there are none).  Texts and other
  // values made on the way go into `arena`.
  Status Evaluate(const Cell* row, std::size_t row_size, const Cell* aggregates, CellArena* arena, Cell* out) const;
  // The same on values (texts UTF-8), without aggregates.
  Status Evaluate(const Row& row, Value* out) const;

  // The type of the values, as far as binding can tell.
  ColumnType type() const { return type_; }
  // Positions (in the scope's row) of the columns read outside aggregates.
  void CollectColumns(std::vector<int>* positions) const;
  // The bound tree (column positions filled in).
  const Expr* expression() const { return expr_.get(); }
  // Whether the value may serve as a truth value.
  bool logical() const { return logical_; }
  // Whether evaluating it may compare texts, and the positions (in the
  // scope's row) of the columns read by those comparisons: the statement
  // checks that their sort order allows it (CanCompareTexts, collation.h).
  bool compares_text() const { return compares_text_; }
  const std::vector<int>& compared_columns() const { return compared_columns_; }

 private:
  struct Binder;
  struct Node {
    ExprKind kind = ExprKind::kLiteral;
    CompareOp op = CompareOp::kEqual;
    ArithmeticOp arithmetic = ArithmeticOp::kAdd;
    bool negated = false;
    int column = -1;                               // kColumn
    ColumnType column_type = ColumnType::kDouble;  // kColumn: how a number is shown to LIKE
    Cell literal;                                  // kLiteral; texts in literals_
    const LikePattern* pattern = nullptr;          // kLike with a constant pattern
    int left = -1, right = -1;                     // operand nodes
    std::vector<int> args;                         // kBetween, kIn, kCall
    FunctionId function = FunctionId::kLen;        // kCall
    int aggregate = -1;                            // kAggregate: index of its value
    std::size_t offset = 0;                        // in the statement
    std::string name;                              // kCall: as written
  };
  struct Context {
    const Cell* row;
    std::size_t row_size;
    const Cell* aggregates;
    CellArena* arena;
  };
  Status Evaluate(const Node& node, const Context& context, Cell* out) const;
  Status EvaluateCall(const Node& node, const Context& context, Cell* out) const;
  Status MatchLike(const Node& node, const Cell& text, const Cell& pattern, bool* matched) const;

  ExprPtr expr_;
  std::vector<Node> nodes_;  // the root last
  std::vector<std::unique_ptr<LikePattern>> patterns_;
  std::unique_ptr<CellArena> literals_;
  ColumnType type_ = ColumnType::kText;
  bool logical_ = true;
  bool compares_text_ = false;
  std::vector<int> compared_columns_;
  double now_ = 0;
  bool access_wildcards_ = false;
};

// A WHERE clause over one table, or over the tables of a join.
class Predicate {
 public:
  // `where` may be null: every row matches.
  static Status Bind(ExprPtr where, const TableDef& table, Predicate* predicate);
  static Status Bind(ExprPtr where, const Scope& scope, Predicate* predicate);
  // `row` holds one cell per column of the table (of the scope).
  Status Matches(const std::vector<Cell>& row, bool* matches) const {
    return Matches(row.data(), row.size(), matches);
  }
  Status Matches(const Cell* row, std::size_t size, bool* matches) const;
  // The same on values (converted to cells first).
  Status Matches(const Row& row, bool* matches) const;
  // Positions of the columns the clause reads, added to *positions.
  void CollectColumns(std::vector<int>* positions) const;
  // The bound clause (column positions filled in); null for every row.
  const Expr* expression() const { return bound_ ? expression_.expression() : nullptr; }
  bool compares_text() const { return bound_ && expression_.compares_text(); }
  // The columns its text comparisons read (see Expression).
  std::vector<int> compared_columns() const { return bound_ ? expression_.compared_columns() : std::vector<int>{}; }

 private:
  bool bound_ = false;
  Expression expression_;
  mutable CellArena scratch_;  // values made while evaluating one row
};

// Whether a value counts as TRUE: NULL and zero do not.
bool IsTrue(const Cell& c);

// A total order for sorting: NULL first, numbers (Yes/No, Currency,
// Decimal and dates too) by value, texts by CompareText, bytes in order.
int CompareForOrder(const Cell& a, const Cell& b);

}  // namespace jet::sql
