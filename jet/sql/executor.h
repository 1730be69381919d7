// Runs a parsed statement against an open Database.
//
// REQUIRES: the caller holds the transaction: a read transaction for a
// SELECT, a write transaction for every other statement, rolled back by the
// caller when Execute fails (a failed statement changes nothing).  Every
// check that can fail on the statement alone (names, types, patterns, value
// conversions) runs before the first row is changed.
#pragma once

#include "jet/base/status.h"
#include "jet/database.h"
#include "jet/sql/ast.h"
#include "jet/sql/result.h"

namespace jet::sql {

bool IsQuery(const Statement& statement);
// `options` tell how a query runs (jet/sql/result.h).  A query that leaves
// long values returns with result->left set; the caller, which holds the
// read transaction, decides how long the file stays locked for them.
Status Execute(Database& db, Statement statement, Result* result, const QueryOptions& options = {});

}  // namespace jet::sql
