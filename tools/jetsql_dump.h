// .dump: a database (or some of its tables) as a script that rebuilds it in
// jetsql itself, in sqlite3 or in psql.
//
// The script holds, table by table, its CREATE TABLE (columns, types, NOT
// NULL, the primary key), its rows as INSERT statements (in transactions of
// a few thousand rows for jetsql, in one for the others), then its indexes,
// and at the end the relationships between the tables dumped.  Rows are
// written as they are read: the memory used does not grow with the table.
//
// For jetsql, the properties of a table and its columns (rules, defaults,
// captions) follow its indexes as .property commands, which SetProperty
// below carries out: after the rows, so that a rule holds for the rows
// written from then on, as in the original.
//
// A relationship is, for jetsql and psql, an ALTER TABLE ... ADD CONSTRAINT
// ... FOREIGN KEY after every table's rows; for sqlite3, a FOREIGN KEY
// clause of its table.  What a target cannot hold (an index jetsql cannot
// create yet, binary values jetsql's SQL cannot give, a relationship that
// is not enforced, which SQL cannot say) is said in the
// script as a comment and returned in *notes, so that the caller can say it
// too.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/database.h"
#include "jet/format/properties.h"

namespace jetsql {

enum class Dialect { kJet, kSqlite, kPostgres };

bool ParseDialect(const std::string& name, Dialect* dialect);

// `tables` empty: every user table.
jet::Status WriteDump(jet::Database& db, const std::vector<std::string>& tables, Dialect dialect, std::ostream& out,
                      std::vector<std::string>* notes);

// What `.property TABLE [COLUMN] NAME TYPE VALUE` does: sets (adds or
// replaces) one property of a table ("" column) or of one of its columns.
// TYPE is text, memo, yesno, byte, integer or long; VALUE is the text, True
// or False, or a number.  InvalidArgument for a type or value that does not
// fit; the engine's errors otherwise.
jet::Status SetProperty(jet::Database& db, const std::string& table, const std::string& column,
                        const std::string& name, const std::string& type, const std::string& value);

// The .property command that gives `property` (of `column`, "" for the
// table), quoted for the shell's word splitting; false when it cannot be
// written as one (a binary property, or a line end in its text).
bool PropertyCommand(const std::string& table, const std::string& column, const jet::Property& property,
                     int jet_version, std::string* command);

}  // namespace jetsql
