#include "tools/jetsql_commands.h"

#include <memory>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/index_maintainer.h"
#include "jet/sql/value_text.h"

namespace jetsql {
namespace {

std::string Bracketed(const std::string& name) { return "[" + name + "]"; }

std::string TypeText(const jet::Column& c, int jet_version) {
  using jet::ColumnType;
  switch (c.type) {
    case ColumnType::kBoolean: return "BIT";
    case ColumnType::kByte: return "BYTE";
    case ColumnType::kInteger: return "SHORT";
    case ColumnType::kLong: return c.autonumber() ? "COUNTER" : "LONG";
    case ColumnType::kCurrency: return "CURRENCY";
    case ColumnType::kSingle: return "SINGLE";
    case ColumnType::kDouble: return "DOUBLE";
    case ColumnType::kDateTime: return "DATETIME";
    case ColumnType::kBinary: return "BINARY(" + std::to_string(c.size) + ")";
    case ColumnType::kText:
      return "TEXT(" + std::to_string(jet_version >= 4 ? c.size / 2 : c.size) + ")";
    case ColumnType::kOle: return "LONGBINARY";
    case ColumnType::kMemo: return c.hyperlink() ? "MEMO /* hyperlink */" : "MEMO";
    case ColumnType::kGuid: return "GUID";
    case ColumnType::kNumeric:
      return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
  }
  return "UNKNOWN(" + std::to_string(static_cast<int>(c.type)) + ")";
}

// A column's rules: NOT NULL and DEFAULT as the statement takes them, the
// others as a comment.
std::string RulesText(const jet::ColumnRules& r) {
  std::string text;
  if (r.required) text += " NOT NULL";
  if (!r.default_value.empty()) text += " DEFAULT " + r.default_value;
  std::string more;
  if (!r.allow_zero_length) more += " AllowZeroLength=No";
  if (!r.validation_rule.empty()) more += " ValidationRule=" + r.validation_rule;
  if (!r.validation_text.empty()) more += " ValidationText=" + r.validation_text;
  if (!more.empty()) text += " /*" + more + " */";
  return text;
}

void WriteTable(const jet::TableDef& t, const jet::TableRules& rules, int jet_version, std::ostream& out) {
  out << "CREATE TABLE " << Bracketed(t.name) << " (\n";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    out << "  " << Bracketed(t.columns[i].name) << " " << TypeText(t.columns[i], jet_version)
        << (i < rules.columns.size() ? RulesText(rules.columns[i]) : "") << (i + 1 < t.columns.size() ? ",\n" : "\n");
  }
  out << ")";
  if (!rules.validation_rule.empty()) {
    out << " /* ValidationRule=" << rules.validation_rule;
    if (!rules.validation_text.empty()) out << " ValidationText=" << rules.validation_text;
    out << " */";
  }
  out << ";\n";
  for (const jet::Index& index : t.indexes) {
    if (index.real_index >= t.real_indexes.size()) continue;
    const jet::RealIndex& real = t.RealIndexOf(index);
    out << "CREATE " << (real.unique() ? "UNIQUE " : "") << "INDEX " << Bracketed(index.name) << " ON "
        << Bracketed(t.name) << " (";
    for (std::size_t k = 0; k < real.columns.size(); ++k) {
      const jet::IndexColumn& ic = real.columns[k];
      const bool known = ic.column_position >= 0 && static_cast<std::size_t>(ic.column_position) < t.columns.size();
      out << (k ? ", " : "");
      if (known) out << Bracketed(t.columns[ic.column_position].name);
      else out << '#' << ic.column_number;  // a column the table no longer lists
      out << (ic.ascending ? "" : " DESC");
    }
    out << ")";
    if (index.primary()) out << " WITH PRIMARY";
    else if (real.ignore_nulls()) out << " WITH IGNORE NULL";
    if (index.foreign_key()) out << " /* relationship */";
    out << ";\n";
  }
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

jet::Status WriteSchema(jet::Database& db, const std::string& table, std::ostream& out) {
  std::vector<std::string> names;
  if (table.empty()) names = db.TableNames();
  else names.push_back(table);
  for (const std::string& name : names) {
    std::shared_ptr<const jet::TableDef> def;
    JET_RETURN_IF_ERROR(db.GetTable(name, &def));
    std::shared_ptr<const jet::TableRules> rules;
    JET_RETURN_IF_ERROR(db.GetRules(*def, &rules));
    WriteTable(*def, *rules, db.info().jet_version, out);
  }
  // The relationships that involve the tables shown.
  std::vector<jet::Relationship> relationships;
  JET_RETURN_IF_ERROR(db.GetRelationships(&relationships));
  for (const jet::Relationship& r : relationships) {
    bool shown = false;
    for (const std::string& name : names) shown = shown || name == r.parent || name == r.child;
    if (!shown) continue;
    out << "-- relationship " << Bracketed(r.name) << ": " << Bracketed(r.child) << " (";
    for (std::size_t i = 0; i < r.child_columns.size(); ++i) out << (i ? ", " : "") << Bracketed(r.child_columns[i]);
    out << ") REFERENCES " << Bracketed(r.parent) << " (";
    for (std::size_t i = 0; i < r.parent_columns.size(); ++i) out << (i ? ", " : "") << Bracketed(r.parent_columns[i]);
    out << ")" << (r.enforced() ? " enforced" : " not enforced");
    if (r.cascade_update()) out << ", ON UPDATE CASCADE";
    if (r.cascade_delete()) out << ", ON DELETE CASCADE";
    out << "\n";
  }
  return jet::Status::Ok();
}

jet::Status CreateDatabase(const std::string& path) { return jet::CreateDatabase(path); }

int CheckDatabase(const std::string& path, const std::string& password, std::ostream& out) {
  jet::OpenOptions options;
  options.password = password;
  std::unique_ptr<jet::Database> db;
  jet::Status status = jet::Database::Open(path, options, &db);
  if (!status.ok()) {
    out << "jetsql: " << status.ToString() << "\n";
    return 1;
  }
  std::vector<std::string> problems;
  status = jet::CheckDatabase(*db, &problems);
  for (const std::string& problem : problems) out << problem << "\n";
  if (!status.ok()) {
    out << "jetsql: " << status.ToString() << "\n";
    return 1;
  }
  if (problems.empty()) out << "ok\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace jetsql
