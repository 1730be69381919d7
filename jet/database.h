// An open Access (Jet 3 / Jet 4) database: its catalog, its tables' rows,
// read and written at the row level.  SQL lives above this (jet/sql/).
//
// Threading: one Database is used by one thread at a time.
//
// Transactions: every read happens between BeginRead() and EndRead(), every
// change between BeginWrite() and Commit()/Rollback() (the Pager's statement
// transaction; see jet/storage/pager.h).  Scan/ReadRow called outside a
// transaction open a read transaction of their own.  Begin*() reloads the
// catalog when the file changed since it was loaded.
//
// Catalog: GetTable and TableNames answer from the catalog kept in memory:
// inside a transaction, as that transaction sees it; outside one, as the
// last transaction left it (another process's changes show only after the
// next Begin*).  Inside a write, a table made, dropped or redefined
// shows at once (a row written to MSysObjects rereads the catalog; so does
// ReloadTables after a definition page was rewritten), and Rollback puts
// back the catalog the transaction began with.
//
// Lifetimes: TableDef snapshots are shared_ptrs and stay valid however the
// catalog changes; a Row passed to a visitor is valid only during the call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"
#include "jet/format/cell.h"
#include "jet/format/header.h"
#include "jet/format/table_def.h"
#include "jet/rules.h"
#include "jet/storage/pager.h"

namespace jet {

struct OpenOptions {
  std::string password;   // the database password; "" for none.  A mismatch fails the open.
  bool read_only = true;
  bool sync = true;       // flush on commit
  // The files to work on; null means the platform's.  Tests pass a wrapper
  // that injects faults or records writes (jet/os/file_fault.h).  Not owned;
  // must outlive the Database.
  FileSystem* file_system = nullptr;
  std::size_t cache_pages = PagerOptions{}.cache_pages;  // pages kept in memory at most (0: no limit)
};

struct ScanOptions {
  // Positions (into TableDef::columns) of the columns to decode; empty = all.
  // Columns not asked for are NULL in the Row.
  std::vector<int> columns;
  // Memo and OLE columns (among those decoded) whose values stored outside
  // the row stay unread: their cells are kLongValue, for ReadLongValue.
  // ScanCells and ReadCells only.
  std::vector<int> long_values_left;
};

// Return false to stop the scan early (Scan then returns Ok).  The visitor
// may move the values out of `row`: each row is decoded afresh.
using RowVisitor = std::function<bool(RowId id, Row& row)>;

// What a cell visitor does with the row it was shown.
enum class CellVisit {
  kKeep,  // the row's arena memory stays: its cells remain valid
  kDrop,  // the memory is given back for the next row
  kStop,  // dropped, and the scan ends (ScanCells then returns Ok)
};
// `cells` has one cell per column of the table (those not asked for NULL);
// it is valid only during the call, the memory its cells point to as long as
// the row is kept.
using CellVisitor = std::function<CellVisit(RowId id, const std::vector<Cell>& cells)>;

// Keeps a table's indexes in step with its rows.  Set on a Database by the
// index code; without one, writes to a table that has indexes are refused.
// Each call happens inside the write transaction, after (insert) or before
// (delete) the row change; an error aborts the statement (the caller rolls
// back).
class IndexMaintainer {
 public:
  virtual ~IndexMaintainer() = default;
  // Ok when every index of `table` can be kept exactly right; otherwise a
  // NotSupported naming the index.  Asked before any change to the table.
  virtual Status CanMaintain(const TableDef& table) = 0;
  // A unique index that already holds the row's key gives InvalidArgument.
  virtual Status OnInsert(const TableDef& table, RowId id, const Row& row) = 0;
  virtual Status OnDelete(const TableDef& table, RowId id, const Row& row) = 0;
  // After the row at `id` changed from `before` to `after` (it keeps its
  // RowId).  By default its entries are removed and added again.
  virtual Status OnUpdate(const TableDef& table, RowId id, const Row& before, const Row& after) {
    JET_RETURN_IF_ERROR(OnDelete(table, id, before));
    return OnInsert(table, id, after);
  }
};

class Database {
 public:
  // Opens an existing file.  ACE (.accdb) files, damaged files and a wrong
  // password give a Status naming the reason.
  static Status Open(const std::string& path, const OpenOptions& options,
                     std::unique_ptr<Database>* db);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const DatabaseInfo& info() const;
  Pager& pager();

  Status BeginRead();
  void EndRead();
  Status BeginWrite();
  Status Commit();
  void Rollback();

  // User tables (not system, not hidden), in catalog order.
  std::vector<std::string> TableNames() const;
  // Case-insensitive; system tables (MSys*) too.  NotFound if none.
  Status GetTable(const std::string& name, std::shared_ptr<const TableDef>* table) const;

  // Every live row, in page and slot order.  Rows moved to another page are
  // visited once, at their original RowId.
  Status Scan(const TableDef& table, const ScanOptions& options, const RowVisitor& visit);
  Status ReadRow(const TableDef& table, RowId id, Row* row);
  // The same rows as cells, texts in UTF-16, decoded into `arena`: no
  // allocation per value, and nothing converted that no one asked for.
  Status ScanCells(const TableDef& table, const ScanOptions& options, CellArena* arena, const CellVisitor& visit);
  Status ReadCells(const TableDef& table, RowId id, const ScanOptions& options, CellArena* arena,
                   std::vector<Cell>* cells);
  // The value a kLongValue cell of `table`'s column `column` stands for,
  // decoded into `arena` as ScanCells would have, a text by `encoder` when
  // one is given.  Good only while the file is as it was when the cell was
  // made: the caller checks that (Pager::generation).
  Status ReadLongValue(const TableDef& table, int column, const Cell& left, TextEncoder encoder, CellArena* arena,
                       Cell* value);
  // The same for a memo, as UTF-16LE units left where they lie in their page
  // when they can be (*page keeps it), for a caller that converts them next.
  Status ReadLongText(const TableDef& table, int column, const Cell& left, CellArena* arena, PageBytes* page,
                      Utf16Text* text);
  // The table's live row count and AutoNumber counter (from its tdef page).
  Status RowCount(const TableDef& table, std::uint32_t* count);

  // Row writes.  REQUIRES: inside BeginWrite()/Commit().  Each is held to
  // the rules the file carries (jet/rules.h) before it is made; a refusal
  // is InvalidArgument naming the table, the column or the rule, and may
  // come after cascaded changes: the caller rolls the statement back.
  // Insert: an AutoNumber column given NULL gets the next value; *row holds
  // the values as stored on return.  `id` may be null.
  Status InsertRow(const TableDef& table, Row* row, RowId* id);
  // Update: the row keeps its RowId (moved rows leave a forwarding pointer).
  // A parent's key that changes takes its children along where the
  // relationship cascades updates.
  Status UpdateRow(const TableDef& table, RowId id, const Row& row);
  // Children of the row go with it where the relationship cascades deletes.
  Status DeleteRow(const TableDef& table, RowId id);

  // The rules of a table (columns in TableDef order), read from the catalog
  // when first asked for.
  Status GetRules(const TableDef& table, std::shared_ptr<const TableRules>* rules);
  // Every relationship of MSysRelationships, enforced or not.
  Status GetRelationships(std::vector<Relationship>* relationships);
  // Fills each column that `given` marks false with its DefaultValue (a
  // Yes/No column without one gets No), as Jet does for the columns an
  // INSERT leaves out.  `given` has one entry per column.
  Status FillDefaults(const TableDef& table, const std::vector<bool>& given, Row* row);
  void SetRuleEvaluator(std::unique_ptr<RuleEvaluator> evaluator);

  void SetIndexMaintainer(std::unique_ptr<IndexMaintainer> maintainer);

  // Rereads the catalog and every table definition, after a definition
  // page was rewritten (a column or an index added, an index dropped);
  // GetTable then hands out the new definitions.  REQUIRES: inside a
  // transaction.
  Status ReloadTables();

  struct Impl;

 private:
  explicit Database(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs `change` in the caller's write transaction, or in one of its own
// (rolled back when `change` fails); either way the catalog is read again
// after it, so that a new or changed table shows at once.  For the schema changes
// that may run alone or inside a caller's transaction.
Status InWriteTransaction(Database& db, const std::function<Status()>& change);

}  // namespace jet
