// The rules a database file carries for the rows of its tables, and how a
// write is held to them.  Jet applies them on every insert, update and
// delete; so does Database (jet/database.h), before a row is written:
//
//  - Required (column property, or a column the table definition marks as
//    not nullable): NULL refused.
//  - AllowZeroLength No (column property): '' refused in Text and Memo.
//  - Primary key, or any index marked required: NULL refused in its columns.
//  - ValidationRule of a column and of the table: a rule that comes out
//    False refuses the row, with its ValidationText when there is one; True
//    and Null pass.
//  - DefaultValue: the value a column an INSERT leaves out gets.
//  - Referential integrity (MSysRelationships, enforced): a child's key
//    that is all non-NULL must be a parent's, one all NULL relates to none,
//    one NULL in part only is refused (PartlyNullKey); a parent's key that changes or
//    goes must have no children left, unless the relationship cascades, in
//    which case the children change or go in the same statement.
//
// Expressions (rules, defaults) are worked out by a RuleEvaluator, which the
// SQL layer installs: the engine below it knows no expression language.  A
// write that needs an expression nobody can evaluate is refused, naming the
// rule: the engine never writes a row Jet would refuse or fill differently.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/base/value.h"
#include "jet/format/table_def.h"

namespace jet {

struct ColumnRules {
  bool required = false;           // the Required property or a NOT NULL column
  bool allow_zero_length = true;   // AllowZeroLength; absent means Yes
  std::string default_value;       // DefaultValue as written; "" for none
  std::string validation_rule;     // "" for none
  std::string validation_text;
};

// One relationship of MSysRelationships: the child's columns refer to the
// parent's.  Its flags (grbit) as Access stores them:
//   0x00000001 one-to-one   0x00000002 not enforced
//   0x00000100 cascade update   0x00001000 cascade delete
//   0x01000000 / 0x02000000 the join a query design takes by default
//   (left / right outer); the engine's rules do not depend on it.
struct Relationship {
  std::string name;
  std::string parent, child;  // table names
  std::vector<std::string> parent_columns, child_columns;  // paired, in order
  std::uint32_t flags = 0;

  static constexpr std::uint32_t kOneToOne = 0x1;
  static constexpr std::uint32_t kNotEnforced = 0x2;
  static constexpr std::uint32_t kCascadeUpdate = 0x100;
  static constexpr std::uint32_t kCascadeDelete = 0x1000;
  static constexpr std::uint32_t kLeftJoin = 0x01000000;
  static constexpr std::uint32_t kRightJoin = 0x02000000;
  bool one_to_one() const { return flags & kOneToOne; }
  bool enforced() const { return (flags & kNotEnforced) == 0; }
  bool cascade_update() const { return flags & kCascadeUpdate; }
  bool cascade_delete() const { return flags & kCascadeDelete; }
};

struct TableRules {
  std::vector<ColumnRules> columns;  // by position in TableDef::columns
  std::string validation_rule, validation_text;
  // Enforced relationships in which the table is the parent / the child.
  std::vector<Relationship> as_parent, as_child;
  // Positions of the columns that a primary key or a required index keys on.
  std::vector<int> key_columns;
};

// Works out the expressions of rules and defaults.  Installed on a Database
// by the SQL layer, as IndexMaintainer is by the index code.
class RuleEvaluator {
 public:
  virtual ~RuleEvaluator() = default;
  // Whether `rule` passes on `row` (one value per column of `table`).  A
  // column's rule (`column` its position) may leave out its left operand
  // (">0", "Between 1 And 9"); a table's (`column` -1) names its columns.
  // A rule that comes out Null passes.  NotSupported when the rule cannot
  // be evaluated.
  virtual Status Passes(const TableDef& table, int column, const std::string& rule,
                        const std::vector<Value>& row, bool* passes) = 0;
  // The value of a column's DefaultValue, converted to the column's type.
  virtual Status DefaultOf(const TableDef& table, int column, const std::string& expression, Value* value) = 0;
};

// Reads the rules of `table` from its LvProp blob (may be empty) and the
// relationships of the database.
Status BuildTableRules(const TableDef& table, const Bytes& lvprop, int jet_version,
                       const std::vector<Relationship>& relationships, TableRules* rules);

// The relationships of MSysRelationships rows, one per column pair:
// szRelationship, grbit, icolumn, szObject (child), szColumn,
// szReferencedObject (parent), szReferencedColumn.
struct RelationshipColumn {
  std::string name, child, child_column, parent, parent_column;
  std::uint32_t flags = 0;
  int position = 0;
};
std::vector<Relationship> GroupRelationships(std::vector<RelationshipColumn> rows);

// The refusal of a child key NULL in some of its columns but not in all.
// A key all NULL relates the row to none; one NULL only in part has no
// verdict that Jet's documentation or its files establish (the independent
// implementation refuses it), so the engine refuses it rather than guess.
Status PartlyNullKey(const Relationship& relationship, const std::string& child_table);

// The checks on one row that need nothing but the row: Required, zero
// lengths, key columns, validation rules (through `evaluator`, which may be
// null).  `row` is the row as it will be stored.
Status CheckRowRules(const TableDef& table, const TableRules& rules, RuleEvaluator* evaluator,
                     const std::vector<Value>& row);

}  // namespace jet
