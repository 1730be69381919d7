/*
 * Reads a table's rules from its property blob, its definition and the database's relationships
 * into TableRules, and checks one row against them before it is written. BuildTableRules fills the
 * per-column rules, the table's validation rule and text, the key columns and the enforced
 * relationships. GroupRelationships turns per-column MSysRelationships rows into one Relationship
 * each. CheckRowRules must get the TableRules built for the same TableDef, because ColumnRules are
 * matched to columns by position; its checks run in a fixed order and the first failure is
 * returned.
 */
#include "jet/rules.h"

#include <algorithm>
#include <map>

#include "jet/format/properties.h"

namespace jet {
namespace {

// Only Text and Memo columns are checked; a value that is not a string, such as Null, gives false
// and is left to the Required check.
bool ZeroLengthText(const Column& column, const Value& value) {
  if (column.type != ColumnType::kText && column.type != ColumnType::kMemo) return false;
  const auto* text = std::get_if<std::string>(&value);
  return text && text->empty();
}

// Quotes table and column together, e.g. 'Orders.Qty', for messages.
std::string Field(const TableDef& table, const Column& column) { return "'" + table.name + "." + column.name + "'"; }

Status Refused(const std::string& validation_text, const std::string& rule, const std::string& where) {
  // A ValidationText, when set, becomes the whole message in place of the generic one.
  if (!validation_text.empty()) return Status::InvalidArgument(validation_text);
  return Status::InvalidArgument("one or more values are prohibited by the validation rule '" + rule + "' set for " +
                                 where);
}

Status ColumnRulesOf(const Column& column, const ObjectProperties* props, int jet_version, ColumnRules* out) {
  // From the definition alone, autonumber and Boolean columns are never required; a Required
  // property below can still make them so.
  out->required = !column.nullable() && !column.autonumber() && column.type != ColumnType::kBoolean;
  if (!props) return Status::Ok();
  bool flag = false;
  // The property can only add the requirement: a False Required does not clear NOT NULL, and a
  // flag that cannot be read is ignored.
  if (const Property* p = props->Find("Required"); p && PropertyFlag(*p, &flag).ok()) out->required = out->required || flag;
  // Absent or unreadable, AllowZeroLength keeps its default of true.
  if (const Property* p = props->Find("AllowZeroLength"); p && PropertyFlag(*p, &flag).ok()) out->allow_zero_length = flag;
  // Unlike the flags, a text property that fails to decode stops the whole build with its error.
  if (const Property* p = props->Find("DefaultValue")) JET_RETURN_IF_ERROR(PropertyText(*p, jet_version, &out->default_value));
  if (const Property* p = props->Find("ValidationRule")) JET_RETURN_IF_ERROR(PropertyText(*p, jet_version, &out->validation_rule));
  if (const Property* p = props->Find("ValidationText")) JET_RETURN_IF_ERROR(PropertyText(*p, jet_version, &out->validation_text));
  return Status::Ok();
}

// Compares ASCII letters case-insensitively, so "Orders" matches "ORDERS"; every other byte must
// match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Status BuildTableRules(const TableDef& table, const Bytes& lvprop, int jet_version,
                       const std::vector<Relationship>& relationships, TableRules* rules) {
  *rules = TableRules{};
  PropertyBlob blob;
  // An empty blob leaves every column with only its definition-based rules.
  if (!lvprop.empty()) {
    Status parsed = ParsePropertyBlob(lvprop.data(), lvprop.size(), &blob);
    if (!parsed.ok()) return Status::Corruption("properties of table " + table.name + ": " + parsed.message());
  }
  rules->columns.resize(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    JET_RETURN_IF_ERROR(ColumnRulesOf(table.columns[i], blob.Column(table.columns[i].name), jet_version, &rules->columns[i]));
  if (const Property* p = blob.table.Find("ValidationRule"))
    JET_RETURN_IF_ERROR(PropertyText(*p, jet_version, &rules->validation_rule));
  if (const Property* p = blob.table.Find("ValidationText"))
    JET_RETURN_IF_ERROR(PropertyText(*p, jet_version, &rules->validation_text));
  for (const Index& index : table.indexes) {
    // An index naming a real index past the end is skipped rather than read out of range.
    if (index.real_index >= table.real_indexes.size()) continue;
    const RealIndex& real = table.RealIndexOf(index);
    // Only primary keys and required real indexes count; a column in several of them is recorded
    // once, and negative positions are left out.
    if (!index.primary() && !(real.flags & RealIndex::kFlagRequired)) continue;
    for (const IndexColumn& c : real.columns)
      if (c.column_position >= 0 && std::find(rules->key_columns.begin(), rules->key_columns.end(), c.column_position) ==
                                        rules->key_columns.end())
        rules->key_columns.push_back(c.column_position);
  }
  for (const Relationship& r : relationships) {
    if (!r.enforced()) continue;
    // A relationship from a table to itself is added to both as_parent and as_child.
    if (SameName(r.parent, table.name)) rules->as_parent.push_back(r);
    if (SameName(r.child, table.name)) rules->as_child.push_back(r);
  }
  return Status::Ok();
}

std::vector<Relationship> GroupRelationships(std::vector<RelationshipColumn> rows) {
  // Orders rows by name, then position, so (FK,1),(FK,0) become (FK,0),(FK,1) and column pairs
  // line up in key order.
  std::stable_sort(rows.begin(), rows.end(), [](const RelationshipColumn& a, const RelationshipColumn& b) {
    return a.name != b.name ? a.name < b.name : a.position < b.position;
  });
  std::vector<Relationship> out;
  for (const RelationshipColumn& row : rows) {
    // Parent, child and flags come from the first row of each name; later rows add only column
    // pairs.
    if (out.empty() || out.back().name != row.name) {
      Relationship r;
      r.name = row.name;
      r.parent = row.parent;
      r.child = row.child;
      r.flags = row.flags;
      out.push_back(std::move(r));
    }
    out.back().parent_columns.push_back(row.parent_column);
    out.back().child_columns.push_back(row.child_column);
  }
  return out;
}

// Only builds the refusal; the caller decides when a key is partly NULL.
Status PartlyNullKey(const Relationship& relationship, const std::string& child_table) {
  return Status::NotSupported("relationship " + relationship.name + ": a row of " + child_table +
                              " whose key is NULL in some of its columns but not all; Jet's verdict on it is not "
                              "known, so it is refused (give every column of the key a value, or none)");
}

Status CheckRowRules(const TableDef& table, const TableRules& rules, RuleEvaluator* evaluator,
                     const std::vector<Value>& row) {
  // row[i] is read for every column checked, so `row` must hold at least one value per column.
  for (std::size_t i = 0; i < table.columns.size() && i < rules.columns.size(); ++i) {
    const Column& column = table.columns[i];
    const ColumnRules& r = rules.columns[i];
    if (r.required && IsNull(row[i]))
      return Status::InvalidArgument("the field " + Field(table, column) +
                                     " cannot contain a Null value because its Required property is set to True");
    if (!r.allow_zero_length && ZeroLengthText(column, row[i]))
      return Status::InvalidArgument("the field " + Field(table, column) + " cannot be a zero-length string");
  }
  for (int position : rules.key_columns) {
    // Key positions beyond the row are skipped.
    if (std::size_t(position) < row.size() && IsNull(row[position]))
      return Status::InvalidArgument("index or primary key of table " + table.name +
                                     " cannot contain a Null value (column " + table.columns[position].name + ")");
  }
  for (std::size_t i = 0; i < table.columns.size() && i < rules.columns.size(); ++i) {
    const ColumnRules& r = rules.columns[i];
    if (r.validation_rule.empty()) continue;
    // With no evaluator a rule refuses the row instead of being skipped, so no row is stored
    // without its rule being checked.
    if (!evaluator)
      return Status::NotSupported("validation rule '" + r.validation_rule + "' of " + Field(table, table.columns[i]) +
                                  " cannot be evaluated here");
    bool passes = false;
    Status s = evaluator->Passes(table, int(i), r.validation_rule, row, &passes);
    // Any evaluation error becomes NotSupported naming the rule and field.
    if (!s.ok())
      return Status::NotSupported("validation rule '" + r.validation_rule + "' of " + Field(table, table.columns[i]) +
                                  " cannot be evaluated: " + s.message());
    if (!passes) return Refused(r.validation_text, r.validation_rule, Field(table, table.columns[i]));
  }
  if (!rules.validation_rule.empty()) {
    const std::string where = "table " + table.name;
    if (!evaluator) return Status::NotSupported("validation rule '" + rules.validation_rule + "' of " + where + " cannot be evaluated here");
    bool passes = false;
    // Column -1 tells the evaluator this is the table's rule, which names its own columns.
    Status s = evaluator->Passes(table, -1, rules.validation_rule, row, &passes);
    if (!s.ok())
      return Status::NotSupported("validation rule '" + rules.validation_rule + "' of " + where +
                                  " cannot be evaluated: " + s.message());
    if (!passes) return Refused(rules.validation_text, rules.validation_rule, where);
  }
  return Status::Ok();
}

}  // namespace jet
