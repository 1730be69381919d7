// Adding an index to an existing Jet 4 table, and dropping one: the table
// definition page gains (or loses) the index's descriptors, a new index
// gets its own root leaf and page map and an entry for every row already
// there.  Invariant: the definition stays on its one page and every real
// index holds exactly one entry per row it keys.
//
// What a new index adds to the definition (see jet/format/table_def.h):
//   after the header, 12 bytes: 0, the entry count, 0
//   real index   52 bytes: stamp, 10 x (column number, 01 ascending /
//                00 descending; unused FFFF 00), page map row, root page,
//                0, flags (0x80 | 01 unique | 02 ignore nulls | 08
//                required), 5 zero bytes
//   logical      28 bytes: stamp, index number, real index number, 0,
//                FFFFFFFF (no relationship), 0, 04 04, 1 primary key / 0, 0
//   its name     16-bit length, UTF-16
#pragma once

#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/database.h"

namespace jet {

struct IndexColumnSpec {
  std::string column;
  bool ascending = true;
};

struct IndexSpec {
  std::string table;
  std::string name;
  std::vector<IndexColumnSpec> columns;  // 1..10
  bool unique = false;
  bool primary = false;       // WITH PRIMARY: unique and required, the table's key
  bool required = false;      // DISALLOW NULL
  bool ignore_nulls = false;  // IGNORE NULL: rows whose key columns are all NULL get no entry
};

// Adds the index and its entries.  InvalidArgument for a name in use, a
// missing column, a second primary key, a NULL in a required index or a
// duplicate in a unique one (nothing is written then); NotSupported for a
// column without known keys (text in another sort order named) or a
// definition that would outgrow its page.  REQUIRES: a write transaction;
// the caller rolls it back on failure.
Status CreateIndex(Database& db, const IndexSpec& design);

// Removes the logical index `name` of `table`, and its real index when no
// other logical index shares it.  Its pages stay allocated until the file
// is compacted.  NotSupported for a table in a relationship (relationships
// name indexes by number).  REQUIRES: a write transaction.
Status DropIndex(Database& db, const std::string& table, const std::string& name);

}  // namespace jet
