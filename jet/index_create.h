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
//                (a relationship's: side, the other side's index and
//                definition page, cascade bytes, type 2)
//   its name     16-bit length, UTF-16
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/database.h"

namespace jet {

struct IndexColumnDesign {
  std::string column;
  bool ascending = true;
};

struct IndexDesign {
  std::string table;
  std::string name;
  std::vector<IndexColumnDesign> columns;  // 1..10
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
Status CreateIndex(Database& db, const IndexDesign& design);

// A relationship's own logical index on one of its tables, made by
// CreateRelationship (jet/relationship_create.h), which checks the design
// first.  It shares the real index `share` of the table, or, when share
// is negative, gets a new plain ascending one over `columns`, with an entry
// for every row.  REQUIRES: a Jet 4 file, a write transaction.
struct ForeignKeyIndexDesign {
  std::string table;
  std::string name;
  std::vector<std::string> columns;  // for a new real index
  int share = -1;                    // a position in TableDef::real_indexes
  std::uint8_t side = 0;             // Index::kParentSide or Index::kChildSide
  std::uint32_t other_index = 0;     // the other side's logical index number
  std::uint32_t other_tdef_page = 0; // the other side's table
  bool cascade_update = false, cascade_delete = false;
};
Status AddForeignKeyIndex(Database& db, const ForeignKeyIndexDesign& design);

// Ok when `table` can take such an index: its name free, its definition
// one page with room for it (`new_real`: with a real index of its own).
Status CheckForeignKeyIndexRoom(Database& db, const TableDef& table, const std::string& name, bool new_real);

// Removes the logical index `name` of `table`, and its real index when no
// other logical index shares it.  Its pages stay allocated until the file
// is compacted.  NotSupported for a table in a relationship (relationships
// name indexes by number).  REQUIRES: a write transaction.
Status DropIndex(Database& db, const std::string& table, const std::string& name);

}  // namespace jet
