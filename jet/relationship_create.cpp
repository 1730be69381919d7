/*
 * Creates a relationship between two tables of a Jet 4 file. CreateRelationship runs
 * CreateRelationshipNow inside InWriteTransaction. It first fills a Plan through Check, which only
 * reads: the file's kind, the flags, the tables, columns and types, the name and one-to-one. For
 * an enforced relationship Check also runs PlanIndexes and CheckChildRows. FindCatalogPlace then
 * finds the catalog id and container, and only after all of this do the writes begin: the two
 * relationship indexes through AddIndexes when enforced, then the catalog rows through InsertRows.
 */
#include "jet/relationship_create.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "jet/format/codec.h"
#include "jet/format/index_key.h"
#include "jet/index_create.h"

namespace jet {
namespace {

// Values matched against MSysObjects rows: kRootContainer is the ParentId of the container rows,
// kTypeContainer the Type of a container row, and kTypeRelationship the Type written for the new
// relationship's row.
constexpr std::int64_t kRootContainer = 0x0F000000;
constexpr std::int64_t kTypeContainer = 3, kTypeRelationship = 8;
// Catalog ids of objects that are not tables count up from 0x80000000.
constexpr std::int64_t kFirstObjectId = -2147483648LL;
// kMaxKeyColumns bounds each column list in Resolve; kMaxIndexes bounds a table's logical indexes
// once PlanIndexes counts the one it will add.
constexpr std::size_t kMaxKeyColumns = 10;
constexpr std::size_t kMaxIndexes = 32;  // logical indexes of a table, as Jet allows
// Check refuses a design carrying any bit outside this mask with NotSupported; kOneToOne is inside
// it, so a caller may pass it.
constexpr std::uint32_t kKnownFlags = Relationship::kOneToOne | Relationship::kNotEnforced |
                                      Relationship::kCascadeUpdate | Relationship::kCascadeDelete |
                                      Relationship::kLeftJoin | Relationship::kRightJoin;

// The current time as a day count with a fraction: seconds since the Unix epoch divided by 86400,
// plus 25569. The epoch itself gives 25569.0, and 129600 seconds later gives 25570.5. InsertRows
// stores the result as both DateCreate and DateUpdate.
double NowDays() {
  const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;  // 1970-01-01 is day 25569 after 1899-12-30
}

// Access names the parent's index of a relationship by its logical number:
// ".rB" for 1.
std::string ParentIndexName(const TableDef& parent) {
  // The letter is 'A' plus the parent's current count of logical indexes, which is the number the
  // new index will get. A table with only its primary key (number 0) gets ".rB". PlanIndexes
  // refuses a count above 25, so the letter stays within 'A' to 'Z'.
  return std::string(".r") + static_cast<char>('A' + parent.indexes.size());
}

// A table counts as a system table when its table_type is 0x53 or its name begins with "MSys" in
// any case; Check refuses a relationship with either side being one.
bool IsSystem(const TableDef& table) {
  return table.table_type == 0x53 || (table.name.size() >= 4 && EqualsIgnoreCase(table.name.substr(0, 4), "MSys"));
}

// Joins names with ", " inside parentheses for messages: {"A", "B"} gives "(A, B)", and an empty
// list gives "()".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return "(" + out + ")";
}

// The relationship, checked against the two tables, its columns resolved.
struct Plan {
  // The table and column names here are copied from the definitions during Check, so the written
  // rows use the definitions' spelling, not the design's.
  Relationship r;  // names as the tables spell them
  // The definitions as read when Check ran; AddIndexes takes both new index numbers from their
  // index counts.
  std::shared_ptr<const TableDef> parent, child;
  // Positions pair by index: the child column at child_positions[i] refers to the parent column at
  // parent_positions[i].
  std::vector<int> parent_positions, child_positions;
  // Both are real index numbers and are set only by PlanIndexes, so both stay -1 for a
  // relationship that is not enforced.
  int parent_real = -1;  // the parent's unique index on its columns
  int child_real = -1;   // the child's index it shares, or -1 for a new one
};

// Appends each name's column position and the table's own spelling of it. Refused: an empty list,
// more than ten names, a name the table lacks, or a name that resolves to a column already listed.
// Check passes empty vectors, so repeats are judged within the one list only.
Status Resolve(const TableDef& table, const std::vector<std::string>& names, std::vector<int>* positions,
               std::vector<std::string>* spelled) {
  if (names.empty() || names.size() > kMaxKeyColumns)
    return Status::InvalidArgument("a relationship pairs 1 to 10 columns");
  for (const std::string& name : names) {
    const int at = table.FindColumn(name);
    if (at < 0) return Status::InvalidArgument("table " + table.name + " has no column " + name);
    if (std::find(positions->begin(), positions->end(), at) != positions->end())
      return Status::InvalidArgument("column " + name + " of table " + table.name + " given twice");
    positions->push_back(at);
    spelled->push_back(table.columns[at].name);
  }
  return Status::Ok();
}

// The column names of the table's primary index, in its real index's order. A primary index whose
// real index number is out of range is passed over, and a table without a primary key yields an
// empty list, which Check refuses.
std::vector<std::string> PrimaryKeyColumns(const TableDef& table) {
  std::vector<std::string> names;
  for (const Index& index : table.indexes)
    if (index.primary() && index.real_index < table.real_indexes.size())
      for (const IndexColumn& c : table.RealIndexOf(index).columns) names.push_back(table.columns[c.column_position].name);
  return names;
}

// True when the real index has exactly these columns in exactly this order; with ascending_only,
// each column must also be ascending. An index on (A, B) covers {A, B} but not {B, A} and not {A}.
bool Covers(const RealIndex& index, const std::vector<int>& positions, bool ascending_only) {
  if (index.columns.size() != positions.size()) return false;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (index.columns[i].column_position != positions[i]) return false;
    if (ascending_only && !index.columns[i].ascending) return false;
  }
  return true;
}

// The parent's unique index on exactly its columns, its primary key first.
int ParentIndex(const TableDef& t, const std::vector<int>& positions) {
  // The primary key is tried first, then any unique real index on the same columns in the same
  // order, in either direction. The result is a real index number, or -1 when none fits, which
  // PlanIndexes refuses.
  for (const Index& index : t.indexes)
    if (index.primary() && Covers(t.RealIndexOf(index), positions, false)) return static_cast<int>(index.real_index);
  for (const RealIndex& real : t.real_indexes)
    if (real.unique() && Covers(real, positions, false)) return static_cast<int>(real.number);
  return -1;
}

// Compares pair by pair. A long-value column (Memo or OLE) on either side is refused, as is any
// difference of column type, and for Numeric columns any difference of precision or scale. The
// first pair that fails names the message.
Status CheckTypes(const Plan& p) {
  for (std::size_t i = 0; i < p.parent_positions.size(); ++i) {
    const Column& a = p.parent->columns[p.parent_positions[i]];
    const Column& b = p.child->columns[p.child_positions[i]];
    if (a.is_long_value() || b.is_long_value())
      return Status::InvalidArgument("relationship " + p.r.name + ": a Memo or OLE Object column (" +
                                     (a.is_long_value() ? a.name : b.name) + ") cannot take part in a relationship");
    if (a.type != b.type || (a.type == ColumnType::kNumeric && (a.precision != b.precision || a.scale != b.scale)))
      return Status::InvalidArgument("relationship " + p.r.name + ": column " + p.child->name + "." + b.name +
                                     " is not of the type of " + p.parent->name + "." + a.name);
  }
  return Status::Ok();
}

// The relationship's name is free among the relationships and the catalog's
// objects in their container; *id is the catalog id to give it, *container
// the Relationships container's.
Status FindCatalogPlace(Database& db, const std::string& name, std::int64_t* id, std::int64_t* container) {
  // One scan of MSysObjects serves three ends: finding the Relationships container (a
  // container-type row under the root, named "Relationships" in any case), collecting every
  // (parent, name) pair for the name check, and finding the highest negative id in use.
  std::shared_ptr<const TableDef> msys;
  JET_RETURN_IF_ERROR(db.GetTable("MSysObjects", &msys));
  const int id_at = msys->FindColumn("Id"), parent_at = msys->FindColumn("ParentId"),
            name_at = msys->FindColumn("Name"), type_at = msys->FindColumn("Type");
  if (std::min({id_at, parent_at, name_at, type_at}) < 0)
    return Status::Corruption("MSysObjects lacks Id, ParentId, Name or Type");
  std::vector<std::pair<std::int64_t, std::string>> named;  // (parent, name)
  // Negative ids are counted as objects other than tables. Starting one below the first such id
  // gives *id = kFirstObjectId when none is in use; otherwise the new id is the next after the
  // highest, so a highest of -2147483000 gives -2147482999.
  std::int64_t last_object = kFirstObjectId - 1;
  *container = 0;
  ScanOptions options;
  options.columns = {id_at, parent_at, name_at, type_at};
  JET_RETURN_IF_ERROR(db.Scan(*msys, options, [&](RowId, Row& row) {
    const auto* row_id = std::get_if<std::int64_t>(&row[id_at]);
    const auto* parent = std::get_if<std::int64_t>(&row[parent_at]);
    const auto* row_name = std::get_if<std::string>(&row[name_at]);
    const auto* type = std::get_if<std::int64_t>(&row[type_at]);
    // Rows lacking an id, a parent or a name are skipped entirely; a missing Type only keeps a row
    // from being taken as the container.
    if (!row_id || !parent || !row_name) return true;
    if (*row_id < 0) last_object = std::max(last_object, *row_id);
    if (*parent == kRootContainer && type && *type == kTypeContainer && EqualsIgnoreCase(*row_name, "Relationships"))
      *container = *row_id;
    named.emplace_back(*parent, *row_name);
    return true;
  }));
  if (*container == 0) return Status::Corruption("the catalog has no Relationships container");
  // The name check runs after the scan because the container's id is known only then; it compares
  // without case, and only against objects of that container.
  for (const auto& [parent, object] : named)
    if (parent == *container && EqualsIgnoreCase(object, name))
      return Status::InvalidArgument("a relationship named " + name + " exists already");
  // Once -1 is in use, counting on would reach 0, so there is no negative id left to give.
  if (last_object >= -1) return Status::NotSupported("the catalog has no object id left for a relationship");
  *id = last_object + 1;
  return Status::Ok();
}

// Refuses a name already carried by a relationship that GetRelationships reports, comparing
// without case; FindCatalogPlace checks the catalog's objects separately.
Status CheckNameFree(Database& db, const std::string& name) {
  std::vector<Relationship> existing;
  JET_RETURN_IF_ERROR(db.GetRelationships(&existing));
  for (const Relationship& r : existing)
    if (EqualsIgnoreCase(r.name, name)) return Status::InvalidArgument("a relationship named " + name + " exists already");
  return Status::Ok();
}

// Every child row whose key is all non-NULL has a parent (a key NULL only
// in part is refused: see PartlyNullKey): keys compared through the
// parent's unique index, as Jet compares them.
Status CheckChildRows(Database& db, const Plan& p) {
  // The parent's unique index chosen by PlanIndexes. Parent keys and child probes are both encoded
  // through it, so a child key matches when it encodes to the same bytes as a parent key.
  const RealIndex& index = p.parent->real_indexes[p.parent_real];
  std::set<std::vector<std::uint8_t>> keys;
  Status failure;
  ScanOptions parents;
  parents.columns = p.parent_positions;
  JET_RETURN_IF_ERROR(db.Scan(*p.parent, parents, [&](RowId, Row& row) {
    // Parent rows whose key has a NULL are left out of the set.
    if (KeyHasNull(*p.parent, index, row)) return true;
    std::vector<std::uint8_t> key;
    failure = EncodeIndexKey(*p.parent, index, row, &key);
    keys.insert(std::move(key));
    // A failed encoding stops the scan, and its status is returned once Scan is done.
    return failure.ok();
  }));
  JET_RETURN_IF_ERROR(failure);
  ScanOptions children;
  children.columns = p.child_positions;
  // One parent-shaped row is reused for every child: each child value is moved to the position of
  // its paired parent column, and the positions outside the key stay NULL.
  Row probe(p.parent->columns.size());
  bool orphan = false;
  JET_RETURN_IF_ERROR(db.Scan(*p.child, children, [&](RowId, Row& row) {
    const auto nulls = std::count_if(p.child_positions.begin(), p.child_positions.end(),
                                     [&](int at) { return IsNull(row[at]); });
    if (nulls == static_cast<std::ptrdiff_t>(p.child_positions.size())) return true;  // related to none
    // A key that is NULL in some of its columns only stops the whole check with PartlyNullKey's
    // status, before any parent is looked up.
    if (nulls > 0) {
      failure = PartlyNullKey(p.r, p.child->name);
      return false;
    }
    for (std::size_t i = 0; i < p.child_positions.size(); ++i)
      probe[p.parent_positions[i]] = std::move(row[p.child_positions[i]]);
    std::vector<std::uint8_t> key;
    failure = EncodeIndexKey(*p.parent, index, probe, &key);
    // The scan stops at the first orphan, so the message says only that one exists, not how many
    // there are.
    orphan = failure.ok() && keys.count(key) == 0;
    return failure.ok() && !orphan;
  }));
  JET_RETURN_IF_ERROR(failure);
  if (orphan)
    return Status::InvalidArgument("relationship " + p.r.name + " cannot be enforced: a row of table " + p.child->name +
                                   " has a key " + Listed(p.r.child_columns) + " that no row of table " +
                                   p.parent->name + " has");
  return Status::Ok();
}

// The checks of an enforced relationship, and the indexes it will use.
Status PlanIndexes(Database& db, Plan* p) {
  // A shared definition page means a single table. Refusing it here means the two sides never
  // share a table, which AddIndexes relies on when it takes both new index numbers before adding
  // either.
  if (p->parent->tdef_page == p->child->tdef_page)
    return Status::NotSupported("relationship " + p->r.name + ": enforcing a relationship of a table to itself");
  p->parent_real = ParentIndex(*p->parent, p->parent_positions);
  if (p->parent_real < 0)
    return Status::InvalidArgument("relationship " + p->r.name + ": table " + p->parent->name +
                                   " has no unique index on " + Listed(p->r.parent_columns) +
                                   ", which enforcing it needs");
  // The child's first real index with exactly its columns, all ascending, is shared; a descending
  // or reordered one is not. -1 means a new real index will be made.
  for (const RealIndex& real : p->child->real_indexes)
    if (p->child_real < 0 && Covers(real, p->child_positions, true)) p->child_real = static_cast<int>(real.number);
  // With no index to share, each child column must be usable as a key of the new real index.
  if (p->child_real < 0)
    for (int at : p->child_positions) JET_RETURN_IF_ERROR(CanKeyColumn(p->child->columns[at]));
  // Each table gains one logical index, so a table that already has 32 is refused.
  for (const TableDef* t : {p->parent.get(), p->child.get()})
    if (t->indexes.size() + 1 > kMaxIndexes)
      return Status::InvalidArgument("table " + t->name + " has " + std::to_string(kMaxIndexes) +
                                     " indexes already, as many as a table can have");
  // The name's letter is 'A' plus the parent's index count, and 25 gives 'Z'; a larger count would
  // have no letter.
  if (p->parent->indexes.size() > 25)
    return Status::NotSupported("table " + p->parent->name + ": naming a relationship index past its 25th index");
  // Each definition must have room for its new index. The parent's index always shares its unique
  // index, so its third argument is false; the child's is true only when a new real index will be
  // added.
  JET_RETURN_IF_ERROR(CheckForeignKeyIndexRoom(db, *p->parent, ParentIndexName(*p->parent), false));
  JET_RETURN_IF_ERROR(CheckForeignKeyIndexRoom(db, *p->child, p->r.name, p->child_real < 0));
  // The rows are checked last, after every cheaper refusal.
  return CheckChildRows(db, *p);
}

Status Check(Database& db, const Relationship& design, Plan* p) {
  // The file checks come before any table or column is looked up, so a Jet 3 file is refused even
  // when the design names tables or columns it lacks.
  if (db.info().jet_version != 4) return Status::NotSupported("creating relationships in Jet 3 (Access 97) files");
  if (db.info().encoded) return Status::NotSupported("creating relationships in encoded databases");
  // The caller's flags are taken as given; further down, kOneToOne may be added but is never
  // cleared.
  p->r.flags = design.flags;
  if (design.flags & ~kKnownFlags)
    return Status::NotSupported("relationship " + design.name + ": flags this engine does not know in " +
                                std::to_string(design.flags));
  JET_RETURN_IF_ERROR(db.GetTable(design.parent, &p->parent));
  JET_RETURN_IF_ERROR(db.GetTable(design.child, &p->child));
  p->r.parent = p->parent->name;
  p->r.child = p->child->name;
  // Without a name, the relationship is named after the parent followed by the child: Parent and
  // Orphans give "ParentOrphans". A name over 192 characters is refused.
  p->r.name = design.name.empty() ? p->r.parent + p->r.child : design.name;
  if (p->r.name.size() > 192) return Status::InvalidArgument("relationship name too long");
  if (IsSystem(*p->parent) || IsSystem(*p->child))
    return Status::InvalidArgument("relationship " + p->r.name + ": system tables take no new relationships");
  if (!p->r.enforced() && (p->r.cascade_update() || p->r.cascade_delete()))
    return Status::InvalidArgument("relationship " + p->r.name + ": cascades need an enforced relationship");
  std::vector<std::string> parent_columns = design.parent_columns;
  // With no parent columns given, the parent's primary key is used. The child's columns have no
  // default, and Resolve refuses an empty list.
  if (parent_columns.empty()) parent_columns = PrimaryKeyColumns(*p->parent);
  if (parent_columns.empty())
    return Status::InvalidArgument("relationship " + p->r.name + ": table " + p->parent->name +
                                   " has no primary key to refer to");
  JET_RETURN_IF_ERROR(Resolve(*p->parent, parent_columns, &p->parent_positions, &p->r.parent_columns));
  JET_RETURN_IF_ERROR(Resolve(*p->child, design.child_columns, &p->child_positions, &p->r.child_columns));
  // The lengths are compared only after both lists resolve, so an unknown column is reported
  // before a count mismatch.
  if (p->parent_positions.size() != p->child_positions.size())
    return Status::InvalidArgument("relationship " + p->r.name + ": " + std::to_string(p->child_positions.size()) +
                                   " columns of " + p->child->name + " refer to " +
                                   std::to_string(p->parent_positions.size()) + " of " + p->parent->name);
  JET_RETURN_IF_ERROR(CheckTypes(*p));
  JET_RETURN_IF_ERROR(CheckNameFree(db, p->r.name));
  // Any unique real index on exactly the child's columns, in either direction, makes the
  // relationship one-to-one, whether or not it is enforced.
  for (const RealIndex& real : p->child->real_indexes)
    if (real.unique() && Covers(real, p->child_positions, false)) p->r.flags |= Relationship::kOneToOne;
  // Only an enforced relationship gets index planning and the row check; one that is not enforced
  // accepts child rows that have no parent.
  if (p->r.enforced()) JET_RETURN_IF_ERROR(PlanIndexes(db, p));
  return Status::Ok();
}

// Writes one MSysRelationships row per column pair, then one MSysObjects row of type
// kTypeRelationship in the Relationships container. Each row starts all NULL and gets only the
// columns named here. A column the system table lacks is reported as Corruption, and any failure
// returns at once, leaving the earlier inserts to the surrounding transaction.
Status InsertRows(Database& db, const Relationship& r, std::int64_t id, std::int64_t container) {
  std::shared_ptr<const TableDef> table;
  JET_RETURN_IF_ERROR(db.GetTable("MSysRelationships", &table));
  for (std::size_t i = 0; i < r.child_columns.size(); ++i) {
    Row row(table->columns.size());
    auto set = [&](const char* column, Value v) -> Status {
      const int at = table->FindColumn(column);
      if (at < 0) return Status::Corruption(std::string("MSysRelationships has no column ") + column);
      row[at] = std::move(v);
      return Status::Ok();
    };
    JET_RETURN_IF_ERROR(set("szRelationship", r.name));
    JET_RETURN_IF_ERROR(set("grbit", std::int64_t{r.flags}));
    // For two pairs, both rows carry ccolumn 2; their icolumn is 0 and 1, and each holds the child
    // and parent columns of its own pair.
    JET_RETURN_IF_ERROR(set("ccolumn", static_cast<std::int64_t>(r.child_columns.size())));
    JET_RETURN_IF_ERROR(set("icolumn", static_cast<std::int64_t>(i)));
    JET_RETURN_IF_ERROR(set("szObject", r.child));
    JET_RETURN_IF_ERROR(set("szColumn", r.child_columns[i]));
    JET_RETURN_IF_ERROR(set("szReferencedObject", r.parent));
    JET_RETURN_IF_ERROR(set("szReferencedColumn", r.parent_columns[i]));
    JET_RETURN_IF_ERROR(db.InsertRow(*table, &row, nullptr));
  }
  std::shared_ptr<const TableDef> msys;
  JET_RETURN_IF_ERROR(db.GetTable("MSysObjects", &msys));
  Row row(msys->columns.size());
  // One time value is used for both dates, so DateCreate equals DateUpdate.
  const double now = NowDays();
  const std::pair<const char*, Value> values[] = {
      {"Id", id},           {"ParentId", container},      {"Name", r.name},
      {"Type", kTypeRelationship}, {"DateCreate", DateTime{now}}, {"DateUpdate", DateTime{now}},
      {"Flags", std::int64_t{0}}};
  for (const auto& [column, value] : values) {
    const int at = msys->FindColumn(column);
    if (at < 0) return Status::Corruption(std::string("MSysObjects has no column ") + column);
    row[at] = value;
  }
  return db.InsertRow(*msys, &row, nullptr);
}

// Each new logical index takes its table's index count from the plan, read before either index is
// added. Each side records the other's number and definition page, so the two indexes point at
// each other.
Status AddIndexes(Database& db, const Plan& p) {
  const auto parent_number = static_cast<std::uint32_t>(p.parent->indexes.size());
  const auto child_number = static_cast<std::uint32_t>(p.child->indexes.size());
  ForeignKeyIndexDesign parent;
  parent.table = p.parent->name;
  parent.name = ParentIndexName(*p.parent);
  parent.share = p.parent_real;
  parent.side = Index::kParentSide;
  parent.other_index = child_number;
  parent.other_tdef_page = p.child->tdef_page;
  parent.cascade_update = p.r.cascade_update();
  parent.cascade_delete = p.r.cascade_delete();
  // The child's design starts as a copy of the parent's, so the cascades are the same on both
  // sides; it then gets its own table, name, columns, shared index and side. The parent's design
  // sets no columns, since parent_real is always set here.
  ForeignKeyIndexDesign child = parent;
  child.table = p.child->name;
  child.name = p.r.name;
  child.columns = p.r.child_columns;
  child.share = p.child_real;
  child.side = Index::kChildSide;
  child.other_index = parent_number;
  child.other_tdef_page = p.parent->tdef_page;
  // The parent's index is added first; if that fails, the child's is never added.
  JET_RETURN_IF_ERROR(AddForeignKeyIndex(db, parent));
  return AddForeignKeyIndex(db, child);
}

// Every refusal from Check and FindCatalogPlace comes before the first write, and the indexes are
// written before the catalog rows.
Status CreateRelationshipNow(Database& db, const Relationship& design) {
  Plan plan;
  JET_RETURN_IF_ERROR(Check(db, design, &plan));
  std::int64_t id = 0, container = 0;
  JET_RETURN_IF_ERROR(FindCatalogPlace(db, plan.r.name, &id, &container));
  if (plan.r.enforced()) JET_RETURN_IF_ERROR(AddIndexes(db, plan));
  // InWriteTransaction reads the catalog again after it: the rules see the
  // relationship from then on.
  return InsertRows(db, plan.r, id, container);
}

}  // namespace

// The whole creation runs as one write transaction through InWriteTransaction, joining the
// caller's transaction when there is one.
Status CreateRelationship(Database& db, const Relationship& design) {
  return InWriteTransaction(db, [&] { return CreateRelationshipNow(db, design); });
}

}  // namespace jet
