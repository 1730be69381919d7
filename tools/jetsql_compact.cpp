#include "tools/jetsql_compact.h"

#include <filesystem>
#include <map>
#include <memory>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/sql/engine.h"

namespace jetsql {
namespace {

using jet::ColumnType;

// Key columns this engine keeps a primary key on.
bool KeyTypeKept(ColumnType type) {
  switch (type) {
    case ColumnType::kByte: case ColumnType::kInteger: case ColumnType::kLong: case ColumnType::kCurrency:
    case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kDateTime:
      return true;
    default:
      return false;
  }
}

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
    ListRelationships();
    report_->not_carried.push_back(
        "column and table properties (Required, DefaultValue, ValidationRule, Description, formats): "
        "this engine does not read them yet");
    return jet::Status::Ok();
  }

 private:
  void NotCarried(const std::string& what) { report_->not_carried.push_back(what); }

  // The design of the new table; false (and a line of the report) when
  // this engine cannot make it.
  bool Design(const jet::TableDef& t, jet::TableSpec* design) {
    design->name = t.name;
    const int version = source_.info().jet_version;
    for (const jet::Column& c : t.columns) {
      if (c.type == ColumnType::kNumeric || c.type == ColumnType::kBinary) {
        NotCarried("table " + t.name + " and its rows: column " + c.name + " is " +
                   (c.type == ColumnType::kNumeric ? "Decimal" : "fixed Binary") +
                   ", which this engine cannot create yet");
        return false;
      }
      jet::ColumnSpec column;
      column.name = c.name;
      column.type = c.type;
      column.autonumber = c.autonumber() && c.type == ColumnType::kLong;
      column.not_null = !c.nullable() && c.type != ColumnType::kBoolean;
      if (c.type == ColumnType::kText)
        column.text_chars = static_cast<std::uint16_t>(std::max(1, std::min(255, version >= 4 ? c.size / 2 : c.size)));
      design->columns.push_back(std::move(column));
    }
    for (const jet::Index& index : t.indexes) {
      if (index.real_index >= t.real_indexes.size()) continue;
      if (index.foreign_key()) continue;  // comes with its relationship
      if (index.primary() && PrimaryKey(t, index, &design->primary_key)) continue;
      NotCarried("table " + t.name + ": index " + index.name + (index.primary() ? " (the primary key)" : "") +
                 " not rebuilt: this engine cannot create " +
                 (index.primary() ? "a key on these columns yet" : "indexes yet"));
    }
    return true;
  }

  static bool PrimaryKey(const jet::TableDef& t, const jet::Index& index, std::vector<std::string>* key) {
    for (const jet::IndexColumn& ic : t.RealIndexOf(index).columns) {
      if (ic.column_position < 0 || static_cast<std::size_t>(ic.column_position) >= t.columns.size()) return false;
      const jet::Column& c = t.columns[ic.column_position];
      if (!KeyTypeKept(c.type) || !ic.ascending) return false;
      key->push_back(c.name);
    }
    return !key->empty();
  }

  jet::Status CopyTable(const jet::TableDef& t) {
    jet::TableSpec design;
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
    return jet::Status::Ok();
  }

  void ListRelationships() {
    std::shared_ptr<const jet::TableDef> table;
    if (!source_.GetTable("MSysRelationships", &table).ok()) return;
    const int name = table->FindColumn("szRelationship");
    if (name < 0) return;
    std::map<std::string, int> names;
    const jet::Status scanned = source_.Scan(*table, {}, [&](jet::RowId, jet::Row& row) {
      if (auto* s = std::get_if<std::string>(&row[name])) ++names[*s];
      return true;
    });
    if (!scanned.ok()) NotCarried("relationships: " + scanned.ToString());
    for (const auto& [relationship, columns] : names)
      NotCarried("relationship " + relationship + ": this engine cannot create relationships yet");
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
