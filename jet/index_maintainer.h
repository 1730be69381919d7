// The index maintainer: keeps every index of a table in step with its rows
// as the Database writes them, through the B-tree page code of
// jet/format/index_page.h.  Lives above the database it is installed on.
#pragma once

#include <memory>

#include "jet/database.h"

namespace jet {

// The maintainer the engine uses: keeps every index of a written table
// right (text, compound and descending included), refuses tables with
// indexes it cannot key exactly (a text column in a sort order other than
// General, naming it), refuses duplicates in unique indexes (text keys
// ignore case, so "abc" and "ABC" are duplicates as in Access).
std::unique_ptr<IndexMaintainer> NewIndexMaintainer(Database& db);
// Sets it on `db`.
void InstallIndexMaintainer(Database& db);

}  // namespace jet
