// Parses one SQL statement (UTF-8) into its tree.
//
// The grammar the engine runs:
//   SELECT [DISTINCT | DISTINCTROW] [TOP n [PERCENT]] (* | item, ...) FROM from
//          [WHERE expr] [GROUP BY expr, ...] [HAVING expr] [ORDER BY expr [ASC|DESC], ...]
//     item: expr [AS alias] | table.*
//     from: (table [[AS] alias] | (from)) followed by any number of
//           ", table" or "[INNER | LEFT [OUTER] | RIGHT [OUTER]] JOIN table ON expr"
//   INSERT INTO table [(column, ...)] (VALUES (value, ...) | SELECT ...)
//   UPDATE table SET column = literal, ... [WHERE expr]
//   DELETE [*] FROM table [WHERE expr]
//   CREATE TABLE table (column type [(n)] [NOT NULL] [DEFAULT literal] [PRIMARY KEY], ...
//                       [, [CONSTRAINT name] PRIMARY KEY (column, ...)])
//   CREATE [UNIQUE] INDEX name ON table (column [ASC|DESC], ...)
//                       [WITH PRIMARY | DISALLOW NULL | IGNORE NULL ...]
//   DROP INDEX name ON table
//   DROP TABLE table
//   ALTER TABLE table ADD [COLUMN] column type [(n)] [NOT NULL]
//   expr: OR of AND of [NOT] predicate; predicate: value [op value |
//   [NOT] LIKE value | IS [NOT] NULL | [NOT] BETWEEN value AND value |
//   [NOT] IN (expr, ...)]; value: operators from the loosest, & then + -
//   then Mod then \ then * / then unary - then ^, over operands: literal,
//   [table.]column, function(args), COUNT(*), (expr).
// Keywords in any case.  One ';' may end the statement; anything after the
// statement is a syntax error, so a text holding two statements runs neither.
#pragma once

#include <string_view>

#include "jet/base/status.h"
#include "jet/sql/ast.h"

namespace jet::sql {

// InvalidArgument "syntax error ..." naming the position for a malformed
// statement; NotSupported for a well-formed one the engine does not run.
Status Parse(std::string_view sql, Statement* statement);

// One expression alone (a table's validation rule, a default value), the
// whole text; a leading "=" (as in a default value "=Date()") is ignored.
Status ParseExpression(std::string_view text, ExprPtr* expr);

// A column's validation rule as Access keeps it: a predicate that starts
// with its operator takes the column as its left operand, so ">0 And <100"
// reads as "[column] > 0 And [column] < 100"; likewise "Between 1 And 5",
// "In ('a', 'b')", "Not Like 'x%'", "Is Not Null".
Status ParseColumnRule(std::string_view text, const std::string& column, ExprPtr* expr);

// The value of a number as written: an integer that fits 32 bits (as Jet
// types integer literals) or 64 bits, else a double.
Value NumberValue(const std::string& digits);

}  // namespace jet::sql
