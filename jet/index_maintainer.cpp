#include "jet/index_maintainer.h"

#include <optional>
#include <string>
#include <vector>

#include "jet/format/bytes.h"
#include "jet/format/index_key.h"
#include "jet/format/index_page.h"

namespace jet {
namespace {

std::string IndexName(const TableDef& table, std::size_t real) {
  for (const Index& i : table.indexes) {
    if (i.real_index == real) return i.name;
  }
  std::string name = "#";
  return name += std::to_string(real);
}

class Maintainer final : public IndexMaintainer {
 public:
  explicit Maintainer(Database& db) : db_(db) {}

  Status CanMaintain(const TableDef& table) override {
    if (db_.info().jet_version != 4) return Status::NotSupported("index upkeep of Jet 3 (Access 97) files");
    if (db_.info().encoded) return Status::NotSupported("index upkeep of encoded databases");
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      for (const IndexColumn& c : table.real_indexes[r].columns) {
        if (c.column_position < 0 || static_cast<std::size_t>(c.column_position) >= table.columns.size()) {
          return Status::Corruption("table " + table.name + ": index " + IndexName(table, r) + " names a missing column");
        }
        const Column& col = table.columns[c.column_position];
        Status keyed = CanKeyColumn(col);
        if (keyed.ok()) continue;
        return Status::NotSupported("table " + table.name + " cannot be changed: its index " + IndexName(table, r) +
                                    " has keys this engine cannot produce exactly as Access does: " + keyed.message());
      }
    }
    return Status::Ok();
  }

  Status OnInsert(const TableDef& table, RowId id, const Row& row) override {
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      std::optional<Key> key;
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], row, &key));
      if (key) JET_RETURN_IF_ERROR(Insert(table, r, id, row, *key));
    }
    return Status::Ok();
  }

  Status OnDelete(const TableDef& table, RowId id, const Row& row) override {
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      std::optional<Key> key;
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], row, &key));
      if (key) JET_RETURN_IF_ERROR(Remove(table, r, id, *key));
    }
    return Status::Ok();
  }

  // An index whose key the change leaves as it was keeps its entry: a note
  // modified in its title and content changes nothing in its ID's index.
  Status OnUpdate(const TableDef& table, RowId id, const Row& before, const Row& after) override {
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      std::optional<Key> old_key, new_key;
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], before, &old_key));
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], after, &new_key));
      if (old_key == new_key) continue;
      if (old_key) JET_RETURN_IF_ERROR(Remove(table, r, id, *old_key));
      if (new_key) JET_RETURN_IF_ERROR(Insert(table, r, id, after, *new_key));
    }
    return Status::Ok();
  }

 private:
  using Key = std::vector<std::uint8_t>;

  // Adds the entry of `row`, whose key in index `r` is `key`.
  Status Insert(const TableDef& table, std::size_t r, RowId id, const Row& row, const Key& key) {
    const RealIndex& index = table.real_indexes[r];
    if ((index.flags & RealIndex::kFlagRequired) && KeyHasNull(table, index, row)) {
      return Status::InvalidArgument("index " + IndexName(table, r) + " of table " + table.name +
                                     " cannot contain a Null value");
    }
    // A unique index takes any number of rows whose key columns are all
    // NULL; a key with some NULLs collides like any other.
    if (index.unique() && !KeyAllNull(table, index, row)) JET_RETURN_IF_ERROR(RefuseDuplicate(table, r, key));
    IndexPageChanges changes;
    JET_RETURN_IF_ERROR(InsertIndexEntry(db_.pager(), table, index.first_page, LeafEntry(key, id), &changes.allocated));
    return AfterChange(table, r, changes, +1);
  }

  Status Remove(const TableDef& table, std::size_t r, RowId id, const Key& key) {
    const RealIndex& index = table.real_indexes[r];
    IndexPageChanges changes;
    JET_RETURN_IF_ERROR(RemoveIndexEntry(db_.pager(), index.first_page, LeafEntry(key, id), &changes));
    return AfterChange(table, r, changes, -1);
  }

  // After an entry was added (+1) or removed (-1): the index's page map
  // follows its pages, and its entry count its entries.
  Status AfterChange(const TableDef& table, std::size_t r, const IndexPageChanges& changes, int delta) {
    JET_RETURN_IF_ERROR(ApplyIndexPageChanges(db_.pager(), table.real_indexes[r].used_pages, changes));
    return AdjustCount(table, r, delta);
  }

  // No key: the row has no entry in this index (ignore-nulls index with
  // every key column NULL).
  Status KeyFor(const TableDef& table, const RealIndex& index, const Row& row, std::optional<Key>* key) {
    key->reset();
    if (index.ignore_nulls() && KeyAllNull(table, index, row)) return Status::Ok();
    Key bytes;
    JET_RETURN_IF_ERROR(EncodeIndexKey(table, index, row, &bytes));
    *key = std::move(bytes);
    return Status::Ok();
  }

  Status RefuseDuplicate(const TableDef& table, std::size_t r, const Key& key) {
    std::vector<RowId> rows;
    JET_RETURN_IF_ERROR(FindRowsWithKey(db_.pager(), table.real_indexes[r].first_page, key, &rows));
    if (!rows.empty()) {
      return Status::InvalidArgument("duplicate value in the unique index " + IndexName(table, r) + " of table " +
                                     table.name);
    }
    return Status::Ok();
  }

  // The real-index entry counts on the tdef page follow Access's: one per
  // row with an entry.
  Status AdjustCount(const TableDef& table, std::size_t r, int delta) {
    PageBytes page;
    JET_RETURN_IF_ERROR(db_.pager().Read(table.tdef_page, &page));
    std::vector<std::uint8_t> bytes = *page;
    const std::size_t at = 0x3F + 12 * r + 4;
    if (at + 4 > bytes.size()) return Status::Corruption("table " + table.name + ": tdef page too short");
    std::uint32_t n = Get32(&bytes[at]);
    n = delta < 0 ? (n == 0 ? 0 : n - 1) : n + 1;
    Put32(&bytes[at], n);
    return db_.pager().Write(table.tdef_page, std::move(bytes));
  }

  Database& db_;
};

}  // namespace

std::unique_ptr<IndexMaintainer> NewIndexMaintainer(Database& db) { return std::make_unique<Maintainer>(db); }

void InstallIndexMaintainer(Database& db) { db.SetIndexMaintainer(NewIndexMaintainer(db)); }

}  // namespace jet
