/*
 * Adds and drops indexes on a Jet 4 table whose definition fits one page, by rewriting that
 * definition page's bytes. CreateIndex and AddForeignKeyIndex first validate the design and, for a
 * new real index, scan the table into sorted leaf entries. AddIndex then splices a name, a logical
 * definition and, if needed, a real definition and its count slot into the page. It writes the
 * page, fills a fresh index tree and its page map, and stores the entry count. DropIndex cuts the
 * same parts back out and renumbers what follows. Each edit recomputes section offsets with
 * FindParts, restores the page length and free-space fields with Refit, and ends with ReloadTables
 * so the cached definitions match the page.
 */
#include "jet/index_create.h"

#include <algorithm>
#include <cstring>

#include "jet/format/bytes.h"
#include "jet/format/codec.h"
#include "jet/format/data_page.h"
#include "jet/format/index_key.h"
#include "jet/format/index_page.h"

namespace jet {
namespace {

// Byte sizes of one item in each section; RealDefinition emits exactly 52 bytes (4 + 10*3 + 4 + 4
// + 4 + 1 + 5) and LogicalDefinition exactly 28.
constexpr std::size_t kRealCountBytes = 12, kColumnBytes = 25, kRealBytes = 52, kLogicalBytes = 28;
// RealDefinition writes all ten column slots whether or not they are used, so this is also the
// slot count of the 52-byte layout.
constexpr std::size_t kMaxIndexColumns = 10;
// Written as the leading 32-bit field of each new real and logical definition.
constexpr std::uint32_t kAccessRealStamp = 0x0783, kAccessLogicalStamp = 0x0659;
// Set on every real index this code creates; the unique, required and ignore-nulls bits are ORed
// onto it.
constexpr std::uint8_t kRealFlagBase = 0x80;

// Where the parts of a one-page Jet 4 definition start, for splicing.
struct TdefParts {
  std::size_t real_counts_end = 0;  // after the 12-byte real index counts
  std::size_t reals = 0;            // the 52-byte real index definitions
  std::size_t logicals = 0;         // the 28-byte logical index definitions
  std::size_t names = 0;            // the logical index names
  // One past the last logical index name; AddIndex inserts the new name here, after all existing
  // ones.
  std::size_t names_end = 0;
};

// Offsets come from the table's cached counts, not from the page: 0x3F, then 12 bytes per real
// index, 25 per column, the length-prefixed column names, then the real, logical and name
// sections. Example: 2 real indexes and 3 columns give real_counts_end 0x3F + 24 = 87 and column
// names starting at 87 + 75 = 162.
Status FindParts(const std::vector<std::uint8_t>& page, const TableDef& table, TdefParts* parts) {
  const std::string where = "table " + table.name + ": its definition";
  // Bounds test only; every 2-byte length is checked with it before Get16 reads it.
  auto need = [&](std::size_t at) { return at <= page.size(); };
  const std::size_t reals = table.real_indexes.size(), logicals = table.indexes.size();
  std::size_t at = 0x3F + kRealCountBytes * reals;
  parts->real_counts_end = at;
  at += kColumnBytes * table.columns.size();
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!need(at + 2)) return Status::Corruption(where + " ends inside its column names");
    // The length is a byte count of the name that follows, not a character count.
    at += 2 + Get16(&page[at]);
  }
  parts->reals = at;
  at += kRealBytes * reals;
  parts->logicals = at;
  at += kLogicalBytes * logicals;
  parts->names = at;
  for (std::size_t i = 0; i < logicals; ++i) {
    if (!need(at + 2)) return Status::Corruption(where + " ends inside its index names");
    at += 2 + Get16(&page[at]);
  }
  // The last name must end inside the page, or names_end would point past it.
  if (!need(at)) return Status::Corruption(where + " ends inside its index names");
  parts->names_end = at;
  return Status::Ok();
}

// Inserts before `at`, so every offset at or after `at` moves by bytes.size(); callers therefore
// splice the highest offset first.
void Splice(std::vector<std::uint8_t>* page, std::size_t at, const std::vector<std::uint8_t>& bytes) {
  page->insert(page->begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

// Removes n bytes starting at `at`; offsets below `at` stay valid.
void Cut(std::vector<std::uint8_t>* page, std::size_t at, std::size_t n) {
  page->erase(page->begin() + static_cast<std::ptrdiff_t>(at), page->begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The definition's used length changed by `delta`: its length field and
// free space follow, and the page keeps its size.
Status Refit(std::vector<std::uint8_t>* page, std::size_t page_size, std::size_t used_before, long delta,
             const std::string& table) {
  // New used length, counting the 8-byte header; delta is negative for a drop.
  const long used = static_cast<long>(used_before) + delta;
  if (used > static_cast<long>(page_size)) {
    return Status::NotSupported("table " + table + ": its definition would no longer fit one page");
  }
  // Splicing grew or cutting shrank the vector, so it is put back to the page size before the
  // write.
  page->resize(page_size, 0);
  // Zeroes everything past the new used length, clearing bytes left over after a shrink.
  std::fill(page->begin() + used, page->end(), 0);
  // The length field excludes the first 8 bytes, matching UsedBytes. Example: page_size 4096 and
  // used 600 store 592 here and free space 3496 below.
  Put32(&(*page)[0x08], static_cast<std::uint32_t>(used - 8));
  Put16(&(*page)[0x02], static_cast<std::uint16_t>(page_size - static_cast<std::size_t>(used)));
  return Status::Ok();
}

// Inverse of the length field that Refit writes at 0x08.
std::size_t UsedBytes(const std::vector<std::uint8_t>& page) { return 8 + Get32(&page[0x08]); }

Status ReadDefinition(Database& db, const TableDef& table, std::vector<std::uint8_t>* page) {
  PageBytes bytes;
  JET_RETURN_IF_ERROR(db.pager().Read(table.tdef_page, &bytes));
  *page = *bytes;
  // A nonzero field at 0x04 means the definition goes on to another page, which the splicing here
  // cannot handle.
  if (Get32(&(*page)[0x04]) != 0) {
    return Status::NotSupported("table " + table.name + ": changing the indexes of a definition longer than one page");
  }
  // Guards every later offset computed from the used length.
  if (UsedBytes(*page) > page->size()) return Status::Corruption("table " + table.name + ": definition length");
  return Status::Ok();
}

// Case-insensitive match; returns the position in table.indexes, or -1 when absent.
int FindLogical(const TableDef& table, const std::string& name) {
  for (std::size_t i = 0; i < table.indexes.size(); ++i) {
    if (EqualsIgnoreCase(table.indexes[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Appends one IndexColumn per design column to `columns`, which must start empty: the duplicate
// test compares against what is already in it.
Status CheckDesign(const TableDef& table, const IndexDesign& design, std::vector<IndexColumn>* columns) {
  // The limit is on the UTF-8 byte length of the name.
  if (design.name.empty() || design.name.size() > 192) return Status::InvalidArgument("index name empty or too long");
  if (FindLogical(table, design.name) >= 0) {
    return Status::InvalidArgument("table " + table.name + " has an index named " + design.name + " already");
  }
  if (design.columns.empty() || design.columns.size() > kMaxIndexColumns) {
    return Status::InvalidArgument("an index has 1 to 10 columns");
  }
  if (design.primary) {
    for (const Index& i : table.indexes) {
      if (i.primary()) return Status::InvalidArgument("table " + table.name + " has a primary key already: " + i.name);
    }
  }
  // Checks run in design order, so the first bad column decides the message.
  for (const IndexColumnDesign& c : design.columns) {
    const int at = table.FindColumn(c.column);
    if (at < 0) return Status::InvalidArgument("table " + table.name + " has no column " + c.column);
    for (const IndexColumn& seen : *columns) {
      if (seen.column_position == at) return Status::InvalidArgument("column " + c.column + " given twice in the index");
    }
    // Refuses column types that CanKeyColumn rejects before anything is stored.
    JET_RETURN_IF_ERROR(CanKeyColumn(table.columns[at]));
    // Keeps the column number for the definition bytes and the position for reading rows.
    columns->push_back(IndexColumn{table.columns[at].number, at, c.ascending});
  }
  return Status::Ok();
}

// memcmp order, spelled out so that the 32-bit compiler sees the bounds.
bool BytesBefore(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // A shorter vector that is a prefix of the other sorts first: {1,2} comes before {1,2,0}.
  const std::size_t n = std::min(a.size(), b.size());
  // Skips memcmp when either side is empty, since data() may then be null.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

struct Entry {
  std::vector<std::uint8_t> bytes;  // key and row pointer
  bool all_null = false;            // rows whose key columns are all NULL never collide
};

// Every row's entry, sorted; refuses a NULL in a required index and
// duplicate keys in a unique one.
Status BuildEntries(Database& db, const TableDef& table, const RealIndex& index, const std::string& name,
                    std::vector<Entry>* entries) {
  // The scan callback can only stop by returning false, so the reason is carried out through this
  // variable.
  Status failure;
  JET_RETURN_IF_ERROR(db.Scan(table, ScanOptions{}, [&](RowId id, const Row& row) {
    // An ignore-nulls index gets no entry at all for a row whose key columns are all NULL.
    if (index.ignore_nulls() && KeyAllNull(table, index, row)) return true;
    const bool has_null = KeyHasNull(table, index, row);
    // Any NULL key column, not just an all-NULL key, fails a required index.
    if ((index.flags & RealIndex::kFlagRequired) && has_null) {
      failure = Status::InvalidArgument("index " + name + " cannot contain a Null value: a row of table " +
                                        table.name + " has one");
      return false;
    }
    std::vector<std::uint8_t> key;
    failure = EncodeIndexKey(table, index, row, &key);
    if (!failure.ok()) return false;
    // key_of below drops the last 4 bytes, so LeafEntry's row pointer is taken to be the final 4
    // bytes of the entry.
    entries->push_back(Entry{LeafEntry(key, id), KeyAllNull(table, index, row)});
    return true;
  }));
  JET_RETURN_IF_ERROR(failure);
  // Entries are sorted on key plus row pointer; InsertIndexEntry later takes them in this order.
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return BytesBefore(a.bytes, b.bytes); });
  if (!index.unique()) return Status::Ok();
  auto key_of = [](const Entry& e) { return std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.end() - 4); };
  // Compares each entry with the one before it, with the row pointer stripped off both.
  for (std::size_t i = 1; i < entries->size(); ++i) {
    const Entry& a = (*entries)[i - 1];
    const Entry& b = (*entries)[i];
    // Two all-NULL rows may therefore share a key in a unique index.
    if (!a.all_null && !b.all_null && key_of(a) == key_of(b)) {
      return Status::InvalidArgument("the unique index " + name + " cannot be made: table " + table.name +
                                     " holds duplicate values");
    }
  }
  return Status::Ok();
}

// A data page of one row: the new index's page map, an inline map that
// starts empty (pages are set through the map writer, which grows it).
Status NewPageMap(Database& db, RowId* map) {
  // Allocates the page that will hold the single map row; RowId row 0 is that row.
  std::uint32_t page;
  JET_RETURN_IF_ERROR(db.pager().Allocate(&page));
  // The layout is the Jet 4 one.
  const DataPageLayout layout = DataPageLayout::For(4);
  std::vector<std::uint8_t> bytes = NewDataPage(layout, 0);
  std::vector<std::uint8_t> row(69, 0);  // 00, first page 0, 64 bytes of bits
  // BuildDataPage writes the 69-byte row into the empty page at row number 0.
  if (!BuildDataPage(layout, {PageRow{0, row}}, &bytes)) return Status::Corruption("page map row does not fit");
  JET_RETURN_IF_ERROR(db.pager().Write(page, std::move(bytes)));
  *map = RowId{page, 0};
  return Status::Ok();
}

// Little-endian, low byte first; Append32 writes the low 16 bits first.
void Append16(std::vector<std::uint8_t>* b, std::uint16_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t>* b, std::uint32_t v) {
  Append16(b, static_cast<std::uint16_t>(v));
  Append16(b, static_cast<std::uint16_t>(v >> 16));
}

// Unused column slots hold 0xFFFF with order byte 0; then come the map pointer, the root page, a
// zero word, the flags byte and 5 zero bytes.
std::vector<std::uint8_t> RealDefinition(const RealIndex& index, std::uint32_t map_pointer) {
  std::vector<std::uint8_t> b;
  Append32(&b, kAccessRealStamp);
  for (std::size_t k = 0; k < kMaxIndexColumns; ++k) {
    if (k < index.columns.size()) {
      Append16(&b, index.columns[k].column_number);
      b.push_back(index.columns[k].ascending ? 0x01 : 0x00);
    } else {
      Append16(&b, 0xFFFF);
      b.push_back(0x00);
    }
  }
  // AddIndex passes page << 8 | row, so the map row's number sits in the low byte.
  Append32(&b, map_pointer);
  Append32(&b, index.first_page);
  Append32(&b, 0);
  b.push_back(index.flags);
  b.insert(b.end(), 5, 0);
  return b;
}

// What a logical index says about a relationship; an ordinary index's
// as Access writes it.
struct LogicalLink {
  std::uint8_t side = 0;
  std::uint32_t other_index = 0xFFFFFFFF, other_tdef_page = 0;
  // AddForeignKeyIndex replaces these with 1 or 0 from its design.
  std::uint8_t cascade_update = 0x04, cascade_delete = 0x04;
};

// Field order: stamp, logical number, real index number, side, other index, other definition page,
// two cascade bytes, type, zero word. Callers pass type 1 for a primary key, 0 for an ordinary
// index and 2 for a relationship index.
std::vector<std::uint8_t> LogicalDefinition(std::uint32_t number, std::uint32_t real, std::uint8_t type,
                                            const LogicalLink& link) {
  std::vector<std::uint8_t> b;
  Append32(&b, kAccessLogicalStamp);
  Append32(&b, number);
  Append32(&b, real);
  b.push_back(link.side);
  Append32(&b, link.other_index);
  Append32(&b, link.other_tdef_page);
  b.push_back(link.cascade_update);
  b.push_back(link.cascade_delete);
  b.push_back(type);
  Append32(&b, 0);
  return b;
}

// Rereads the definition page AddIndex just wrote and sets the second 32-bit word of the real
// index's 12-byte count slot. Example: real index 1 writes at 0x3F + 12 + 4 = 0x4F.
Status SetEntryCount(Database& db, const TableDef& table, std::size_t real, std::uint32_t count) {
  PageBytes page;
  JET_RETURN_IF_ERROR(db.pager().Read(table.tdef_page, &page));
  std::vector<std::uint8_t> bytes = *page;
  Put32(&bytes[0x3F + kRealCountBytes * real + 4], count);
  return db.pager().Write(table.tdef_page, std::move(bytes));
}

// The 2-byte prefix is the UTF-16 byte length: "Id" gives a prefix of 4 and 6 bytes in all.
Status NameBytes(const std::string& name, std::vector<std::uint8_t>* bytes) {
  std::vector<std::uint8_t> utf16;
  JET_RETURN_IF_ERROR(Utf8ToUtf16(name, &utf16));
  bytes->clear();
  Append16(bytes, static_cast<std::uint16_t>(utf16.size()));
  bytes->insert(bytes->end(), utf16.begin(), utf16.end());
  return Status::Ok();
}

// Example: a new real index named "Id" needs 12 + 52 + 28 + 6 = 98 bytes.
std::size_t Growth(const std::vector<std::uint8_t>& name, bool new_real) {
  return (new_real ? kRealCountBytes + kRealBytes : 0) + kLogicalBytes + name.size();
}

// Adds the logical index `name` of `type` to `table`: over the real index
// `share`, or (share < 0) over the new real index `index` (columns and
// flags set), which gets `entries`.
Status AddIndex(Database& db, const TableDef& table, const std::string& name, int share, RealIndex index,
                const std::vector<Entry>& entries, std::uint8_t type, const LogicalLink& link) {
  // Works on a copy of the page; nothing is written until every splice and the Refit have
  // succeeded.
  std::vector<std::uint8_t> page;
  JET_RETURN_IF_ERROR(ReadDefinition(db, table, &page));
  TdefParts parts;
  JET_RETURN_IF_ERROR(FindParts(page, table, &parts));
  std::vector<std::uint8_t> name_bytes;
  JET_RETURN_IF_ERROR(NameBytes(name, &name_bytes));
  const bool new_real = share < 0;
  const std::size_t used = UsedBytes(page);
  const std::size_t growth = Growth(name_bytes, new_real);
  // Tested before any page is allocated, so a definition that would overflow leaves the file
  // untouched.
  if (used + growth > page.size()) {
    return Status::NotSupported("table " + table.name + ": its definition would no longer fit one page");
  }
  RowId map;
  // A new real index gets its own page map and an empty root index page tied to this table's
  // definition page.
  if (new_real) {
    JET_RETURN_IF_ERROR(NewPageMap(db, &map));
    JET_RETURN_IF_ERROR(db.pager().Allocate(&index.first_page));
    IndexPage root;
    root.tdef_page = table.tdef_page;
    std::vector<std::uint8_t> root_bytes;
    BuildIndexPage(root, db.pager().page_size(), &root_bytes);
    JET_RETURN_IF_ERROR(db.pager().Write(index.first_page, std::move(root_bytes)));
  }
  // New numbers are the current counts, so the new real and logical definitions go after all
  // existing ones.
  const auto real_number = new_real ? static_cast<std::uint32_t>(table.real_indexes.size())
                                    : static_cast<std::uint32_t>(share);
  const auto logical_number = static_cast<std::uint32_t>(table.indexes.size());
  // Back to front, so that the earlier offsets stay right.
  const std::size_t page_size = page.size();
  // Drops the free tail so the splices insert into used bytes only; Refit pads it back.
  page.resize(used);
  Splice(&page, parts.names_end, name_bytes);
  Splice(&page, parts.names, LogicalDefinition(logical_number, real_number, type, link));
  if (new_real) {
    Splice(&page, parts.logicals, RealDefinition(index, (map.page << 8) | map.row));
    // A zeroed count slot; SetEntryCount fills in the entry count once the tree is built.
    Splice(&page, parts.real_counts_end, std::vector<std::uint8_t>(kRealCountBytes, 0));
    // The real index count lives at 0x33 and the logical count at 0x2F.
    Put32(&page[0x33], real_number + 1);
  }
  Put32(&page[0x2F], logical_number + 1);
  JET_RETURN_IF_ERROR(Refit(&page, page_size, used, static_cast<long>(growth), table.name));
  // The definition is written before the entries go in, so InsertIndexEntry and SetEntryCount see
  // the new index on the page.
  JET_RETURN_IF_ERROR(db.pager().Write(table.tdef_page, std::move(page)));
  if (new_real) {
    // The root page must be in the map before inserts can allocate more pages.
    JET_RETURN_IF_ERROR(MarkPageInMap(db.pager(), map, index.first_page, true));
    for (const Entry& e : entries) {
      std::vector<std::uint32_t> allocated;
      JET_RETURN_IF_ERROR(InsertIndexEntry(db.pager(), table, index.first_page, e.bytes, &allocated));
      // Inserts may allocate further index pages; each one is marked in the new index's map.
      for (std::uint32_t p : allocated) JET_RETURN_IF_ERROR(MarkPageInMap(db.pager(), map, p, true));
    }
    JET_RETURN_IF_ERROR(SetEntryCount(db, table, real_number, static_cast<std::uint32_t>(entries.size())));
  }
  // Refreshes the cached TableDef so it includes the new index.
  return db.ReloadTables();
}

}  // namespace

Status CreateIndex(Database& db, const IndexDesign& design) {
  if (db.info().jet_version != 4) return Status::NotSupported("creating indexes in Jet 3 (Access 97) files");
  // Only unencoded Jet 4 files are handled.
  if (db.info().encoded) return Status::NotSupported("creating indexes in encoded databases");
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(design.table, &table));
  RealIndex index;
  JET_RETURN_IF_ERROR(CheckDesign(*table, design, &index.columns));
  index.flags = kRealFlagBase;
  // A primary key is always unique and required, and never ignores NULLs.
  if (design.unique || design.primary) index.flags |= RealIndex::kFlagUnique;
  if (design.required || design.primary) index.flags |= RealIndex::kFlagRequired;
  if (design.ignore_nulls && !design.primary) index.flags |= RealIndex::kFlagIgnoreNulls;
  std::vector<Entry> entries;
  // Every row is checked before anything is written, so a NULL or a duplicate changes nothing.
  JET_RETURN_IF_ERROR(BuildEntries(db, *table, index, design.name, &entries));
  // Share -1 asks AddIndex for a new real index.
  return AddIndex(db, *table, design.name, -1, std::move(index), entries, design.primary ? 1 : 0, LogicalLink{});
}

// Runs the same version, name and room checks as the add without writing anything; a duplicate
// name is NotSupported here rather than InvalidArgument.
Status CheckForeignKeyIndexRoom(Database& db, const TableDef& table, const std::string& name, bool new_real) {
  if (db.info().jet_version != 4) return Status::NotSupported("creating indexes in Jet 3 (Access 97) files");
  if (db.info().encoded) return Status::NotSupported("creating indexes in encoded databases");
  if (FindLogical(table, name) >= 0)
    return Status::NotSupported("table " + table.name + " has an index named " + name + " already");
  std::vector<std::uint8_t> page;
  JET_RETURN_IF_ERROR(ReadDefinition(db, table, &page));
  std::vector<std::uint8_t> name_bytes;
  JET_RETURN_IF_ERROR(NameBytes(name, &name_bytes));
  // Same room test as AddIndex, using the same Growth figure.
  if (UsedBytes(page) + Growth(name_bytes, new_real) > page.size())
    return Status::NotSupported("table " + table.name + ": its definition would no longer fit one page");
  return Status::Ok();
}

Status AddForeignKeyIndex(Database& db, const ForeignKeyIndexDesign& design) {
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(design.table, &table));
  // The room check comes first, before any scan of the table.
  JET_RETURN_IF_ERROR(CheckForeignKeyIndexRoom(db, *table, design.name, design.share < 0));
  LogicalLink link;
  link.side = design.side;
  link.other_index = design.other_index;
  link.other_tdef_page = design.other_tdef_page;
  link.cascade_update = design.cascade_update ? 1 : 0;
  link.cascade_delete = design.cascade_delete ? 1 : 0;
  RealIndex index;
  std::vector<Entry> entries;
  // A new real index for a relationship has every column ascending and only the base flag: not
  // unique, not required.
  if (design.share < 0) {
    IndexDesign child_index;
    child_index.name = design.name;
    for (const std::string& c : design.columns) child_index.columns.push_back(IndexColumnDesign{c, true});
    // The name is the relationship's; it is checked free above.
    JET_RETURN_IF_ERROR(CheckDesign(*table, child_index, &index.columns));
    index.flags = kRealFlagBase;
    JET_RETURN_IF_ERROR(BuildEntries(db, *table, index, design.name, &entries));
  } else if (static_cast<std::size_t>(design.share) >= table->real_indexes.size()) {
    return Status::InvalidArgument("table " + table->name + " has no real index " + std::to_string(design.share));
  }
  // Type 2 marks the logical index as a relationship's, as DropIndex's foreign_key check reads it.
  return AddIndex(db, *table, design.name, design.share, std::move(index), entries, 2, link);
}

// Relationships name other tables' indexes by their logical numbers, which
// a drop renumbers: a table in any relationship keeps its indexes.
Status RefuseIfRelated(Database& db, const TableDef& table) {
  std::shared_ptr<const TableDef> relationships;
  // Without a readable MSysRelationships table there are no relationships to protect.
  if (!db.GetTable("MSysRelationships", &relationships).ok()) return Status::Ok();
  const int from = relationships->FindColumn("szObject"), to = relationships->FindColumn("szReferencedObject"),
            named = relationships->FindColumn("szRelationship");
  // The relationship name column is optional; the two object columns are not.
  if (from < 0 || to < 0) return Status::Corruption("MSysRelationships lacks its szObject or szReferencedObject column");
  std::string related;
  JET_RETURN_IF_ERROR(db.Scan(*relationships, ScanOptions{}, [&](RowId, const Row& row) {
    // Either side of a relationship counts.
    for (int c : {from, to}) {
      const auto* t = std::get_if<std::string>(&row[c]);
      if (t && EqualsIgnoreCase(*t, table.name)) {
        const auto* n = named >= 0 ? std::get_if<std::string>(&row[named]) : nullptr;
        // The fallback keeps `related` non-empty when the name is missing or not a string.
        related = n ? *n : "?";
        // The first matching row is enough; the scan stops.
        return false;
      }
    }
    return true;
  }));
  if (related.empty()) return Status::Ok();
  return Status::NotSupported("table " + table.name + " takes part in the relationship " + related +
                              ": its indexes are not dropped");
}

Status DropIndex(Database& db, const std::string& table_name, const std::string& name) {
  if (db.info().jet_version != 4) return Status::NotSupported("dropping indexes in Jet 3 (Access 97) files");
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable(table_name, &table));
  const int logical = FindLogical(*table, name);
  if (logical < 0) return Status::InvalidArgument("table " + table->name + " has no index named " + name);
  const Index& dropped = table->indexes[logical];
  // Relationship indexes are refused here, before the relationship check.
  if (dropped.foreign_key()) {
    return Status::NotSupported("index " + name + " belongs to a relationship; it goes with the relationship");
  }
  JET_RETURN_IF_ERROR(RefuseIfRelated(db, *table));
  const std::uint32_t real = dropped.real_index;
  // The real index goes only if no other logical index uses it.
  const bool shared = std::count_if(table->indexes.begin(), table->indexes.end(),
                                    [&](const Index& i) { return i.real_index == real; }) > 1;
  std::vector<std::uint8_t> page;
  JET_RETURN_IF_ERROR(ReadDefinition(db, *table, &page));
  TdefParts parts;
  JET_RETURN_IF_ERROR(FindParts(page, *table, &parts));
  const std::size_t used = UsedBytes(page), page_size = page.size();
  // Cuts then work on used bytes; Refit pads the page back.
  page.resize(used);
  // The name, then the logical definition, then (unshared) the real one.
  std::size_t at = parts.names;
  // Walks the names by position, since the logical definitions and names share an order.
  for (int i = 0; i < logical; ++i) at += 2 + Get16(&page[at]);
  const std::size_t name_bytes = 2 + Get16(&page[at]);
  Cut(&page, at, name_bytes);
  long shrink = static_cast<long>(name_bytes + kLogicalBytes);
  // The name lay after the logical definitions, so this offset is still valid after the first cut.
  Cut(&page, parts.logicals + kLogicalBytes * static_cast<std::size_t>(logical), kLogicalBytes);
  // Logical numbers above the dropped one move down; so do real numbers
  // when the real index goes.
  const std::uint32_t dropped_number = dropped.number;
  // After the cut, one fewer logical definition sits at parts.logicals. Word 4 holds the logical
  // number and word 8 the real number, as LogicalDefinition writes them.
  for (std::size_t i = 0; i + 1 < table->indexes.size(); ++i) {
    std::uint8_t* d = &page[parts.logicals + kLogicalBytes * i];
    // Example: dropping logical 1 of 3 turns the one numbered 2 into 1.
    if (Get32(d + 4) > dropped_number) Put32(d + 4, Get32(d + 4) - 1);
    if (!shared && Get32(d + 8) > real) Put32(d + 8, Get32(d + 8) - 1);
  }
  if (!shared) {
    // The real definitions lie after the count slots and before everything already cut, so this
    // cut comes before the count-slot cut.
    Cut(&page, parts.reals + kRealBytes * real, kRealBytes);
    Cut(&page, 0x3F + kRealCountBytes * real, kRealCountBytes);
    shrink += static_cast<long>(kRealBytes + kRealCountBytes);
    Put32(&page[0x33], Get32(&page[0x33]) - 1);
  }
  Put32(&page[0x2F], Get32(&page[0x2F]) - 1);
  // A negative delta; Refit zeroes the freed tail and raises the free-space field.
  JET_RETURN_IF_ERROR(Refit(&page, page_size, used, -shrink, table->name));
  JET_RETURN_IF_ERROR(db.pager().Write(table->tdef_page, std::move(page)));
  return db.ReloadTables();
}

}  // namespace jet
