#include "tools/jetsql_compact.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <memory>

#include "jet/check.h"
#include "jet/format/codec.h"
#include "jet/create.h"
#include "jet/sql/engine.h"
#include "jet/index_create.h"
#include "jet/relationship_create.h"
#include "jet/format/properties.h"

namespace jetsql {
namespace {

using jet::ColumnType;

std::uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

class Compactor {
 public:
  Compactor(jet::Database& source, jet::Database& target, CompactReport* report)
      : source_(source), target_(target), report_(report) {}

  jet::Status Run() {
    for (const std::string& name : source_.TableNames()) {
      std::shared_ptr<const jet::TableDef> table;
      JET_RETURN_IF_ERROR(source_.GetTable(name, &table));
      JET_RETURN_IF_ERROR(CopyTable(*table));
    }
    return CopyRelationships();
  }

 private:
  void NotCarried(const std::string& what) { report_->not_carried.push_back(what); }

  // The design of the new table; false (and a line of the report) when
  // this engine cannot make it.
  bool Design(const jet::TableDef& t, jet::TableDesign* design) {
    design->name = t.name;
    const int version = source_.info().jet_version;
    for (const jet::Column& c : t.columns) {
      if (c.type == ColumnType::kBinary) {
        NotCarried("table " + t.name + " and its rows: column " + c.name +
                   " is fixed Binary, which this engine cannot create yet");
        return false;
      }
      jet::ColumnDesign column;
      column.name = c.name;
      column.type = c.type;
      column.autonumber = c.autonumber() && c.type == ColumnType::kLong;
      if ((c.autonumber() && c.type != ColumnType::kLong) || (c.flags & jet::Column::kFlagAutoGuid))
        NotCarried("table " + t.name + ", column " + c.name +
                   ": its values are carried, but it is no longer an AutoNumber: this engine makes AutoNumbers "
                   "only of Long columns");
      if (c.flags & jet::Column::kFlagHyperlink)
        NotCarried("table " + t.name + ", column " + c.name +
                   ": its values are carried, but as a plain Memo: this engine cannot make Hyperlink columns");
      column.not_null = !c.nullable() && c.type != ColumnType::kBoolean;
      if (c.type == ColumnType::kNumeric) {
        column.precision = c.precision;
        column.scale = c.scale;
      }
      if (c.type == ColumnType::kText)
        column.text_chars = static_cast<std::uint16_t>(std::max(1, std::min(255, version >= 4 ? c.size / 2 : c.size)));
      design->columns.push_back(std::move(column));
    }
    return true;
  }

  // The index as CREATE INDEX makes it; false when a key column is unknown.
  static bool DesignOfIndex(const jet::TableDef& t, const jet::Index& index, jet::IndexDesign* design) {
    const jet::RealIndex& real = t.RealIndexOf(index);
    design->table = t.name;
    design->name = index.name;
    for (const jet::IndexColumn& ic : real.columns) {
      if (ic.column_position < 0 || static_cast<std::size_t>(ic.column_position) >= t.columns.size()) return false;
      design->columns.push_back({t.columns[ic.column_position].name, ic.ascending});
    }
    design->primary = index.primary();
    design->unique = real.unique() || index.primary();
    design->required = (real.flags & jet::RealIndex::kFlagRequired) && !index.primary();
    design->ignore_nulls = real.ignore_nulls();
    return !design->columns.empty();
  }

  // Every index of the original but those of relationships, each built
  // afresh over the copied rows in a transaction of its own: one the
  // engine cannot make leaves the others standing.
  jet::Status CopyIndexes(const jet::TableDef& t) {
    // In the original's order of index numbers, which the copy's then follow.
    std::vector<const jet::Index*> ordered;
    for (const jet::Index& index : t.indexes) ordered.push_back(&index);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const jet::Index* a, const jet::Index* b) { return a->number < b->number; });
    for (const jet::Index* each : ordered) {
      const jet::Index& index = *each;
      if (index.real_index >= t.real_indexes.size()) continue;
      if (index.foreign_key()) continue;  // comes with its relationship
      const std::string what =
          "table " + t.name + ": index " + index.name + (index.primary() ? " (the primary key)" : "");
      jet::IndexDesign design;
      if (!DesignOfIndex(t, index, &design)) {
        NotCarried(what + " not rebuilt: it names a column the table no longer has");
        continue;
      }
      JET_RETURN_IF_ERROR(target_.BeginWrite());
      jet::Status made = jet::CreateIndex(target_, design);
      if (made.ok()) made = target_.Commit();
      else target_.Rollback();
      if (made.code() == jet::Status::Code::kNotSupported || made.code() == jet::Status::Code::kInvalidArgument) {
        NotCarried(what + " not rebuilt: " + made.message());
        continue;
      }
      JET_RETURN_IF_ERROR(made);
      ++report_->indexes;
    }
    return jet::Status::Ok();
  }

  // A Jet 3 text property as Jet 4 stores it (UTF-16LE).
  jet::Status AsJet4(jet::Property* p) {
    if (source_.info().jet_version >= 4 || (p->type != ColumnType::kText && p->type != ColumnType::kMemo))
      return jet::Status::Ok();
    std::string text;
    JET_RETURN_IF_ERROR(jet::PropertyText(*p, source_.info().jet_version, &text));
    p->data = jet::TextProperty(p->name, text).data;
    return jet::Status::Ok();
  }

  // The properties of the table and its columns, given once the rows are
  // in: a rule holds for the rows written after it, and a row the original
  // holds is never refused.  Properties of columns deleted long ago go.
  jet::Status CopyProperties(const jet::TableDef& t) {
    jet::PropertyBlob properties, carried;
    jet::Status read = jet::GetTableProperties(source_, t.name, &properties);
    if (read.ok()) {
      carried.table = properties.table;
      for (const jet::ObjectProperties& column : properties.columns)
        if (t.FindColumn(column.object) >= 0) carried.columns.push_back(column);
      for (jet::Property& p : carried.table.properties)
        if (read.ok()) read = AsJet4(&p);
      for (jet::ObjectProperties& column : carried.columns)
        for (jet::Property& p : column.properties)
          if (read.ok()) read = AsJet4(&p);
    }
    if (!read.ok()) {
      NotCarried("table " + t.name + ": its properties (rules, defaults, captions) not carried: " + read.ToString());
      return jet::Status::Ok();
    }
    // Replaced even when the original has none: the new table's own (what
    // NOT NULL gave it) must not stand in for them.
    const jet::Status written = jet::SetTableProperties(target_, t.name, carried);
    if (written.code() == jet::Status::Code::kNotSupported || written.code() == jet::Status::Code::kInvalidArgument) {
      NotCarried("table " + t.name + ": its properties not carried: " + written.message());
      return jet::Status::Ok();
    }
    return written;
  }

  jet::Status CopyTable(const jet::TableDef& t) {
    jet::TableDesign design;
    if (!Design(t, &design)) return jet::Status::Ok();
    const jet::Status created = jet::CreateTable(target_, design);
    if (created.code() == jet::Status::Code::kNotSupported) {
      NotCarried("table " + t.name + " and its rows: " + created.message());
      return jet::Status::Ok();
    }
    JET_RETURN_IF_ERROR(created);
    std::shared_ptr<const jet::TableDef> copy;
    JET_RETURN_IF_ERROR(target_.GetTable(t.name, &copy));
    std::vector<int> to;  // for each source column, its place in the copy
    for (const jet::Column& c : t.columns) to.push_back(copy->FindColumn(c.name));
    JET_RETURN_IF_ERROR(target_.BeginWrite());
    jet::Row row(copy->columns.size());
    std::uint64_t rows = 0;
    jet::Status inserted;
    jet::Status status = source_.Scan(t, {}, [&](jet::RowId, jet::Row& values) {
      for (std::size_t i = 0; i < values.size() && i < to.size(); ++i)
        if (to[i] >= 0) row[to[i]] = std::move(values[i]);
      inserted = target_.InsertRow(*copy, &row, nullptr);
      ++rows;
      return inserted.ok();
    });
    if (status.ok()) status = inserted;
    if (status.ok()) status = target_.Commit();
    else target_.Rollback();
    if (!status.ok()) return jet::Status::InvalidArgument("copying the rows of " + t.name + ": " + status.ToString());
    ++report_->tables;
    report_->rows += rows;
    JET_RETURN_IF_ERROR(CopyIndexes(t));
    return CopyProperties(t);
  }

  // Relationships among user tables (those among the system tables go with
  // them: the program that made them makes them again), after every
  // table's rows and indexes.
  jet::Status CopyRelationships() {
    std::vector<jet::Relationship> relationships;
    const jet::Status read = source_.GetRelationships(&relationships);
    if (!read.ok()) {
      NotCarried("relationships: " + read.ToString());
      return jet::Status::Ok();
    }
    const auto system = [](const std::string& n) { return n.size() >= 4 && jet::EqualsIgnoreCase(n.substr(0, 4), "MSys"); };
    for (const jet::Relationship& r : relationships) {
      if (system(r.child) && system(r.parent)) continue;
      std::shared_ptr<const jet::TableDef> copied;
      bool carried = true;
      for (const std::string& table : {r.parent, r.child}) {
        if (carried && !target_.GetTable(table, &copied).ok()) {
          NotCarried("relationship " + r.name + ": its table " + table + " was not carried");
          carried = false;
        }
      }
      if (!carried) continue;
      const jet::Status made = jet::CreateRelationship(target_, r);
      if (made.code() == jet::Status::Code::kNotSupported || made.code() == jet::Status::Code::kInvalidArgument) {
        NotCarried("relationship " + r.name + ": " + made.message());
        continue;
      }
      JET_RETURN_IF_ERROR(made);
      ++report_->relationships;
    }
    return jet::Status::Ok();
  }

  jet::Database& source_;
  jet::Database& target_;
  CompactReport* report_;
};

}  // namespace

jet::Status CompactInto(jet::Database& source, const std::string& source_path, const std::string& out_path,
                        CompactReport* report) {
  *report = CompactReport{};
  std::error_code error;
  if (std::filesystem::exists(out_path, error))
    return jet::Status::InvalidArgument(out_path + " exists already: .compact writes a new file");
  JET_RETURN_IF_ERROR(jet::CreateDatabase(out_path));
  jet::Status status = [&]() -> jet::Status {
    std::unique_ptr<jet::Connection> target;
    JET_RETURN_IF_ERROR(jet::Connection::Open(out_path, jet::ConnectionOptions{}, &target));
    JET_RETURN_IF_ERROR(source.BeginRead());
    Compactor compactor(source, target->database(), report);
    jet::Status copied = compactor.Run();
    source.EndRead();
    JET_RETURN_IF_ERROR(copied);
    std::vector<std::string> problems;
    JET_RETURN_IF_ERROR(jet::CheckDatabase(target->database(), &problems));
    if (!problems.empty()) return jet::Status::Corruption("the new file fails its check: " + problems.front());
    return jet::Status::Ok();
  }();
  if (!status.ok()) {
    std::filesystem::remove(out_path, error);
    *report = CompactReport{};
    return status;
  }
  report->bytes_before = FileSize(source_path);
  report->bytes_after = FileSize(out_path);
  return jet::Status::Ok();
}

}  // namespace jetsql
