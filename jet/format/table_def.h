// A table's definition as read from its definition (tdef) pages: columns,
// indexes and the page maps of its rows.  See doc/jet-format.md, "Table
// definition".
//
// A TableDef is an immutable snapshot, handed out as a shared_ptr so that it
// outlives a reload of the catalog.  The live row count and AutoNumber value
// are kept on the tdef page; the copies here are as of loading.
//
// The layout of the definition pages and their decoding (ParseTableDef)
// are at the end of this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"

namespace jet {

// A page and a row slot on it: the address of a row, of a usage map, of a
// long value.  Stored in files as one 32-bit word: row in the low byte, page
// in the upper three bytes.
struct RowId {
  std::uint32_t page = 0;
  std::uint16_t row = 0;
  bool operator==(const RowId&) const = default;
  auto operator<=>(const RowId&) const = default;
};

// One value per column of the TableDef, in TableDef::columns order.
using Row = std::vector<Value>;

struct Column {
  std::string name;             // UTF-8
  ColumnType type = ColumnType::kLong;
  std::uint16_t number = 0;     // col_num: the bit in the null mask; may have gaps (deleted columns)
  std::uint16_t var_index = 0;  // slot in the row's variable-length table (variable columns)
  std::uint16_t fixed_offset = 0;  // offset in the row's fixed area (fixed columns)
  std::uint16_t size = 0;       // bytes; Jet 4 Text(n) has size 2n
  std::uint8_t flags = 0;       // raw flag byte, see kFlag*
  std::uint8_t precision = 0, scale = 0;  // Decimal columns
  std::uint16_t sort_order = 0;  // text collation / locale id (0x0409 = 1033: General)
  std::uint8_t sort_version = 0; // Jet 4: version of that collation (General: 0)
  bool compressed_unicode = false;  // Jet 4 text/memo: values may be stored compressed

  static constexpr std::uint8_t kFlagFixed = 0x01;
  static constexpr std::uint8_t kFlagNullable = 0x02;
  static constexpr std::uint8_t kFlagAutoNumber = 0x04;
  static constexpr std::uint8_t kFlagReplication = 0x10;
  static constexpr std::uint8_t kFlagAutoGuid = 0x40;
  static constexpr std::uint8_t kFlagHyperlink = 0x80;

  bool fixed() const { return flags & kFlagFixed; }
  bool nullable() const { return flags & kFlagNullable; }
  bool autonumber() const { return flags & kFlagAutoNumber; }
  bool hyperlink() const { return flags & kFlagHyperlink; }
  bool is_long_value() const { return type == ColumnType::kMemo || type == ColumnType::kOle; }
};

// One key column of an index.
struct IndexColumn {
  std::uint16_t column_number = 0;  // Column::number
  int column_position = -1;         // index into TableDef::columns
  bool ascending = true;
};

// A physical index: the B-tree of keys on index pages.  Several logical
// indexes may share one real index.
struct RealIndex {
  std::uint32_t number = 0;           // position in the tdef's real-index list
  std::vector<IndexColumn> columns;   // 1..10
  RowId used_pages;                   // usage map of its index pages
  std::uint32_t first_page = 0;       // root index page
  std::uint8_t flags = 0;             // kFlag*
  std::uint32_t row_count = 0;        // the tdef's count for this index (informational)

  static constexpr std::uint8_t kFlagUnique = 0x01;
  static constexpr std::uint8_t kFlagIgnoreNulls = 0x02;
  static constexpr std::uint8_t kFlagRequired = 0x08;
  bool unique() const { return flags & kFlagUnique; }
  bool ignore_nulls() const { return flags & kFlagIgnoreNulls; }
};

// An index as the user sees it (name, primary key or not).
struct Index {
  std::string name;                 // UTF-8
  std::uint32_t number = 0;         // logical index number
  std::uint32_t real_index = 0;     // index into TableDef::real_indexes
  std::uint8_t type = 0;            // 1 primary key, 2 foreign key (relationship), 0 normal
  // A relationship's index (type 2) names the index on the other side:
  // which side this table is, that index's logical number and that table's
  // definition page, and the relationship's cascades (0 or 1 each).  An
  // index of no relationship has side 0, other_index 0xFFFFFFFF and (as
  // Access writes it) 04 in both cascade bytes.
  std::uint8_t relationship_side = 0;   // kParentSide / kChildSide
  std::uint32_t other_index = 0xFFFFFFFF;
  std::uint32_t other_tdef_page = 0;
  std::uint8_t cascade_update = 0, cascade_delete = 0;

  static constexpr std::uint8_t kParentSide = 1;  // the table referred to
  static constexpr std::uint8_t kChildSide = 2;   // the table that refers
  bool primary() const { return type == 1; }
  bool foreign_key() const { return type == 2; }
};

struct TableDef {
  std::string name;                  // UTF-8, as in the catalog
  std::uint32_t tdef_page = 0;       // first page of the definition
  std::uint32_t row_count = 0;       // as of loading
  std::uint32_t next_autonumber = 0; // as of loading: the last value handed out
  std::uint8_t table_type = 0;       // 0x4E user, 0x53 system
  std::uint16_t max_cols = 0;        // highest column count ever (rows may hold this many)
  std::uint16_t var_column_count = 0;
  std::vector<Column> columns;       // in col_num order
  std::vector<RealIndex> real_indexes;
  std::vector<Index> indexes;
  RowId used_pages;                  // usage map of the table's data pages
  RowId free_pages;                  // usage map of its data pages with room

  // Position of a column by name, case-insensitively (ASCII letters); -1 if none.
  int FindColumn(const std::string& name) const;
  // The real index behind a logical one.  REQUIRES: index.real_index valid.
  const RealIndex& RealIndexOf(const Index& index) const { return real_indexes[index.real_index]; }
};

// ---- Decoding the definition pages ------------------------------------
//
// A definition may span pages: each page starts with an 8-byte header
//   0x00 1 page type 0x02   0x01 1 always 01   0x02 2 "VC" (Jet 3) / free space (Jet 4)
//   0x04 4 next tdef page (0: last)
// and the definition is page 1 whole followed by every next page after its
// header.  In the joined bytes (offsets for Jet 4 / Jet 3):
//
//   J4    J3    size  meaning
//   0x08  0x08  4     definition length
//   0x10  0x0C  4     row count
//   0x14  0x10  4     AutoNumber: the last value handed out
//   0x28  0x14  1     table type: 0x4E user, 0x53 system
//   0x29  0x15  2     max columns (rows may hold this many)
//   0x2B  0x17  2     variable-length columns
//   0x2D  0x19  2     columns
//   0x2F  0x1B  4     logical indexes
//   0x33  0x1F  4     real indexes
//   0x37  0x23  4     usage map of data pages (row pointer)
//   0x3B  0x27  4     usage map of data pages with free space
//   0x3F  0x2B  ...   real index counts (12 / 8 bytes each), then columns
//                     (25 / 18 bytes each), then column names (2-byte /
//                     1-byte length + UTF-16 / code page), then real index
//                     definitions (52 / 39 bytes), logical indexes (28 / 20
//                     bytes), index names.
//
// A logical index (Jet 4; Jet 3 lacks the first and last 4 bytes):
//   0x00 4 stamp   0x04 4 logical number   0x08 4 real index number
//   0x0C 1 relationship side (1 parent, 2 child, 0 none)
//   0x0D 4 the other side's logical index number (FFFFFFFF: none)
//   0x11 4 the other side's definition page   0x15 1 cascade updates
//   0x16 1 cascade deletes   0x17 1 type (1 primary key, 2 relationship)
//   0x18 4 zero
struct TdefLayout {
  std::uint32_t row_count;   // offset of the row count
  std::uint32_t autonumber;  // offset of the AutoNumber counter
  static TdefLayout For(int jet_version) {
    return jet_version == 3 ? TdefLayout{0x0C, 0x10} : TdefLayout{0x10, 0x14};
  }
};

// `bytes`: the joined definition (see above).  `code_page` decodes Jet 3 names.
Status ParseTableDef(int jet_version, std::uint16_t code_page, const std::vector<std::uint8_t>& bytes,
                     std::uint32_t tdef_page, TableDef* table);

}  // namespace jet
