// WHERE clauses bound to a table and evaluated on its rows, and the order
// of values for ORDER BY.
//
// Binding resolves every column name against the table, checks that the
// operands of each operator can be compared (a text against a number is
// "data type mismatch", as in Jet) and compiles constant LIKE patterns, so a
// bad clause fails before any row is read.  Evaluation follows SQL's three
// values: a comparison with NULL is NULL, NOT NULL is NULL, FALSE AND NULL
// is FALSE, TRUE OR NULL is TRUE; a row matches only when the clause is TRUE.
// Texts compare ignoring letter case (collation.h).
#pragma once

#include <memory>
#include <vector>

#include "jet/cell.h"
#include "jet/database.h"
#include "jet/sql/ast.h"
#include "jet/sql/like.h"
#include "jet/status.h"
#include "jet/table_def.h"

namespace jet::sql {

class Predicate {
 public:
  // `where` may be null: every row matches.
  static Status Bind(ExprPtr where, const TableDef& table, Predicate* predicate);
  // `row` holds one cell per column of the table.
  Status Matches(const std::vector<Cell>& row, bool* matches) const;
  // The same on values (converted to cells first).
  Status Matches(const Row& row, bool* matches) const;
  // Positions of the columns the clause reads, added to *positions.
  void CollectColumns(std::vector<int>* positions) const;
  // The bound clause (column positions filled in); null for every row.
  const Expr* expression() const { return where_.get(); }

 private:
  struct Bound;
  // The clause as the evaluator walks it: a node per expression, each
  // literal already a cell and each constant LIKE pattern compiled.
  struct Node {
    ExprKind kind = ExprKind::kLiteral;
    CompareOp op = CompareOp::kEqual;
    bool negated = false;
    int column = -1;                        // kColumn
    ColumnType column_type = ColumnType::kDouble;  // kColumn: how a number is shown to LIKE
    Cell literal;                           // kLiteral; texts in literals_
    const LikePattern* pattern = nullptr;   // kLike with a constant pattern
    int left = -1, right = -1;              // operand nodes
  };
  Status Evaluate(const Node& node, const std::vector<Cell>& row, Cell* out) const;
  Status MatchLike(const Node& node, const Cell& text, const Cell& pattern, bool* matched) const;

  ExprPtr where_;
  std::vector<Node> nodes_;  // the root last
  std::vector<std::unique_ptr<LikePattern>> patterns_;
  CellArena literals_;
};

// A total order for sorting: NULL first, numbers (Yes/No, Currency,
// Decimal and dates too) by value, texts ignoring case, bytes in order.
int CompareForOrder(const Cell& a, const Cell& b);

}  // namespace jet::sql
