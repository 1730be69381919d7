// .dump: a database (or some of its tables) as a script that rebuilds it in
// jetsql itself, in sqlite3 or in psql.
//
// The script holds, table by table, its CREATE TABLE (columns, types, NOT
// NULL, the primary key), its rows as INSERT statements (in transactions of
// a few thousand rows for jetsql, in one for the others), then its indexes,
// and at the end the relationships between the tables dumped.  Rows are
// written as they are read: the memory used does not grow with the table.
//
// What a target cannot hold (an index jetsql cannot create yet, binary
// values jetsql's SQL cannot give, a relationship's rules) is said in the
// script as a comment and returned in *notes, so that the caller can say it
// too.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/database.h"

namespace jetsql {

enum class Dialect { kJet, kSqlite, kPostgres };

bool ParseDialect(const std::string& name, Dialect* dialect);

// `tables` empty: every user table.
jet::Status WriteDump(jet::Database& db, const std::vector<std::string>& tables, Dialect dialect, std::ostream& out,
                      std::vector<std::string>* notes);

}  // namespace jetsql
