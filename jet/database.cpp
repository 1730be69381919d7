// The database: catalog, scans and row writes over the page-type modules.
//
// The catalog is MSysObjects, whose definition is always on page 2; each of
// its rows with Type 1 is a local table whose definition starts on page
// (Id & 0xFFFFFF).  User tables are those whose Flags have neither
// 0x80000000 nor 0x00000002 (system, hidden).  See doc/jet-format.md.
#include "jet/database.h"

#include <algorithm>
#include <map>
#include <optional>

#include "jet/format/bytes.h"
#include "jet/format/codec.h"
#include "jet/format/data_page.h"
#include "jet/format/header.h"
#include "jet/format/index_key.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/format/row_codec.h"
#include "jet/format/table_def.h"
#include "jet/format/usage_map.h"
#include "jet/storage/page_source.h"

namespace jet {
namespace {

// MSysObjects' own definition is read from this page, and a catalog row whose masked Id equals it
// is a second name for MSysObjects: LoadCatalog copies the already parsed definition for it
// instead of reading the page again.
constexpr std::uint32_t kCatalogPage = 2;
// TableNames leaves out an entry whose Flags has this bit or kFlagHidden set. GetTable still finds
// such an entry by name.
constexpr std::uint32_t kFlagSystem = 0x80000000u;
constexpr std::uint32_t kFlagHidden = 0x00000002u;
// The Type value that LoadCatalog keeps. Rows of any other type, or rows whose Type is not an
// integer, are skipped.
constexpr std::int64_t kTypeTable = 1;
// A page is kept in a table's free-space map while it can take a small row.
constexpr std::uint16_t kRoomThreshold = 64;
// A moved row points to its new home; that one never moves again, but allow
// a short chain from older writers.
constexpr int kMaxMoveHops = 4;

// Splits a moved-row pointer so that its high 24 bits give the page and its low 8 bits give the
// slot. For example, 0x00012C07 becomes page 0x12C (300), row 7. This is the inverse of the
// PackPointer call in UpdateRow.
RowId PointerToRowId(std::uint32_t word) { return RowId{word >> 8, std::uint16_t(word & 0xFF)}; }

// Gives the same row label that the decoders get through RowName, so errors from the move chain
// name rows the same way as decode errors.
std::string RowWhere(const TableDef& t, RowId id) { return RowName(t, id).str(); }

// The Pager seen through the database's page encoding.
class PagerSource : public PageSource {
 public:
  // Holds the pager by reference, so the Impl that owns both must keep the pager alive for as long
  // as this source exists.
  PagerSource(Pager& pager, int jet_version, std::uint32_t key)
      : pager_(pager), jet_version_(jet_version), key_(key) {}
  int jet_version() const override { return jet_version_; }
  std::uint32_t page_size() const override { return pager_.page_size(); }
  std::uint32_t page_count() const override { return pager_.page_count(); }
  // Every page read for the format modules passes through here. It checks the size first, so a
  // short or long page never reaches CodePage or the parsers.
  Status ReadPage(std::uint32_t number, PageBytes* page) override {
    JET_RETURN_IF_ERROR(pager_.Read(number, page));
    if ((*page)->size() != pager_.page_size()) {
      return Status::Corruption("page " + std::to_string(number) + " has the wrong size");
    }
    // The decoded copy is a new buffer, so the pager's cached bytes stay untouched. Page 0 is
    // always returned as read.
    if (key_ != 0 && number != 0) {
      auto decoded = std::make_shared<std::vector<std::uint8_t>>(**page);
      CodePage(key_, number, decoded->data(), decoded->size());
      *page = std::move(decoded);
    }
    return Status::Ok();
  }
  // Writes and allocations go straight to the pager, which keeps them inside its current write
  // transaction until Commit or Rollback.
  Status WritePage(std::uint32_t number, std::vector<std::uint8_t> data) override {
    if (key_ != 0) return Status::NotSupported("writing to an encoded database");
    return pager_.Write(number, std::move(data));
  }
  Status AllocatePage(std::uint32_t* number) override {
    if (key_ != 0) return Status::NotSupported("writing to an encoded database");
    return pager_.Allocate(number);
  }

 private:
  Pager& pager_;
  int jet_version_;
  std::uint32_t key_;
};

// One table found in MSysObjects. Either table is set or error says why its definition could not
// be parsed, never both.
struct CatalogEntry {
  std::string name;
  std::uint32_t flags = 0;
  // Used by RulesOf to read this table's LvProp column from the catalog.
  RowId row;  // its row in MSysObjects
  std::shared_ptr<const TableDef> table;
  Status error;  // why the definition could not be read; table is null then
};

// What the writer remembers about a table between statements.  Every hint is
// checked against the page before use, so a rolled-back statement or another
// process's change cannot mislead it.
struct WriteHints {
  // An estimate of free bytes per data page that PlaceRow keeps up to date. It is filled from the
  // free-space map on first use and reset only when the hints are cleared.
  PageRoom room;  // data pages that had room
  bool room_loaded = false;
  // Created lazily by LongValues and shared by every insert and update of the table, so long-value
  // pages it has started can be reused across rows.
  std::unique_ptr<LongValueWriter> long_values;
};

}  // namespace

// Shared state behind Database. The catalog and its derived caches (msys, rules, relationships)
// always describe one pager generation. The hints live across statements but are keyed by tdef
// page, so they must be dropped when tdef pages may be reused.
struct Database::Impl {
  std::unique_ptr<Pager> pager;
  OpenOptions options;
  DefinitionPage definition;
  std::unique_ptr<PagerSource> pages;
  std::vector<CatalogEntry> catalog;
  // The pager generation the catalog was read at. EnsureCatalog reloads when the pager's
  // generation no longer matches.
  std::uint64_t loaded_generation = 0;
  bool catalog_loaded = false;
  // Commit compares this with the row count now on page 2 to tell whether the transaction added or
  // removed catalog rows.
  std::uint32_t catalog_rows = 0;  // MSysObjects' row count when the catalog was loaded
  // At most one transaction at a time. The public Begin calls refuse to open a second one, and
  // WithRead opens a read only when this is kNone.
  enum class Txn { kNone, kRead, kWrite } txn = Txn::kNone;
  // When null, CheckWritable refuses writes to any table that has real indexes.
  std::unique_ptr<IndexMaintainer> indexes;
  std::unique_ptr<RuleEvaluator> evaluator;
  std::shared_ptr<const TableDef> msys;                         // MSysObjects
  std::map<std::uint32_t, std::shared_ptr<const TableRules>> rules;  // by tdef page; as of the catalog
  bool relationships_loaded = false;
  std::vector<Relationship> relationships;
  // Created on demand by operator[] in PlaceRow, LongValues and FreeRowSlot.
  std::map<std::uint32_t, WriteHints> hints;  // by tdef page
  // Pages numbered from here up were appended by the current write. Commit claims them in the
  // free-page map, and a rollback drops the hints kept for them.
  std::uint32_t pages_at_begin = 0;            // the file's page count when the write began

  // The catalog as the write transaction found it, kept from the first time
  // the transaction reread it (a table made, dropped or redefined), so that
  // Rollback puts it back: the file is as it was, and so is its catalog.
  struct CatalogState {
    std::vector<CatalogEntry> catalog;
    std::uint64_t loaded_generation = 0;
    bool catalog_loaded = false;
    std::uint32_t catalog_rows = 0;
    std::shared_ptr<const TableDef> msys;
    std::map<std::uint32_t, std::shared_ptr<const TableRules>> rules;
    bool relationships_loaded = false;
    std::vector<Relationship> relationships;
  };
  // Filled only by the first ReloadInWrite of a write transaction. It is emptied by a successful
  // Commit or by RestoreCatalogAfterRollback.
  std::optional<CatalogState> catalog_before_write;

  // Row codecs read through the transaction-aware PagerSource, so inside a write they see the
  // transaction's own uncommitted pages.
  RowContext context() { return RowContext{pages.get(), definition.info.jet_version, definition.info.code_page}; }
  DataPageLayout layout() const { return DataPageLayout::For(definition.info.jet_version); }

  Status ReadTableDef(std::uint32_t first_page, TableDef* t);
  Status LoadCatalog();
  Status EnsureCatalog();
  // Inside a write: rereads the catalog through the transaction's own pages
  // after a change to MSysObjects or to a table definition, the state it
  // replaces kept for Rollback.
  Status ReloadInWrite();
  // A row of MSysObjects written: a table made, dropped or its properties
  // changed.  GetTable and TableNames show it from now on.
  Status CatalogRowWritten(const TableDef& t) { return t.tdef_page == kCatalogPage ? ReloadInWrite() : Status::Ok(); }
  // Called after both Rollback and a failed Commit. It must run after the pager has rolled back,
  // because catalog_loaded is then cleared by the caller.
  void RestoreCatalogAfterRollback();
  // The visitor returns false to stop. An empty ColumnReads decodes every column.
  Status ScanRows(const TableDef& t, const ColumnReads& wanted, const RowVisitor& visit);
  Status ScanCells(const TableDef& t, const ColumnReads& wanted, CellArena* arena, const CellVisitor& visit);
  // Follows moved-row pointers from id. Home receives the slot that actually holds the row's
  // bytes, which differs from id only when the row was moved.
  Status ReadRowBytes(const TableDef& t, RowId id, std::vector<std::uint8_t>* bytes, RowId* home);
  Status DecodeAt(const TableDef& t, RowId id, const ColumnReads& wanted, Row* row);
  Status DecodeCellsAt(const TableDef& t, RowId id, const ColumnReads& wanted, CellArena* arena,
                       std::vector<Cell>* cells);

  // Write side.
  Status CheckWritable(const TableDef& t);
  // Applies row_delta to the stored row count. When a row is given, it also raises the AutoNumber
  // counter to the largest value that row holds in an AutoNumber column.
  Status AdjustTdef(const TableDef& t, int row_delta, const Row* autonumbers);
  Status AssignAutoNumbers(const TableDef& t, Row* row);
  LongValueWriter& LongValues(const TableDef& t);
  // Places bytes in a data page owned by t, either one with known room or a newly allocated one,
  // and keeps the free-space map in step.
  Status PlaceRow(const TableDef& t, const std::vector<std::uint8_t>& bytes, std::uint16_t flags, RowId* id);
  Status FreeRowSlot(const TableDef& t, RowId id);
  Status FreeLongValues(const TableDef& t, const std::vector<std::uint8_t>& bytes);
  Status NoteRoom(const TableDef& t, std::uint32_t page);

  // Rules.
  Status LoadRelationships();
  Status RulesOf(const TableDef& t, std::shared_ptr<const TableRules>* rules);
  Status FindRows(const TableDef& t, const std::vector<int>& positions, const Row& probe, std::vector<RowId>* ids);
  Status FindRelated(const Relationship& r, bool children, const TableDef& from, const Row& row,
                     std::shared_ptr<const TableDef>* other, std::vector<RowId>* ids);
  // Refuses a child row whose key names no parent (`old`: the row before an
  // update, whose unchanged keys are not looked up again).
  Status CheckParents(const TableDef& t, const TableRules& rules, const Row& row, const Row* old);
  // The children that a parent's delete (`after` null) or key change takes
  // along; refuses when a relationship that does not cascade has any.
  struct Cascade {
    // The child table, the child rows found through the relationship, and the matching key
    // positions. Parent_positions[i] pairs with child_positions[i].
    std::shared_ptr<const TableDef> table;
    std::vector<RowId> rows;
    std::vector<int> parent_positions, child_positions;
  };
  Status ChildrenOf(const TableDef& t, const TableRules& rules, const Row& before, const Row* after,
                    std::vector<Cascade>* cascades);
};

// ---- Reading ---------------------------------------------------------------

Status Database::Impl::ReadTableDef(std::uint32_t first_page, TableDef* t) {
  // The definition may span several pages. The first page is kept whole, header included, and each
  // further page adds only its bytes from offset 8 on.
  std::vector<std::uint8_t> bytes;
  std::uint32_t page_number = first_page;
  // A well-formed chain ends with a next-page field of 0. Allowing more hops than the file has
  // pages catches a cycle: with 100 pages, a chain that loops fails at its 101st hop.
  for (std::uint32_t hops = 0; page_number != 0; ++hops) {
    if (hops > pages->page_count()) {
      return Status::Corruption("table definition on page " + std::to_string(first_page) + ": page chain loops");
    }
    PageBytes page;
    JET_RETURN_IF_ERROR(pages->ReadPage(page_number, &page));
    // Type byte 0x02 marks a table definition page, so a wrong Id or a broken next pointer is
    // reported here rather than as a parse error.
    if ((*page)[0] != 0x02) {
      return Status::Corruption("page " + std::to_string(page_number) + ": expected a table definition page, found type " +
                                std::to_string((*page)[0]));
    }
    if (bytes.empty()) {
      bytes = *page;
    } else {
      bytes.insert(bytes.end(), page->begin() + 8, page->end());
    }
    // The next page of the chain, read from offset 4 of the current page.
    page_number = Get32(page->data() + 4);
  }
  // The page number passed is the table's identity (tdef_page). It is what data pages name as
  // their owner and what the hints and rules maps are keyed by.
  return ParseTableDef(definition.info.jet_version, definition.info.code_page, bytes, first_page, t);
}

// Rebuilds the catalog from scratch. Nothing is replaced unless the MSysObjects definition and the
// scan both succeed, so on failure the previous catalog, rules and relationships stay as they
// were.
Status Database::Impl::LoadCatalog() {
  auto msys = std::make_shared<TableDef>();
  JET_RETURN_IF_ERROR(ReadTableDef(kCatalogPage, msys.get()));
  msys->name = "MSysObjects";
  const int id_col = msys->FindColumn("Id"), name_col = msys->FindColumn("Name"),
            type_col = msys->FindColumn("Type"), flags_col = msys->FindColumn("Flags");
  if (id_col < 0 || name_col < 0 || type_col < 0 || flags_col < 0) {
    return Status::Corruption("catalog (page 2) lacks the Id, Name, Type or Flags column");
  }
  // Only the four columns LoadCatalog needs are decoded. Memo or binary columns of MSysObjects,
  // such as LvProp, are skipped, so their long values are not read.
  ColumnReads wanted(msys->columns.size(), ColumnRead::kSkip);
  for (int c : {id_col, name_col, type_col, flags_col}) wanted[c] = ColumnRead::kDecode;
  std::vector<CatalogEntry> entries;
  std::vector<std::uint32_t> tdef_pages;
  // The rows are collected before any table definition is read. Entries and tdef_pages grow
  // together, so index i pairs a name with its page.
  Status scan = ScanRows(*msys, wanted, [&](RowId at, const Row& row) {
    auto* type = std::get_if<std::int64_t>(&row[type_col]);
    auto* id = std::get_if<std::int64_t>(&row[id_col]);
    auto* name = std::get_if<std::string>(&row[name_col]);
    // Rows with a NULL or non-integer Id, Name or Type are not tables for this catalog and are
    // passed over without an error.
    if (!type || !id || !name || *type != kTypeTable) return true;
    CatalogEntry e;
    e.name = *name;
    e.row = at;
    if (auto* f = std::get_if<std::int64_t>(&row[flags_col])) e.flags = std::uint32_t(*f);
    entries.push_back(std::move(e));
    // Only the low 24 bits of Id give the page. For example, Id 0x01000007 gives tdef page 7.
    tdef_pages.push_back(std::uint32_t(*id) & 0x00FFFFFF);
    return true;
  });
  JET_RETURN_IF_ERROR(scan);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The copy keeps msys shared but unrenamed. An entry naming page 2 gets its own definition
    // object carrying the catalog's name for it.
    if (tdef_pages[i] == kCatalogPage) {
      auto def = std::make_shared<TableDef>(*msys);
      def->name = entries[i].name;
      entries[i].table = def;
      continue;
    }
    auto def = std::make_shared<TableDef>();
    Status s = ReadTableDef(tdef_pages[i], def.get());
    if (!s.ok()) {
      // One unreadable definition does not hide the other tables; asking
      // for this one reports why.
      entries[i].error = s.code() == Status::Code::kNotSupported
                             ? Status::NotSupported("table " + entries[i].name + ": " + s.message())
                             : Status::Corruption("table " + entries[i].name + ": " + s.message());
      continue;
    }
    def->name = entries[i].name;
    entries[i].table = std::move(def);
  }
  // Rules and relationships were built from the previous catalog's definitions and
  // MSysRelationships rows, so they are dropped and rebuilt on demand by RulesOf and
  // LoadRelationships.
  catalog = std::move(entries);
  catalog_rows = msys->row_count;
  this->msys = msys;
  rules.clear();
  relationships_loaded = false;
  relationships.clear();
  catalog_loaded = true;
  // After this, EnsureCatalog skips reloading until the pager reports a different generation.
  loaded_generation = pager->generation();
  return Status::Ok();
}

Status Database::Impl::EnsureCatalog() {
  // A generation change means the file changed since the load, for example through another
  // writer's commit or our own rollback, so the whole catalog is read again.
  if (catalog_loaded && loaded_generation == pager->generation()) return Status::Ok();
  return LoadCatalog();
}

Status Database::Impl::ReloadInWrite() {
  // Only the first reload in a write keeps a snapshot. Later reloads in the same transaction leave
  // it alone, so Rollback returns to the catalog from before the transaction, not the one from
  // before the last reload. Reloads in a read transaction keep none.
  if (txn == Txn::kWrite && !catalog_before_write) {
    catalog_before_write = CatalogState{catalog, loaded_generation, catalog_loaded, catalog_rows,
                                        msys,    rules,             relationships_loaded, relationships};
  }
  return LoadCatalog();
}

// First drops the hints of every tdef page at or above pages_at_begin, since those tables were
// made by the rolled-back write. For example, with pages_at_begin 120, hints for page 125 go and
// hints for page 40 stay.
void Database::Impl::RestoreCatalogAfterRollback() {
  // Tables made in the transaction are gone, and their tdef pages may be
  // given to other tables: what the writer remembered of them goes too.
  hints.erase(hints.lower_bound(pages_at_begin), hints.end());
  // When the write never reloaded the catalog, the in-memory catalog is already the one from
  // before it.
  if (!catalog_before_write) return;
  CatalogState& before = *catalog_before_write;
  catalog = std::move(before.catalog);
  loaded_generation = before.loaded_generation;
  catalog_loaded = before.catalog_loaded;
  catalog_rows = before.catalog_rows;
  msys = std::move(before.msys);
  rules = std::move(before.rules);
  relationships_loaded = before.relationships_loaded;
  relationships = std::move(before.relationships);
  catalog_before_write.reset();
}

Status Database::Impl::ReadRowBytes(const TableDef& t, RowId id, std::vector<std::uint8_t>* bytes, RowId* home) {
  RowId at = id;
  // With kMaxMoveHops at 4, up to four pointers are followed. The slot read at the fifth hop must
  // hold the row itself, or the chain is reported broken.
  for (int hop = 0;; ++hop) {
    std::uint16_t flags;
    JET_RETURN_IF_ERROR(ReadSlot(*pages, at, bytes, &flags));
    if (flags != kSlotMoved) {
      if (home) *home = at;
      return Status::Ok();
    }
    // A moved slot must hold a 4-byte pointer. A shorter one cannot be followed.
    if (hop == kMaxMoveHops || bytes->size() < 4) {
      return Status::Corruption(RowWhere(t, id) + ": moved-row pointer chain is broken");
    }
    // The pointer is the first 32 bits of the moved slot. The loop then reads the slot it names.
    at = PointerToRowId(Get32(bytes->data()));
  }
}

Status Database::Impl::DecodeAt(const TableDef& t, RowId id, const ColumnReads& wanted, Row* row) {
  std::vector<std::uint8_t> bytes;
  // The row is decoded under its original id, so errors name the RowId callers use, not the page
  // the row moved to.
  JET_RETURN_IF_ERROR(ReadRowBytes(t, id, &bytes, nullptr));
  return DecodeRow(context(), t, bytes.data(), bytes.size(), wanted, RowName(t, id), row);
}

Status Database::Impl::DecodeCellsAt(const TableDef& t, RowId id, const ColumnReads& wanted, CellArena* arena,
                                     std::vector<Cell>* cells) {
  std::vector<std::uint8_t> bytes;
  JET_RETURN_IF_ERROR(ReadRowBytes(t, id, &bytes, nullptr));
  return DecodeCells(context(), t, bytes.data(), bytes.size(), wanted, RowName(t, id), arena, cells);
}

Status Database::Impl::ScanCells(const TableDef& t, const ColumnReads& wanted, CellArena* arena,
                                 const CellVisitor& visit) {
  // Every page listed in the table's usage map is visited in the map's order. Rows come out in
  // page order, then slot order, not in any key order.
  std::vector<std::uint32_t> owned;
  JET_RETURN_IF_ERROR(ReadUsageMap(*pages, t.used_pages, &owned));
  const DataPageLayout lay = layout();
  const RowContext ctx = context();
  std::vector<Cell> cells;
  // A page whose type byte is not 0x01, or whose owner field names another tdef page, is skipped
  // without error.
  for (std::uint32_t number : owned) {
    PageBytes page;
    JET_RETURN_IF_ERROR(pages->ReadPage(number, &page));
    // The map also names the table's long-value pages (and, in damaged or
    // old files, strays): only data pages of this table hold its rows.
    if ((*page)[0] != 0x01 || Get32(page->data() + lay.owner) != t.tdef_page) continue;
    DataPage view;
    JET_RETURN_IF_ERROR(DataPage::Parse(*page, number, lay, &view));
    for (std::uint16_t i = 0; i < view.slot_count(); ++i) {
      RowSlot slot;
      JET_RETURN_IF_ERROR(view.Slot(i, &slot));
      // Slots that are the target of a moved row are not visited here. Their rows are reached
      // through the moved slot that points at them, so each row is reported once, under its
      // original RowId.
      if (slot.deleted || slot.overflow_target) continue;
      const RowId id{number, i};
      // The arena is rewound to this mark when the row's cells are dropped or fail to decode, so a
      // scan's memory grows only with the rows the visitor keeps.
      const CellArena::Mark mark = arena->mark();
      Status decoded = slot.moved ? DecodeCellsAt(t, id, wanted, arena, &cells)
                                  : DecodeCells(ctx, t, page->data() + slot.start, slot.end - slot.start, wanted,
                                                RowName(t, id), arena, &cells);
      if (!decoded.ok()) {
        arena->Rewind(mark);
        return decoded;
      }
      // kKeep leaves the cells in the arena for the caller. kDrop and kStop both release them, and
      // kStop also ends the scan with Ok.
      const CellVisit next = visit(id, cells);
      if (next != CellVisit::kKeep) arena->Rewind(mark);
      if (next == CellVisit::kStop) return Status::Ok();
    }
  }
  return Status::Ok();
}

// Rows as values: the cell scan, each row converted and its cells dropped.
Status Database::Impl::ScanRows(const TableDef& t, const ColumnReads& wanted, const RowVisitor& visit) {
  // One arena serves the whole scan. Each row's cells are converted to values and then dropped, so
  // the arena stays at one row's worth.
  CellArena arena;
  Row row;
  return ScanCells(t, wanted, &arena, [&](RowId id, const std::vector<Cell>& cells) {
    row.clear();
    for (const Cell& cell : cells) row.push_back(ToValue(cell));
    // True from the visitor continues to the next row, and false stops the scan.
    return visit(id, row) ? CellVisit::kDrop : CellVisit::kStop;
  });
}

// ---- Writing ---------------------------------------------------------------

Status Database::Impl::CheckWritable(const TableDef& t) {
  // Checks every write must pass before any page is touched: an open write transaction, a Jet 4
  // file that is not encoded, and, for an indexed table, an installed maintainer that accepts it.
  if (txn != Txn::kWrite) return Status::InvalidArgument("row write outside a write transaction");
  if (definition.info.jet_version != 4) return Status::NotSupported("writing to Jet 3 (Access 97) databases");
  if (definition.info.encoded) return Status::NotSupported("writing to an encoded database");
  // Tables without real indexes need no maintainer at all.
  if (!t.real_indexes.empty()) {
    if (!indexes) return Status::NotSupported("table " + t.name + " has indexes and no index upkeep is installed");
    JET_RETURN_IF_ERROR(indexes->CanMaintain(t));
  }
  return Status::Ok();
}

Status Database::Impl::AdjustTdef(const TableDef& t, int row_delta, const Row* row) {
  PageBytes page;
  // The tdef page is read again rather than taken from t, so counts written earlier in the same
  // transaction are kept.
  JET_RETURN_IF_ERROR(pages->ReadPage(t.tdef_page, &page));
  std::vector<std::uint8_t> bytes = *page;
  const TdefLayout tl = TdefLayout::For(definition.info.jet_version);
  // The unsigned add wraps for a negative delta. For example, a count of 5 plus uint32(-1) stores
  // 4. A count already at zero is refused first, so it cannot wrap to 4294967295.
  std::uint32_t count = Get32(bytes.data() + tl.row_count);
  if (row_delta < 0 && count == 0) return Status::Corruption("table " + t.name + ": row count below zero");
  // AssignAutoNumbers only reads the counter. The values it handed out reach the tdef page here: a
  // counter of 41 with a row holding 42 and 43 stores 43.
  Put32(bytes.data() + tl.row_count, count + std::uint32_t(row_delta));
  if (row) {
    // A value given explicitly to an AutoNumber column moves the counter on.
    std::uint32_t counter = Get32(bytes.data() + tl.autonumber);
    // Columns are matched to row values by position, so row must have one value per column of t.
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      auto* v = std::get_if<std::int64_t>(&(*row)[i]);
      if (t.columns[i].autonumber() && v && *v > std::int64_t(counter)) counter = std::uint32_t(*v);
    }
    Put32(bytes.data() + tl.autonumber, counter);
  }
  return pages->WritePage(t.tdef_page, std::move(bytes));
}

Status Database::Impl::AssignAutoNumbers(const TableDef& t, Row* row) {
  // Runs before the row is placed, and the counter it reads is not stored back here. The insert's
  // later AdjustTdef writes the largest assigned value.
  PageBytes page;
  JET_RETURN_IF_ERROR(pages->ReadPage(t.tdef_page, &page));
  // Numbers continue from the stored counter: with 41 stored and two AutoNumber columns NULL in
  // the row, they get 42 and 43.
  std::uint32_t counter = Get32(page->data() + TdefLayout::For(definition.info.jet_version).autonumber);
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    // Only Long AutoNumber columns left NULL receive a value. A value the caller gave is kept and
    // may raise the counter in AdjustTdef.
    if (!c.autonumber() || c.type != ColumnType::kLong || !IsNull((*row)[i])) continue;
    // The counter stops at 0x7FFFFFFF, the largest positive 32-bit signed value, so an assigned
    // number is never negative when read back as a signed long.
    if (counter >= 0x7FFFFFFFu) return Status::InvalidArgument("table " + t.name + ": AutoNumber values exhausted");
    (*row)[i] = std::int64_t(++counter);
  }
  return Status::Ok();
}

LongValueWriter& Database::Impl::LongValues(const TableDef& t) {
  // The writer lives as long as the table's hints. A rollback or a failed commit erases hints and
  // their writers with them.
  WriteHints& h = hints[t.tdef_page];
  if (!h.long_values) h.long_values = std::make_unique<LongValueWriter>(*pages);
  return *h.long_values;
}

Status Database::Impl::NoteRoom(const TableDef& t, std::uint32_t page) {
  PageBytes bytes;
  JET_RETURN_IF_ERROR(pages->ReadPage(page, &bytes));
  // The page stays listed in the free-space map only while it has at least kRoomThreshold free
  // bytes, so Jet and this writer skip nearly full pages.
  bool room = DataPageFreeSpace(*bytes) >= kRoomThreshold;
  return UpdateUsageMap(*pages, t.free_pages, page, room);
}

Status Database::Impl::PlaceRow(const TableDef& t, const std::vector<std::uint8_t>& bytes, std::uint16_t flags,
                                RowId* id) {
  const DataPageLayout lay = layout();
  WriteHints& h = hints[t.tdef_page];
  // The free-space map is read once per table per hint lifetime. After that, h.room is kept
  // current by PlaceRow and FreeRowSlot.
  if (!h.room_loaded) {
    // The free-space map says which pages have room, not how much: each
    // starts as "maybe a page's worth" and is corrected when first looked at.
    h.room_loaded = true;
    std::vector<std::uint32_t> listed;
    JET_RETURN_IF_ERROR(ReadUsageMap(*pages, t.free_pages, &listed));
    h.room.Guess(std::move(listed), lay.page_size);
  }
  // This call tries pages known to have room. It leaves id->page at 0 when none can take the row,
  // which sends control on to allocate a new page.
  JET_RETURN_IF_ERROR(PlaceOnKnownPage(*pages, t.tdef_page, kRoomThreshold, bytes, flags, &h.room, id));
  // The page that took the row may have dropped below the threshold, so its free-space map entry
  // is refreshed.
  if (id->page != 0) return NoteRoom(t, id->page);
  std::uint32_t number;
  JET_RETURN_IF_ERROR(pages->AllocatePage(&number));
  // The new page is stamped with t's tdef page as owner. ScanCells checks this field to tell the
  // table's data pages from other pages in the usage map.
  std::vector<std::uint8_t> out = NewDataPage(lay, t.tdef_page);
  if (!BuildDataPage(lay, {PageRow{flags, bytes}}, &out)) {
    return Status::InvalidArgument("row of " + std::to_string(bytes.size()) + " bytes does not fit a page");
  }
  // A page with too little left is not offered as room to later rows.
  if (DataPageFreeSpace(out) >= kRoomThreshold) h.room.Set(number, DataPageFreeSpace(out));
  JET_RETURN_IF_ERROR(pages->WritePage(number, std::move(out)));
  // Recording the page in used_pages is what lets ScanCells find the new row.
  JET_RETURN_IF_ERROR(UpdateUsageMap(*pages, t.used_pages, number, true));
  *id = RowId{number, 0};
  return NoteRoom(t, number);
}

Status Database::Impl::FreeRowSlot(const TableDef& t, RowId id) {
  // The slot's bytes are emptied and its flags set to 0xC000. The slot index itself stays, so
  // other RowIds on the page keep their numbers.
  JET_RETURN_IF_ERROR(WriteSlot(*pages, id, {}, 0xC000));
  WriteHints& h = hints[t.tdef_page];
  // When the room hints are not yet loaded, nothing is recorded, because PlaceRow's first use
  // reads the free-space map after NoteRoom below has updated it.
  if (h.room_loaded) {
    PageBytes page;
    JET_RETURN_IF_ERROR(pages->ReadPage(id.page, &page));
    h.room.Set(id.page, DataPageFreeSpace(*page));
  }
  return NoteRoom(t, id.page);
}

Status Database::Impl::FreeLongValues(const TableDef& t, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<std::uint8_t>> fields;
  // Collects the long-value references held in the stored row bytes, so the old row's memo and
  // binary pages are released before an update or delete.
  JET_RETURN_IF_ERROR(LongValueFields(context(), t, bytes.data(), bytes.size(), &fields));
  for (const auto& f : fields) JET_RETURN_IF_ERROR(LongValues(t).Free(f.data(), f.size()));
  return Status::Ok();
}


// ---- Rules -----------------------------------------------------------------

namespace {

std::string TextOf(const Value& v) {
  const auto* t = std::get_if<std::string>(&v);
  return t ? *t : std::string();
}

// Values equal as a key: numbers by value, texts ignoring ASCII case.  Used
// only where no index can compare them as Jet does.
bool SameKeyValue(const Value& a, const Value& b) {
  // Maps each numeric kind to a double. Currency is stored in ten-thousandths, so scaled 25000
  // compares equal to 2.5. A Yes value counts as -1, so true matches an integer key of -1.
  auto number = [](const Value& v, double* d) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *d = double(*i), true;
    if (auto* f = std::get_if<double>(&v)) return *d = *f, true;
    if (auto* c = std::get_if<Currency>(&v)) return *d = double(c->scaled) / 10000, true;
    if (auto* t = std::get_if<DateTime>(&v)) return *d = t->days, true;
    if (auto* b = std::get_if<bool>(&v)) return *d = *b ? -1 : 0, true;
    return false;
  };
  double x, y;
  // When only one side is numeric, the comparison falls through. A number and a text are then
  // compared by exact Value equality, which is false for differing kinds.
  if (number(a, &x) && number(b, &y)) return x == y;
  const auto* s = std::get_if<std::string>(&a);
  const auto* t = std::get_if<std::string>(&b);
  if (s && t) return EqualsIgnoreCase(*s, *t);
  // Any remaining kinds must match exactly, including NULL against NULL.
  return a == b;
}

bool AnyNull(const Row& row, const std::vector<int>& positions) {
  for (int p : positions)
    if (IsNull(row[p])) return true;
  return false;
}

bool AllNull(const Row& row, const std::vector<int>& positions) {
  for (int p : positions)
    if (!IsNull(row[p])) return false;
  return true;
}

// Turns a relationship's column names into positions in t. A name the table lacks is reported as
// corruption that names the relationship, not silently dropped.
Status Positions(const TableDef& t, const std::vector<std::string>& names, const std::string& relationship,
                 std::vector<int>* positions) {
  positions->clear();
  for (const std::string& name : names) {
    const int p = t.FindColumn(name);
    if (p < 0) return Status::Corruption("relationship " + relationship + " names column " + name + ", which table " + t.name + " lacks");
    positions->push_back(p);
  }
  return Status::Ok();
}

}  // namespace

Status Database::Impl::LoadRelationships() {
  // Relationships are read once per catalog load. LoadCatalog and RestoreCatalogAfterRollback
  // reset this flag.
  if (relationships_loaded) return Status::Ok();
  std::shared_ptr<const TableDef> t;
  // The loop does not stop at a match, so if two catalog entries share the name ignoring case, the
  // later one is used.
  for (const CatalogEntry& e : catalog)
    if (EqualsIgnoreCase(e.name, "MSysRelationships")) t = e.table;
  std::vector<RelationshipColumn> rows;
  if (t) {
    const int name = t->FindColumn("szRelationship"), flags = t->FindColumn("grbit"), position = t->FindColumn("icolumn"),
              child = t->FindColumn("szObject"), child_column = t->FindColumn("szColumn"),
              parent = t->FindColumn("szReferencedObject"), parent_column = t->FindColumn("szReferencedColumn");
    if (std::min({name, flags, position, child, child_column, parent, parent_column}) < 0)
      return Status::Corruption("MSysRelationships lacks one of its columns");
    // Every column of MSysRelationships is decoded. Each row describes one column pair of a
    // relationship, and GroupRelationships joins those rows into whole relationships.
    JET_RETURN_IF_ERROR(ScanRows(*t, {}, [&](RowId, const Row& row) {
      RelationshipColumn r;
      r.name = TextOf(row[name]);
      if (auto* f = std::get_if<std::int64_t>(&row[flags])) r.flags = std::uint32_t(*f);
      if (auto* i = std::get_if<std::int64_t>(&row[position])) r.position = int(*i);
      r.child = TextOf(row[child]);
      r.child_column = TextOf(row[child_column]);
      r.parent = TextOf(row[parent]);
      r.parent_column = TextOf(row[parent_column]);
      rows.push_back(std::move(r));
      return true;
    }));
  }
  // When the catalog has no MSysRelationships table, rows stays empty and the database counts as
  // having no relationships.
  relationships = GroupRelationships(std::move(rows));
  relationships_loaded = true;
  return Status::Ok();
}

Status Database::Impl::RulesOf(const TableDef& t, std::shared_ptr<const TableRules>* out) {
  // A definition that changed under the same page (a column added) is
  // read afresh.
  if (auto found = rules.find(t.tdef_page); found != rules.end() && found->second->columns.size() == t.columns.size()) {
    *out = found->second;
    return Status::Ok();
  }
  // Rules depend on relationships, so these are loaded before the cache entry is rebuilt.
  JET_RETURN_IF_ERROR(LoadRelationships());
  Bytes lvprop;
  const CatalogEntry* entry = nullptr;
  // Finds the catalog entry that owns this tdef page, whose MSysObjects row holds the table's
  // LvProp column.
  for (const CatalogEntry& e : catalog)
    if (e.table && e.table->tdef_page == t.tdef_page) entry = &e;
  const int column = msys ? msys->FindColumn("LvProp") : -1;
  // MSysObjects itself is built with empty property bytes, as are tables found by no catalog
  // entry.
  if (entry && column >= 0 && t.tdef_page != kCatalogPage) {
    ColumnReads wanted(msys->columns.size(), ColumnRead::kSkip);
    wanted[column] = ColumnRead::kDecode;
    Row row;
    JET_RETURN_IF_ERROR(DecodeAt(*msys, entry->row, wanted, &row));
    if (auto* bytes = std::get_if<Bytes>(&row[column])) lvprop = *bytes;
  }
  auto built = std::make_shared<TableRules>();
  JET_RETURN_IF_ERROR(BuildTableRules(t, lvprop, definition.info.jet_version, relationships, built.get()));
  // The cache entry stays until a catalog reload clears rules, or until the definition's column
  // count changes.
  rules[t.tdef_page] = built;
  *out = std::move(built);
  return Status::Ok();
}

// The rows of `t` whose `positions` hold the values `probe` (a row of `t`)
// holds there: through an index on exactly those columns, which compares as
// Jet does, else by a scan.
Status Database::Impl::FindRows(const TableDef& t, const std::vector<int>& positions, const Row& probe,
                                std::vector<RowId>* ids) {
  ids->clear();
  // Only an index keyed on exactly these positions, in the same order, can answer the lookup. For
  // example, key positions {3, 1} do not match an index on columns 1 then 3.
  for (const RealIndex& index : t.real_indexes) {
    if (index.columns.size() != positions.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < positions.size(); ++i) same = same && index.columns[i].column_position == positions[i];
    std::vector<std::uint8_t> key;
    // An index whose key cannot be encoded for this probe is passed over for the next candidate,
    // not treated as an error.
    if (!same || !EncodeIndexKey(t, index, probe, &key).ok()) continue;
    // Only the first usable index is asked, and its answer is returned whatever it holds.
    return FindRowsWithKey(*pager, index.first_page, key, ids);
  }
  // Without an index, texts are compared ignoring ASCII case only: one
  // with other characters might match where Jet's order says otherwise.
  for (int p : positions) {
    // A byte of 0x80 or above means a character outside ASCII. For such text, the case-insensitive
    // scan could disagree with Jet's ordering, so the lookup is refused.
    const auto* text = std::get_if<std::string>(&probe[p]);
    if (text && std::any_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return Status::NotSupported("table " + t.name + " has no index on the key of its relationship to compare '" + *text +
                                  "' as Jet does");
  }
  // Only the key columns are decoded during the scan, so other columns and long values of the
  // table are not read.
  ColumnReads wanted(t.columns.size(), ColumnRead::kSkip);
  for (int p : positions) wanted[p] = ColumnRead::kDecode;
  // The scan runs to the end of the table and collects every row whose key values match.
  return ScanRows(t, wanted, [&](RowId id, const Row& row) {
    bool equal = true;
    for (int p : positions) equal = equal && SameKeyValue(row[p], probe[p]);
    if (equal) ids->push_back(id);
    return true;
  });
}

// The other side of `r` for `row` of `from`: its children (`children`) or
// its parent.  No rows when the key holds a NULL.
Status Database::Impl::FindRelated(const Relationship& r, bool children, const TableDef& from, const Row& row,
                                   std::shared_ptr<const TableDef>* other, std::vector<RowId>* ids) {
  ids->clear();
  std::vector<int> here, there;
  // From a parent row the parent columns are read, and from a child row the child columns.
  JET_RETURN_IF_ERROR(Positions(from, children ? r.parent_columns : r.child_columns, r.name, &here));
  // A key with any NULL relates to no row, so nothing is looked up and ids stays empty.
  if (AnyNull(row, here)) return Status::Ok();
  const std::string& other_name = children ? r.child : r.parent;
  const CatalogEntry* entry = nullptr;
  // The last catalog entry matching the name ignoring case is used, the same way LoadRelationships
  // picks its table.
  for (const CatalogEntry& e : catalog)
    if (EqualsIgnoreCase(e.name, other_name)) entry = &e;
  if (!entry || !entry->table) return Status::Corruption("relationship " + r.name + " names table " + other_name + ", which cannot be read");
  *other = entry->table;
  JET_RETURN_IF_ERROR(Positions(**other, children ? r.child_columns : r.parent_columns, r.name, &there));
  // The probe has the other table's width. Only the key positions are filled, copied pairwise from
  // this row, and the rest stay NULL because FindRows reads only the positions it is given.
  Row probe((*other)->columns.size());
  for (std::size_t i = 0; i < here.size(); ++i) probe[there[i]] = row[here[i]];
  return FindRows(**other, there, probe, ids);
}

Status Database::Impl::CheckParents(const TableDef& t, const TableRules& rules, const Row& row, const Row* old) {
  for (const Relationship& r : rules.as_child) {
    std::vector<int> positions;
    JET_RETURN_IF_ERROR(Positions(t, r.child_columns, r.name, &positions));
    // A child whose key columns are all NULL relates to no parent and is accepted as it stands.
    if (AllNull(row, positions)) continue;  // a row related to none
    // On update, a key equal to the old row's (numbers by value, text ignoring ASCII case) is not
    // looked up again, so an unchanged child is not refused even if its parent is missing.
    if (old) {
      bool unchanged = true;
      for (int p : positions) unchanged = unchanged && SameKeyValue(row[p], (*old)[p]);
      if (unchanged) continue;
    }
    // A key with some NULL columns and some set is refused, since it neither names a parent nor
    // opts out.
    if (AnyNull(row, positions)) return PartlyNullKey(r, t.name);
    std::shared_ptr<const TableDef> parent;
    std::vector<RowId> ids;
    JET_RETURN_IF_ERROR(FindRelated(r, false, t, row, &parent, &ids));
    // The row is refused when no parent row has its key.
    if (ids.empty())
      return Status::InvalidArgument("a related record is required in table " + r.parent + " (relationship " + r.name +
                                     "): no row there has the key this row of " + t.name + " gives");
  }
  return Status::Ok();
}

Status Database::Impl::ChildrenOf(const TableDef& t, const TableRules& rules, const Row& before, const Row* after,
                                  std::vector<Cascade>* cascades) {
  for (const Relationship& r : rules.as_parent) {
    Cascade c;
    JET_RETURN_IF_ERROR(Positions(t, r.parent_columns, r.name, &c.parent_positions));
    // On update, a relationship whose parent key columns all hold exactly the same values as
    // before needs no cascade and is skipped.
    if (after) {
      bool unchanged = true;
      for (int p : c.parent_positions) unchanged = unchanged && before[p] == (*after)[p];
      if (unchanged) continue;
    }
    // The children are found through the key the parent had before the change.
    JET_RETURN_IF_ERROR(FindRelated(r, true, t, before, &c.table, &c.rows));
    if (c.rows.empty()) continue;
    // Refusal happens here, before the caller writes anything. A parent with children under a
    // relationship that does not cascade the operation leaves the file untouched.
    if (!(after ? r.cascade_update() : r.cascade_delete()))
      return Status::InvalidArgument("the record cannot be " + std::string(after ? "changed" : "deleted") + " because table " +
                                     r.child + " includes related records (relationship " + r.name + ")");
    // The child positions are resolved only for cascades that will run, so UpdateRow can copy new
    // key values into place.
    JET_RETURN_IF_ERROR(Positions(*c.table, r.child_columns, r.name, &c.child_positions));
    cascades->push_back(std::move(c));
  }
  return Status::Ok();
}

// ---- Database --------------------------------------------------------------

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::~Database() {
  // A transaction still open when the Database is destroyed is ended: a write is rolled back and
  // never committed, and a read is released.
  if (impl_->txn == Impl::Txn::kWrite) impl_->pager->Rollback();
  if (impl_->txn == Impl::Txn::kRead) impl_->pager->EndRead();
}

Status Database::Open(const std::string& path, const OpenOptions& options, std::unique_ptr<Database>* db) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  PagerOptions po;
  po.read_only = options.read_only;
  po.sync = options.sync;
  po.file_system = options.file_system;
  po.cache_pages = options.cache_pages;
  JET_RETURN_IF_ERROR(Pager::Open(path, po, &impl->pager));
  // Open holds a read transaction only while it reads page 0 and loads the catalog. It releases
  // the read whatever the outcome, so a new Database starts with none open.
  JET_RETURN_IF_ERROR(impl->pager->BeginRead());
  Status s = [&]() -> Status {
    PageBytes page0;
    JET_RETURN_IF_ERROR(impl->pager->Read(0, &page0));
    // Page 0 is read straight from the pager, not through PagerSource, since the database key
    // needed to build that source comes from this page.
    JET_RETURN_IF_ERROR(DecodeDefinitionPage(page0->data(), page0->size(), &impl->definition));
    if (impl->definition.info.page_size != impl->pager->page_size()) {
      return Status::Corruption("page 0: page size disagrees with the format version");
    }
    JET_RETURN_IF_ERROR(CheckPassword(impl->definition, options.password));
    // Opening is refused before any write could be attempted, matching PagerSource, which cannot
    // write such a file.
    if (impl->definition.info.encoded && !options.read_only) {
      return Status::NotSupported("an encoded database can only be opened read-only");
    }
    impl->pages = std::make_unique<PagerSource>(*impl->pager, impl->definition.info.jet_version,
                                                impl->definition.database_key);
    return impl->LoadCatalog();
  }();
  // The read is released before the result is checked, so a failed Open leaves no read open on the
  // pager.
  impl->pager->EndRead();
  JET_RETURN_IF_ERROR(s);
  db->reset(new Database(std::move(impl)));
  return Status::Ok();
}

const DatabaseInfo& Database::info() const { return impl_->definition.info; }
Pager& Database::pager() { return *impl_->pager; }

Status Database::BeginRead() {
  if (impl_->txn != Impl::Txn::kNone) return Status::InvalidArgument("a transaction is already open");
  JET_RETURN_IF_ERROR(impl_->pager->BeginRead());
  impl_->txn = Impl::Txn::kRead;
  // The catalog is reloaded only when the file changed since it was read. If that fails, the read
  // just begun is ended again.
  Status s = impl_->EnsureCatalog();
  if (!s.ok()) EndRead();
  return s;
}

void Database::EndRead() {
  if (impl_->txn != Impl::Txn::kRead) return;
  impl_->pager->EndRead();
  impl_->txn = Impl::Txn::kNone;
}

Status Database::BeginWrite() {
  if (impl_->txn != Impl::Txn::kNone) return Status::InvalidArgument("a transaction is already open");
  if (impl_->options.read_only) return Status::InvalidArgument("the database is open read-only");
  JET_RETURN_IF_ERROR(impl_->pager->BeginWrite());
  impl_->txn = Impl::Txn::kWrite;
  // The page count at the start bounds what Commit claims in the free-page map and which hints a
  // rollback drops.
  impl_->pages_at_begin = impl_->pager->page_count();
  Status s = impl_->EnsureCatalog();
  if (!s.ok()) Rollback();
  return s;
}

Status Database::Commit() {
  if (impl_->txn != Impl::Txn::kWrite) return Status::InvalidArgument("no write transaction to commit");
  // Pages the statement appended are in use: Jet must not find them in the
  // file's free-page map, where it looks before growing the file.
  Status claimed = ClaimPagesInFreeMap(*impl_->pages, impl_->pages_at_begin, impl_->pager->page_count());
  // A failed claim rolls the whole transaction back, so no appended page is left unclaimed in the
  // file.
  if (!claimed.ok()) {
    Rollback();
    return claimed;
  }
  // Our own row writes leave the catalog as it was; a new table adds a row
  // to MSysObjects.  Keeping the catalog across our commits saves reloading
  // it after every statement.
  bool catalog_kept = false;
  PageBytes page;
  // An unreadable page 2 just means the catalog is not kept, so it is read again at the next
  // Begin.
  if (impl_->catalog_loaded && impl_->pages->ReadPage(kCatalogPage, &page).ok()) {
    const TdefLayout tl = TdefLayout::For(impl_->definition.info.jet_version);
    catalog_kept = Get32(page->data() + tl.row_count) == impl_->catalog_rows &&
                   impl_->loaded_generation == impl_->pager->generation();
  }
  // The transaction counts as ended before the pager commits, so even a failed commit leaves the
  // Database with no transaction open.
  impl_->txn = Impl::Txn::kNone;
  Status s = impl_->pager->Commit();
  if (!s.ok()) {
    // The file is as it was before the transaction: so is the catalog.
    impl_->RestoreCatalogAfterRollback();
    impl_->hints.clear();
    impl_->catalog_loaded = false;
    return s;
  }
  impl_->catalog_before_write.reset();
  // Moving loaded_generation to the committed generation keeps EnsureCatalog from reloading a
  // catalog this commit left unchanged. Without it, every statement would reread MSysObjects.
  if (catalog_kept) impl_->loaded_generation = impl_->pager->generation();
  return s;
}

void Database::Rollback() {
  if (impl_->txn != Impl::Txn::kWrite) return;
  impl_->pager->Rollback();
  impl_->txn = Impl::Txn::kNone;
  impl_->RestoreCatalogAfterRollback();
  // The catalog restored from the snapshot is still reloaded, because the rollback changed the
  // pager's generation.
  impl_->catalog_loaded = false;  // read again at the next Begin*, as after any change of the file
}

Status Database::ReloadTables() {
  // In a read transaction this rereads the catalog without a snapshot. In a write, ReloadInWrite
  // keeps the state it replaces for Rollback.
  if (impl_->txn == Impl::Txn::kNone) return Status::InvalidArgument("no transaction to reload the tables in");
  return impl_->ReloadInWrite();
}

std::vector<std::string> Database::TableNames() const {
  std::vector<std::string> names;
  for (const CatalogEntry& e : impl_->catalog) {
    // A table with either flag bit set is left out. For example, Flags 0x80000002 and 0x00000002
    // are both hidden from the list.
    if ((e.flags & (kFlagSystem | kFlagHidden)) == 0) names.push_back(e.name);
  }
  return names;
}

Status Database::GetTable(const std::string& name, std::shared_ptr<const TableDef>* table) const {
  for (const CatalogEntry& e : impl_->catalog) {
    // Names match ignoring case, and the first entry that matches is returned. An unreadable
    // definition returns its stored error instead of NotFound.
    if (EqualsIgnoreCase(e.name, name)) {
      if (!e.table) return e.error;
      *table = e.table;
      return Status::Ok();
    }
  }
  return Status::NotFound("no table named " + name);
}

namespace {
// Runs `body` inside a read transaction when none is open.
template <typename F>
Status WithRead(Database& db, bool open, F body) {
  // Inside any open transaction, read or write, the body runs in it. Reads inside a write
  // therefore see that write's uncommitted pages.
  if (open) return body();
  JET_RETURN_IF_ERROR(db.BeginRead());
  Status s = body();
  db.EndRead();
  return s;
}

// The columns some index keys on, as DecodeCells takes them: all that an
// update or delete needs of the old row to find its index entries.  Its memo
// values then stay unread.  Empty (every column) if a key column is unknown.
ColumnReads IndexedColumns(const TableDef& table) {
  ColumnReads wanted(table.columns.size(), ColumnRead::kSkip);
  for (const RealIndex& index : table.real_indexes) {
    for (const IndexColumn& column : index.columns) {
      // A key column position outside the table makes the whole result empty, which decodes every
      // column.
      if (column.column_position < 0 || std::size_t(column.column_position) >= wanted.size()) return {};
      wanted[column.column_position] = ColumnRead::kDecode;
    }
  }
  return wanted;
}

// Which columns `options` asks for, as DecodeCells takes them.
Status WantedColumns(const TableDef& table, const ScanOptions& options, ColumnReads* wanted) {
  wanted->clear();
  // With nothing asked for, wanted stays empty and every column is decoded.
  if (options.columns.empty() && options.long_values_left.empty()) return Status::Ok();
  const bool all = options.columns.empty();
  // With no columns named, every column is decoded, and long_values_left can still mark some of
  // them to be left unread.
  wanted->assign(table.columns.size(), all ? ColumnRead::kDecode : ColumnRead::kSkip);
  auto in_table = [&](int c) { return c >= 0 && std::size_t(c) < table.columns.size(); };
  for (int c : options.columns) {
    if (!in_table(c)) return Status::InvalidArgument("scan of column " + std::to_string(c));
    (*wanted)[c] = ColumnRead::kDecode;
  }
  // A long value can only be left unread in a column that is decoded. For example, columns {2}
  // with long_values_left {3} is refused, while {2} with {2} leaves column 2's long value as a
  // Cell for ReadLongValue.
  for (int c : options.long_values_left) {
    if (!in_table(c) || (*wanted)[c] == ColumnRead::kSkip)
      return Status::InvalidArgument("long values of column " + std::to_string(c) + " left unread, but not scanned");
    (*wanted)[c] = ColumnRead::kLeaveLongValue;
  }
  return Status::Ok();
}
}  // namespace

Status Database::Scan(const TableDef& table, const ScanOptions& options, const RowVisitor& visit) {
  // Row values come from ToValue on each cell, so a long value left unread has no place in a row
  // scan.
  if (!options.long_values_left.empty()) return Status::InvalidArgument("a scan of rows reads every value it shows");
  ColumnReads wanted;
  JET_RETURN_IF_ERROR(WantedColumns(table, options, &wanted));
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&] { return impl_->ScanRows(table, wanted, visit); });
}

Status Database::ReadRow(const TableDef& table, RowId id, Row* row) {
  // Every column of the row is decoded, since DecodeAt gets an empty ColumnReads.
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&] { return impl_->DecodeAt(table, id, {}, row); });
}

Status Database::ScanCells(const TableDef& table, const ScanOptions& options, CellArena* arena,
                           const CellVisitor& visit) {
  ColumnReads wanted;
  JET_RETURN_IF_ERROR(WantedColumns(table, options, &wanted));
  return WithRead(*this, impl_->txn != Impl::Txn::kNone,
                  [&] { return impl_->ScanCells(table, wanted, arena, visit); });
}

Status Database::ReadCells(const TableDef& table, RowId id, const ScanOptions& options, CellArena* arena,
                           std::vector<Cell>* cells) {
  ColumnReads wanted;
  JET_RETURN_IF_ERROR(WantedColumns(table, options, &wanted));
  return WithRead(*this, impl_->txn != Impl::Txn::kNone,
                  [&] { return impl_->DecodeCellsAt(table, id, wanted, arena, cells); });
}

Status Database::ReadLongValue(const TableDef& table, int column, const Cell& left, TextEncoder encoder,
                               CellArena* arena, Cell* value) {
  if (column < 0 || std::size_t(column) >= table.columns.size() || left.kind != Cell::Kind::kLongValue)
    return Status::InvalidArgument("no long value left unread in column " + std::to_string(column));
  // The encoder applies only to this read: ctx is a copy, and the database's own context is
  // unchanged.
  RowContext ctx = impl_->context();
  ctx.encoder = encoder;
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&] {
    return ReadLongValueCell(ctx, table.columns[column], left, arena, value);
  });
}

Status Database::ReadLongText(const TableDef& table, int column, const Cell& left, CellArena* arena, PageBytes* page,
                              Utf16Text* text) {
  if (column < 0 || std::size_t(column) >= table.columns.size() || left.kind != Cell::Kind::kLongValue)
    return Status::InvalidArgument("no long value left unread in column " + std::to_string(column));
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&] {
    return jet::ReadLongText(impl_->context(), table.columns[column], left, arena, page, text);
  });
}

Status Database::RowCount(const TableDef& table, std::uint32_t* count) {
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&]() -> Status {
    // This reads the count stored in the tdef page, the one AdjustTdef keeps, without scanning the
    // table.
    PageBytes page;
    JET_RETURN_IF_ERROR(impl_->pages->ReadPage(table.tdef_page, &page));
    *count = Get32(page->data() + TdefLayout::For(impl_->definition.info.jet_version).row_count);
    return Status::Ok();
  });
}

Status Database::InsertRow(const TableDef& table, Row* row, RowId* id) {
  // Validation comes before any page write. CheckRow, rules and parent checks can refuse the row
  // while the file is still untouched.
  JET_RETURN_IF_ERROR(impl_->CheckWritable(table));
  JET_RETURN_IF_ERROR(CheckRow(table, row));
  // AutoNumbers are filled before the rules are checked, so validation rules see the numbers the
  // row will get.
  JET_RETURN_IF_ERROR(impl_->AssignAutoNumbers(table, row));
  std::shared_ptr<const TableRules> rules;
  JET_RETURN_IF_ERROR(impl_->RulesOf(table, &rules));
  JET_RETURN_IF_ERROR(CheckRowRules(table, *rules, impl_->evaluator.get(), *row));
  JET_RETURN_IF_ERROR(impl_->CheckParents(table, *rules, *row, nullptr));
  std::vector<std::uint8_t> bytes;
  // EncodeRow is bounded by the page size less the layout's slots value and two bytes.
  const std::size_t max_row = impl_->layout().page_size - impl_->layout().slots - 2;
  JET_RETURN_IF_ERROR(EncodeRow(impl_->context(), table, *row, impl_->LongValues(table), max_row, &bytes));
  RowId placed;
  // Flags 0 marks an ordinary row. UpdateRow passes kSlotDeleted for a row's moved home instead.
  JET_RETURN_IF_ERROR(impl_->PlaceRow(table, bytes, 0, &placed));
  // With the row given, AdjustTdef both adds one to the count and moves the AutoNumber counter
  // past the values just assigned.
  JET_RETURN_IF_ERROR(impl_->AdjustTdef(table, +1, row));
  // Index entries are added only after the row has its final RowId.
  if (impl_->indexes && !table.real_indexes.empty()) JET_RETURN_IF_ERROR(impl_->indexes->OnInsert(table, placed, *row));
  if (id) *id = placed;
  // Inserting into MSysObjects makes a new table visible to GetTable and TableNames within this
  // transaction.
  return impl_->CatalogRowWritten(table);
}

Status Database::UpdateRow(const TableDef& table, RowId id, const Row& values) {
  JET_RETURN_IF_ERROR(impl_->CheckWritable(table));
  Row row = values;
  JET_RETURN_IF_ERROR(CheckRow(table, &row));
  std::shared_ptr<const TableRules> rules;
  JET_RETURN_IF_ERROR(impl_->RulesOf(table, &rules));
  JET_RETURN_IF_ERROR(CheckRowRules(table, *rules, impl_->evaluator.get(), row));
  std::vector<std::uint8_t> old_bytes;
  RowId home;
  JET_RETURN_IF_ERROR(impl_->ReadRowBytes(table, id, &old_bytes, &home));
  const bool indexed = impl_->indexes && !table.real_indexes.empty();
  const bool related = !rules->as_parent.empty() || !rules->as_child.empty();
  Row old_row;
  // Related tables need the whole old row, for parent checks and for children's keys. Index upkeep
  // alone needs only the indexed columns, which skips reading memo values.
  if (indexed || related) {
    JET_RETURN_IF_ERROR(DecodeRow(impl_->context(), table, old_bytes.data(), old_bytes.size(),
                                  related ? ColumnReads{} : IndexedColumns(table), RowName(table, id), &old_row));
  }
  std::vector<Impl::Cascade> cascades;
  // All relational checks and the search for cascading children happen before the old row is
  // freed. A refusal therefore leaves the row and its long values as they were.
  if (related) {
    JET_RETURN_IF_ERROR(impl_->CheckParents(table, *rules, row, &old_row));
    JET_RETURN_IF_ERROR(impl_->ChildrenOf(table, *rules, old_row, &row, &cascades));
  }
  // The old row's long values are released before the new row is encoded, so their pages can take
  // the new values.
  JET_RETURN_IF_ERROR(impl_->FreeLongValues(table, old_bytes));
  // A row reached through a moved pointer gives up its moved-to slot. The new bytes go back into
  // the original slot id, or a new home is found below.
  if (home != id) JET_RETURN_IF_ERROR(impl_->FreeRowSlot(table, home));
  std::vector<std::uint8_t> bytes;
  const std::size_t max_row = impl_->layout().page_size - impl_->layout().slots - 2;
  JET_RETURN_IF_ERROR(EncodeRow(impl_->context(), table, row, impl_->LongValues(table), max_row, &bytes));
  // The rewrite in place is tried first. A NotSupported status from WriteSlot means the page lacks
  // room for the new bytes.
  Status in_place = WriteSlot(*impl_->pages, id, bytes, 0);
  if (in_place.code() == Status::Code::kNotSupported) {
    // No room on the row's page: the row moves, and its slot keeps a pointer
    // so that its RowId (and every index entry) stays valid.
    RowId moved;
    // The new home is written with kSlotDeleted flags, so it is reached through the pointer left
    // at id rather than as a row of its own.
    JET_RETURN_IF_ERROR(impl_->PlaceRow(table, bytes, kSlotDeleted, &moved));
    std::vector<std::uint8_t> pointer(4);
    // The pointer packs the page above the slot's low byte. For example, page 300 and row 7 read
    // back through PointerToRowId as RowId{300, 7}.
    Put32(pointer.data(), PackPointer(moved.page, std::uint8_t(moved.row)));
    if (moved.row > 0xFF) return Status::NotSupported("moved row slot above 255");
    JET_RETURN_IF_ERROR(WriteSlot(*impl_->pages, id, pointer, kSlotMoved));
  } else {
    JET_RETURN_IF_ERROR(in_place);
  }
  // The original page may have gained room, when bytes shrank or a pointer replaced the row, or
  // lost it. Its free-space map entry follows that change.
  JET_RETURN_IF_ERROR(impl_->NoteRoom(table, id.page));
  // The row count stays the same, but explicit AutoNumber values in the new row can still raise
  // the counter.
  JET_RETURN_IF_ERROR(impl_->AdjustTdef(table, 0, &row));
  if (indexed) JET_RETURN_IF_ERROR(impl_->indexes->OnUpdate(table, id, old_row, row));
  // The children follow their parent's new key.
  for (const Impl::Cascade& c : cascades) {
    // The parent row and its index entries are already rewritten, so the child's own parent check
    // finds the new key. Each child is read whole and updated through UpdateRow, which applies the
    // child table's own rules and cascades in turn.
    for (RowId child : c.rows) {
      Row values;
      JET_RETURN_IF_ERROR(impl_->DecodeAt(*c.table, child, {}, &values));
      for (std::size_t i = 0; i < c.child_positions.size(); ++i) values[c.child_positions[i]] = row[c.parent_positions[i]];
      JET_RETURN_IF_ERROR(UpdateRow(*c.table, child, values));
    }
  }
  return impl_->CatalogRowWritten(table);
}

Status Database::DeleteRow(const TableDef& table, RowId id) {
  JET_RETURN_IF_ERROR(impl_->CheckWritable(table));
  std::shared_ptr<const TableRules> rules;
  JET_RETURN_IF_ERROR(impl_->RulesOf(table, &rules));
  // Deletes cascade first, from children down. A refusing relationship anywhere stops the delete
  // before this row is touched, though children already deleted by then stay deleted within the
  // transaction.
  if (!rules->as_parent.empty()) {
    Row old_row;
    JET_RETURN_IF_ERROR(impl_->DecodeAt(table, id, {}, &old_row));
    std::vector<Impl::Cascade> cascades;
    // With after null, ChildrenOf looks for delete cascades. A relationship without one refuses
    // when the row has any children.
    JET_RETURN_IF_ERROR(impl_->ChildrenOf(table, *rules, old_row, nullptr, &cascades));
    for (const Impl::Cascade& c : cascades)
      for (RowId child : c.rows) JET_RETURN_IF_ERROR(DeleteRow(*c.table, child));
  }
  std::vector<std::uint8_t> bytes;
  RowId home;
  JET_RETURN_IF_ERROR(impl_->ReadRowBytes(table, id, &bytes, &home));
  // Index entries are removed using only the indexed columns of the old bytes. The bytes are read
  // before the slot is freed, so they are still available.
  if (impl_->indexes && !table.real_indexes.empty()) {
    Row old_row;
    JET_RETURN_IF_ERROR(DecodeRow(impl_->context(), table, bytes.data(), bytes.size(), IndexedColumns(table),
                                  RowName(table, id), &old_row));
    JET_RETURN_IF_ERROR(impl_->indexes->OnDelete(table, id, old_row));
  }
  JET_RETURN_IF_ERROR(impl_->FreeLongValues(table, bytes));
  // For a moved row, both its home slot and the original pointer slot are freed.
  if (home != id) JET_RETURN_IF_ERROR(impl_->FreeRowSlot(table, home));
  JET_RETURN_IF_ERROR(impl_->FreeRowSlot(table, id));
  // No row is passed, so the AutoNumber counter stays where it was: deleting the row holding the
  // highest number does not hand that number out again.
  JET_RETURN_IF_ERROR(impl_->AdjustTdef(table, -1, nullptr));
  return impl_->CatalogRowWritten(table);
}

Status Database::GetRules(const TableDef& table, std::shared_ptr<const TableRules>* rules) {
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&] { return impl_->RulesOf(table, rules); });
}

Status Database::GetRelationships(std::vector<Relationship>* relationships) {
  return WithRead(*this, impl_->txn != Impl::Txn::kNone, [&]() -> Status {
    JET_RETURN_IF_ERROR(impl_->LoadRelationships());
    *relationships = impl_->relationships;
    return Status::Ok();
  });
}

Status Database::FillDefaults(const TableDef& table, const std::vector<bool>& given, Row* row) {
  std::shared_ptr<const TableRules> rules;
  JET_RETURN_IF_ERROR(GetRules(table, &rules));
  // The loop stops at the shortest of the definition, the given flags and the rules, so a short
  // given vector leaves later columns untouched.
  for (std::size_t i = 0; i < table.columns.size() && i < given.size() && i < rules->columns.size(); ++i) {
    const Column& column = table.columns[i];
    // Columns the caller set are left alone. AutoNumber columns stay as they are, for
    // AssignAutoNumbers to fill when they are NULL.
    if (given[i] || column.autonumber()) continue;
    const std::string& expression = rules->columns[i].default_value;
    if (expression.empty()) {
      if (column.type == ColumnType::kBoolean) (*row)[i] = false;  // Yes/No is never NULL
      continue;
    }
    const std::string what = "DefaultValue '" + expression + "' of '" + table.name + "." + column.name + "'";
    // Without an evaluator, any non-empty DefaultValue stops the fill, and the columns already
    // filled keep their values.
    if (!impl_->evaluator) return Status::NotSupported(what + " cannot be evaluated here");
    Status s = impl_->evaluator->DefaultOf(table, int(i), expression, &(*row)[i]);
    if (!s.ok()) return Status::NotSupported(what + " cannot be evaluated: " + s.message());
  }
  return Status::Ok();
}

void Database::SetRuleEvaluator(std::unique_ptr<RuleEvaluator> evaluator) { impl_->evaluator = std::move(evaluator); }

void Database::SetIndexMaintainer(std::unique_ptr<IndexMaintainer> maintainer) {
  impl_->indexes = std::move(maintainer);
}

Status InWriteTransaction(Database& db, const std::function<Status()>& change) {
  // A write already open on the pager is joined rather than nested. Only a transaction begun here
  // is committed or rolled back here.
  const bool own = !db.pager().in_write();
  if (own) JET_RETURN_IF_ERROR(db.BeginWrite());
  Status s = change();
  // A transaction begun here is rolled back on failure, and the change's own status is returned.
  // On success, Commit's status is returned.
  if (own) {
    if (!s.ok()) {
      db.Rollback();
      return s;
    }
    return db.Commit();  // the catalog in memory is already the committed one
  }
  // The caller's next statement, in the same transaction, sees the change.
  if (s.ok()) s = db.ReloadTables();
  return s;
}

}  // namespace jet
