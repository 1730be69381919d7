// Queries beyond the simple form (jet/sql/ast.h): select lists of
// expressions with aliases, joins of two tables or more, WHERE, GROUP BY
// with aggregates, HAVING, DISTINCT, ORDER BY on expressions or aliases,
// TOP n [PERCENT].
//
// The steps, as Jet defines the result: the FROM clause's rows (each table
// read once, only the columns the query names; joins by their ON condition,
// LEFT and RIGHT keeping the rows of their side that found no partner), the
// WHERE, the groups (by their keys, texts without regard to case) with their
// aggregates (which skip NULLs: COUNT is a Long, SUM of whole numbers a Long
// that goes on in Double past the Long range, SUM of Currency a Currency,
// AVG, StDev and Var a Double, MIN and MAX of the argument's type), HAVING, the select
// list, DISTINCT, ORDER BY (stable: equal rows keep their order), then TOP,
// which keeps the rows tied with the last one as Jet does.  Unnamed
// expressions are named Expr1000, Expr1001, ... as Jet names them.
//
// ORDER BY takes a column shown by its alias or its number (ORDER BY 2).
// FROM a, b WHERE a.x = b.y pairs the rows by the equality, as an INNER
// JOIN would.
//
// A grouped query may show, outside aggregates, only its GROUP BY columns or
// an expression that is one of its GROUP BY expressions.
#pragma once

#include "jet/base/status.h"
#include "jet/database.h"
#include "jet/sql/ast.h"
#include "jet/sql/result.h"

namespace jet::sql {

// REQUIRES: statement.general; the caller holds a read transaction.
Status RunQuery(Database& db, SelectStatement statement, Result* result, const QueryOptions& options);

}  // namespace jet::sql
