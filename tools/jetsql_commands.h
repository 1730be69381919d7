// Pieces of jetsql: CSV fields, the schema listing, creation and checking
// of a file.
#pragma once

#include <ostream>
#include <string>

#include "jet/base/status.h"
#include "jet/database.h"
#include "jet/sql/result.h"

namespace jetsql {

// One CSV field (RFC 4180), quoted when it holds a comma, a quote, CR or LF.
std::string CsvField(const std::string& text);

// For each user table (or just `table`): a CREATE TABLE statement in the
// engine's SQL with each column's rules (NOT NULL, DEFAULT, the others in a
// comment), then one line per index:
//   CREATE [UNIQUE] INDEX [name] ON [table] ([col] [DESC], ...) [WITH PRIMARY]
// and last one comment line per relationship of the tables shown:
//   -- relationship [name]: [child] ([col], ...) REFERENCES [parent] ([col], ...) enforced|not enforced[, ON UPDATE CASCADE][, ON DELETE CASCADE]
jet::Status WriteSchema(jet::Database& db, const std::string& table, std::ostream& out);

jet::Status CreateDatabase(const std::string& path);
// Prints every inconsistency found; 0 when the file is sound, 1 otherwise.
int CheckDatabase(const std::string& path, const std::string& password, std::ostream& out);

}  // namespace jetsql
