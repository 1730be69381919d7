// Making databases and tables: a new, empty Jet 4 file with the system
// tables the Jet engine puts in every new database, and new user tables in
// an open database.
//
// A new database has, as Jet lays it out:
//   page 0      database definition page
//   page 1      the file's free-page map (the pages past the end free)
//   pages 2-5   definitions of MSysObjects (the catalog, always page 2),
//               MSysACEs, MSysQueries, MSysRelationships
//   page 6      the usage maps of those tables, their long-value columns
//               and their indexes
//   pages 7-13  the (empty) root leaf page of each of their indexes
// and the catalog rows (the Tables, Databases and Relationships containers,
// MSysDb, one row per system table), inserted through the engine's own row
// writer so that their data pages and index entries are made as every
// later row's are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"
#include "jet/database.h"
#include "jet/format/properties.h"

namespace jet {

// InvalidArgument when a file exists at `path` already.
Status CreateDatabase(const std::string& path);

struct ColumnDesign {
  std::string name;                  // UTF-8, 1..64 characters
  ColumnType type = ColumnType::kLong;
  std::uint16_t text_chars = 255;    // TEXT(n): 1..255
  bool autonumber = false;           // COUNTER: a Long
  bool not_null = false;             // also kept as the Required property
  std::string default_value{};       // the DefaultValue property, as written; "" for none
  std::uint8_t precision = 18;       // DECIMAL(p,s): digits in all, 1..28 (Jet's default 18)
  std::uint8_t scale = 0;            //   and of them after the point, 0..precision
};

struct TableDesign {
  std::string name;                       // UTF-8
  std::vector<ColumnDesign> columns;
  std::vector<std::string> primary_key;   // column names; empty: none
};

// Writes the table's definition and its catalog row, with its entries in
// every catalog index (ParentIdName included, whatever the name's
// characters).  Runs its own write transaction unless the caller has one
// open (then joins it).  A primary key becomes a unique, required index
// named "PrimaryKey" on columns whose keys this engine can keep (numeric,
// date and text columns).
Status CreateTable(Database& db, const TableDesign& design);

// Gives every catalog row its entries in every catalog index where one is
// missing (files written before this engine kept ParentIdName for every
// name lack the entries of their tables with other characters, e.g.
// 知识点, and Jet does not find those tables); *added counts them.  Runs
// its own write transaction.
Status AddMissingCatalogEntries(Database& db, int* added);

// Removes a user table: its catalog row and its permission rows.  A table
// that takes part in a relationship is refused, as Jet refuses it.  The
// table's pages stay allocated, unreferenced, until the file is compacted:
// nothing reads them and nothing reuses them.  Joins the caller's write
// transaction or runs its own.
Status DropTable(Database& db, const std::string& name);

// Adds a column after a Jet 4 table's last one.  Rows keep their bytes:
// each row records how many columns it holds, and a column it does not hold
// is NULL in it (No for Yes/No), as in a table Access has added a column to.
// Refused (NotSupported) for a definition that spans pages or would, and
// for the column types whose values need page maps of their own (Memo,
// OLE Object) and AutoNumber; NOT NULL only on an empty table.
// Joins the caller's write transaction or runs its own.
Status AddColumn(Database& db, const std::string& table, const ColumnDesign& column);

// The properties of a user table and its columns (the LvProp blob of its
// catalog row), as stored; empty when it has none.  REQUIRES: a read or
// write transaction.
Status GetTableProperties(Database& db, const std::string& table, PropertyBlob* properties);

// Replaces them all, as Access does when a table's design is saved: the
// rules among them hold for the rows written from then on; the rows already
// there are not checked against them (Compact and Repair copies the rows
// first, then the rules, so that a row the file holds is never refused).
// InvalidArgument for a column the table lacks or a system table;
// NotSupported in a Jet 3 file.  Joins the caller's write transaction or
// runs its own.
Status SetTableProperties(Database& db, const std::string& table, const PropertyBlob& properties);

}  // namespace jet
