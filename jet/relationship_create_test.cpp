// Relationships the engine makes against those the independent Access
// implementation (jet-apply) makes from the same design: the same
// MSysRelationships rows and the same relationship indexes in both tables'
// definitions; Jet-side readers then take ours as real (mdbcheck lists and
// checks it, jet-apply enforces it), and so does the engine at once.
// Refusals leave the file as it was, byte for byte.
#include "jet/relationship_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "jet/create.h"
#include "jet/index_create.h"
#include "jet/index_maintainer.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

using testing::JetApply;
using testing::MdbCheck;
using testing::TempPath;

// Reads the whole file as bytes, so a test can compare a file before and after a refused call byte
// for byte.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A writable database gets InstallIndexMaintainer; a read-only one does not. A failed open is
// reported through EXPECT_TRUE and returns a null pointer to the caller.
std::unique_ptr<Database> Open(const std::string& path, bool read_only = false) {
  OpenOptions o;
  o.read_only = read_only;
  std::unique_ptr<Database> db;
  const Status s = Database::Open(path, o, &db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (db && !read_only) InstallIndexMaintainer(*db);
  return db;
}

// A table of a case: its design, its indexes besides the primary key, its
// rows (values by column position; NULL where absent).
struct TableCase {
  TableDesign design;
  // Made with CreateIndex after the table, in this order, in the same transaction as the rows.
  std::vector<IndexDesign> indexes;
  std::vector<Row> rows;
};

struct Case {
  // Used for SCOPED_TRACE and in the temporary file names.
  const char* name;
  std::vector<TableCase> tables;
  Relationship relationship;
  bool jet_apply_makes_same_indexes = true;
};

// Wraps a name or text in double quotes for the JSON lines that Ops builds.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Only three jet-apply types are produced: COUNTER for an autonumber column, TEXT with its length,
// and LONG for any other column.
std::string TypeJson(const ColumnDesign& c) {
  if (c.autonumber) return R"("type":"COUNTER")";
  if (c.type == ColumnType::kText) return R"("type":"TEXT","length":)" + std::to_string(c.text_chars);
  return R"("type":"LONG")";
}

// NULL becomes null and an integer becomes its digits; any other value is read as a string, and
// std::get throws if the variant holds something else.
std::string ValueJson(const Value& v) {
  if (IsNull(v)) return "null";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return Quote(std::get<std::string>(v));
}

// The case as jet-apply operations.
std::string Ops(const Case& c) {
  std::string ops;
  for (const TableCase& t : c.tables) {
    ops += R"({"op":"create_table","table":)" + Quote(t.design.name) + R"(,"columns":[)";
    for (std::size_t i = 0; i < t.design.columns.size(); ++i)
      ops += std::string(i ? "," : "") + R"({"name":)" + Quote(t.design.columns[i].name) + "," +
             TypeJson(t.design.columns[i]) + "}";
    ops += R"(],"indexes":[)";
    std::string indexes;
    // The primary key is written as an index named "PrimaryKey" ahead of the others, and only when
    // the design has one.
    if (!t.design.primary_key.empty()) {
      indexes += R"({"name":"PrimaryKey","primary":true,"columns":[)";
      for (std::size_t i = 0; i < t.design.primary_key.size(); ++i)
        indexes += std::string(i ? "," : "") + Quote(t.design.primary_key[i]);
      indexes += "]}";
    }
    for (const IndexDesign& x : t.indexes) {
      // The separator depends on whether anything comes before, since a table without a primary
      // key starts its list with the first extra index.
      indexes += std::string(indexes.empty() ? "" : ",") + R"({"name":)" + Quote(x.name) + R"(,"unique":)" +
                 (x.unique ? "true" : "false") + R"(,"columns":[)";
      for (std::size_t i = 0; i < x.columns.size(); ++i) indexes += std::string(i ? "," : "") + Quote(x.columns[i].column);
      indexes += "]}";
    }
    ops += indexes + "]}\n";
    for (const Row& row : t.rows) {
      ops += R"({"op":"insert","table":)" + Quote(t.design.name) + R"(,"values":{)";
      std::string values;  // a NULL left out: these columns' default
      for (std::size_t i = 0; i < row.size(); ++i)
        if (!IsNull(row[i]))
          values += std::string(values.empty() ? "" : ",") + Quote(t.design.columns[i].name) + ":" + ValueJson(row[i]);
      ops += values;
      ops += "}}\n";
    }
  }
  const Relationship& r = c.relationship;
  ops += R"({"op":"create_relationship","from":)" + Quote(r.parent) + R"(,"to":)" + Quote(r.child) +
         R"(,"columns":[)";
  // Each pair is [parent column, child column], matching "from" as the parent and "to" as the
  // child.
  for (std::size_t i = 0; i < r.child_columns.size(); ++i)
    ops += std::string(i ? "," : "") + "[" + Quote(r.parent_columns[i]) + "," + Quote(r.child_columns[i]) + "]";
  ops += std::string(R"(],"enforce":)") + (r.enforced() ? "true" : "false") + R"(,"cascade_update":)" +
         (r.cascade_update() ? "true" : "false") + R"(,"cascade_delete":)" + (r.cascade_delete() ? "true" : "false") +
         R"(,"name":)" + Quote(r.name) + "}\n";
  return ops;
}

// The case made by the engine in a new file.
void MakeOurs(const Case& c, const std::string& path) {
  // Starts from a new file. Each table is created, then its indexes and rows are written in one
  // write transaction, committed before the next table. The relationship is made last with no
  // transaction open, so CreateRelationship runs its own.
  std::filesystem::remove(path);
  ASSERT_TRUE(CreateDatabase(path).ok());
  auto db = Open(path);
  for (const TableCase& t : c.tables) {
    ASSERT_TRUE(CreateTable(*db, t.design).ok());
    ASSERT_TRUE(db->BeginWrite().ok());
    for (const IndexDesign& x : t.indexes) {
      const Status s = CreateIndex(*db, x);
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
    std::shared_ptr<const TableDef> def;
    ASSERT_TRUE(db->GetTable(t.design.name, &def).ok());
    // Each row is taken by value, so InsertRow works on a copy and the Case keeps its rows for
    // Ops.
    for (Row row : t.rows) {
      const Status s = db->InsertRow(*def, &row, nullptr);
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
    ASSERT_TRUE(db->Commit().ok());
  }
  const Status made = CreateRelationship(*db, c.relationship);
  ASSERT_TRUE(made.ok()) << made.ToString();
}

// Text form of a value for the dump lines; any value kind other than NULL, integer and string
// prints "?".
std::string TextOf(const Value& v) {
  if (IsNull(v)) return "NULL";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "?";
}

// What a file says of its relationships: the MSysRelationships rows, and
// every relationship index of the user tables, each with its real index's
// columns and flags, the other side named, and the indexes that share it.
std::vector<std::string> Relationships(const std::string& path) {
  std::vector<std::string> lines;
  auto db = Open(path, /*read_only=*/true);
  EXPECT_TRUE(db->BeginRead().ok());
  std::shared_ptr<const TableDef> rows;
  EXPECT_TRUE(db->GetTable("MSysRelationships", &rows).ok());
  EXPECT_TRUE(db->Scan(*rows, {}, [&](RowId, Row& row) {
                  std::string line = "row";
                  for (std::size_t i = 0; i < row.size(); ++i) line += " " + rows->columns[i].name + "=" + TextOf(row[i]);
                  lines.push_back(line);
                  return true;
                }).ok());
  // Tables keyed by definition page, so an index's other_tdef_page can be turned into the other
  // table's name.
  std::map<std::uint32_t, std::shared_ptr<const TableDef>> by_page;
  for (const std::string& name : db->TableNames()) {
    std::shared_ptr<const TableDef> t;
    EXPECT_TRUE(db->GetTable(name, &t).ok());
    by_page[t->tdef_page] = t;
  }
  for (const auto& [page, t] : by_page) {
    for (const Index& index : t->indexes) {
      if (!index.foreign_key()) continue;
      std::string line = t->name + "." + index.name + " side=" + std::to_string(index.relationship_side);
      const auto other = by_page.find(index.other_tdef_page);
      line += " other=" + (other == by_page.end() ? std::string("?") : other->second->name);
      if (other != by_page.end()) {
        // The other side's index is found by its number; when none matches, nothing follows the
        // table name.
        for (const Index& o : other->second->indexes)
          if (o.number == index.other_index) line += "." + o.name;
      }
      line += " cascades=" + std::to_string(index.cascade_update) + std::to_string(index.cascade_delete);
      const RealIndex& real = t->RealIndexOf(index);
      line += " real flags=" + std::to_string(real.flags) + " columns=";
      for (const IndexColumn& c : real.columns)
        line += t->columns[c.column_position].name + (c.ascending ? "" : " DESC") + ",";
      line += " shared with:";
      // Other logical indexes on the same real index; in SharesThePlainIndexOnTheChildsColumns,
      // the child's relationship index lists "PID" here.
      for (const Index& o : t->indexes)
        if (o.real_index == index.real_index && o.number != index.number) line += " " + o.name;
      lines.push_back(line);
    }
  }
  db->EndRead();
  // Sorting removes any effect of scan order or page order on the comparison.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The "relationships" part of mdbcheck --schema, and the lines of the
// indexes it calls foreign keys.
std::string SchemaRelationships(const std::string& path) {
  // Keeps from mdbcheck --schema every line containing "fk":true, then all the output from the
  // first "relationships" key to the end. When that key is absent, the text "(no relationships)"
  // takes its place, so two files without it still compare equal.
  const auto schema = testing::RunOracle("mdbcheck", "--schema " + testing::ShellQuote(path));
  EXPECT_EQ(schema.exit_code, 0) << schema.out;
  std::string out;
  std::size_t at = 0;
  for (std::size_t end; (end = schema.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = schema.out.substr(at, end - at);
    if (line.find(R"("fk":true)") != std::string::npos) out += line + "\n";
  }
  const std::size_t rel = schema.out.find(R"("relationships")");
  return out + (rel == std::string::npos ? "(no relationships)" : schema.out.substr(rel));
}

// Builds only the parts of a Relationship that CreateRelationship and Ops read: the name, both
// tables, both column lists and the flags.
Relationship Design(const std::string& name, const std::string& parent, const std::string& child,
                    std::vector<std::string> parent_columns, std::vector<std::string> child_columns,
                    std::uint32_t flags = 0) {
  Relationship r;
  r.name = name;
  r.parent = parent;
  r.child = child;
  r.parent_columns = std::move(parent_columns);
  r.child_columns = std::move(child_columns);
  r.flags = flags;
  return r;
}

ColumnDesign ColumnOf(const std::string& name, ColumnType type) {
  ColumnDesign c;
  c.name = name;
  c.type = type;
  return c;
}
ColumnDesign Long(const std::string& name) { return ColumnOf(name, ColumnType::kLong); }
ColumnDesign Text(const std::string& name, std::uint16_t chars) {
  ColumnDesign c = ColumnOf(name, ColumnType::kText);
  c.text_chars = chars;
  return c;
}
// An autonumber Long, which TypeJson writes as COUNTER.
ColumnDesign Counter(const std::string& name) {
  ColumnDesign c = Long(name);
  c.autonumber = true;
  return c;
}

// Primary key ID, with rows 1 and 2.
TableCase Parent() {
  return TableCase{TableDesign{"Parent", {Long("ID"), Text("Name", 50)}, {"ID"}},
                   {},
                   {Row{std::int64_t{1}, std::string("one")}, Row{std::int64_t{2}, std::string("two")}}};
}

// The rows hold PID 1, NULL, 2 and 1. Each non-NULL PID has a parent and the NULL one relates to
// none, so an enforced relationship passes CheckChildRows. PID 1 appears twice, which is why
// unique_child replaces these rows.
TableCase Child(std::vector<IndexDesign> indexes = {}) {
  return TableCase{TableDesign{"Child", {Long("CID"), Long("PID")}, {"CID"}},
                   std::move(indexes),
                   {Row{std::int64_t{10}, std::int64_t{1}}, Row{std::int64_t{11}, Value{}},
                    Row{std::int64_t{12}, std::int64_t{2}}, Row{std::int64_t{13}, std::int64_t{1}}}};
}

// A single ascending column, PID, so Covers with ascending_only accepts it and an enforced
// relationship on PID shares its real index.
IndexDesign ChildIndex(const std::string& name, bool unique) {
  IndexDesign x;
  x.table = "Child";
  x.name = name;
  x.columns = {IndexColumnDesign{"PID", true}};
  x.unique = unique;
  return x;
}

std::vector<Case> Cases() {
  const std::vector<std::string> id = {"ID"}, pid = {"PID"};
  // Wide's primary key is (A, B); its two rows share A = 1 and differ in B.
  TableCase wide_parent{TableDesign{"Wide", {Long("A"), Text("B", 20), Text("Note", 10)}, {"A", "B"}}, {}, {}};
  wide_parent.rows = {Row{std::int64_t{1}, std::string("x"), Value{}}, Row{std::int64_t{1}, std::string("y"), Value{}}};
  // Part's ID is a counter; the rows leave it NULL, and Ops omits it.
  TableCase wide_child{TableDesign{"Part", {Counter("ID"), Long("X"), Text("Y", 20)}, {"ID"}}, {}, {}};
  // Keys compare as Jet compares texts.  (A key NULL in part only is
  // refused: AKeyNullInPartOnlyIsRefusedAsJetApplyRefusesIt.)
  wide_child.rows = {Row{Value{}, std::int64_t{1}, std::string("Y")}, Row{Value{}, Value{}, Value{}}};
  // A unique index on PID makes Check mark the relationship one-to-one. The rows become PIDs 1 and
  // NULL, since Child's own rows hold PID 1 twice.
  TableCase unique_child = Child({ChildIndex("PIDUnique", true)});
  unique_child.rows = {Row{std::int64_t{10}, std::int64_t{1}}, Row{std::int64_t{11}, Value{}}};
  // Other tests take Cases()[0] (ParentChild, cascading deletes) and Cases()[1] (Wide to Part), so
  // the order of these five matters.
  return {
      {"OneColumnCascadingDeletes", {Parent(), Child()},
       Design("ParentChild", "Parent", "Child", id, pid, Relationship::kCascadeDelete)},
      {"TwoColumnsCascadingBoth", {wide_parent, wide_child},
       Design("WidePart", "Wide", "Part", {"A", "B"}, {"X", "Y"},
              Relationship::kCascadeUpdate | Relationship::kCascadeDelete)},
      {"NotEnforced", {Parent(), Child()}, Design("Loose", "Parent", "Child", id, pid, Relationship::kNotEnforced)},
      {"SharesThePlainIndexOnTheChildsColumns", {Parent(), Child({ChildIndex("PID", false)})},
       Design("Shared", "Parent", "Child", id, pid, Relationship::kCascadeUpdate)},
      {"OneToOneOverTheChildsUniqueIndex", {Parent(), unique_child}, Design("Single", "Parent", "Child", id, pid)},
  };
}

// For each case, jet-apply builds one file from Ops and the engine builds the other from the same
// Case. Both files must give the same relationship dump and the same mdbcheck foreign-key lines,
// and mdbcheck must accept the engine's file and list rows of the child table.
TEST(RelationshipCreateTest, WritesWhatJetApplyWritesForTheSameDesign) {
  JET_ORACLES_OR_SKIP(oracles);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string theirs = TempPath(std::string("rel-theirs-") + c.name + ".mdb");
    const std::string ours = TempPath(std::string("rel-ours-") + c.name + ".mdb");
    const auto applied = JetApply(theirs, Ops(c), /*create_new=*/true);
    // Every operation must have been accepted; otherwise the comparison would be against a file
    // without the relationship.
    ASSERT_EQ(applied.out.find("REFUSED"), std::string::npos) << applied.out;
    MakeOurs(c, ours);
    EXPECT_EQ(Relationships(ours), Relationships(theirs));
    EXPECT_EQ(SchemaRelationships(ours), SchemaRelationships(theirs));
    const auto check = MdbCheck(ours);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find(c.relationship.child + ": rows="), std::string::npos) << check.out;
  }
}

// Three operations on the engine's ParentChild file: an insert of an orphan (PID 77), which
// jet-apply must refuse, then an insert under parent 2 and a delete of parent 1, which it must
// accept.
TEST(RelationshipCreateTest, JetApplyEnforcesOurRelationship) {
  JET_ORACLES_OR_SKIP(oracles);
  const Case c = Cases()[0];
  const std::string path = TempPath("rel-enforced.mdb");
  MakeOurs(c, path);
  const auto applied = JetApply(path, R"({"op":"insert","table":"Child","values":{"CID":20,"PID":77}}
{"op":"insert","table":"Child","values":{"CID":21,"PID":2}}
{"op":"delete","table":"Parent","where":{"ID":1}}
)");
  // rfind with position 0 equal to 0 means the output starts with REFUSED.
  EXPECT_EQ(applied.out.rfind("REFUSED", 0), 0u) << applied.out;  // an orphan
  EXPECT_NE(applied.out.find("\nOK\nOK"), std::string::npos) << applied.out;
  // Deleting parent 1 took its children 10 and 13 along.
  const auto dump = MdbCheck(path, "--dump Child");
  // Left are 11 with a NULL PID, 12, and the new 21 under parent 2.
  EXPECT_EQ(dump.out, "CID,PID\n11,\n12,2\n21,2\n") << dump.out;
  EXPECT_EQ(MdbCheck(path).exit_code, 0);
}

// The engine refuses an orphan as soon as it opens a file holding the relationship. In a second
// transaction, a relationship made there is enforced before commit.
TEST(RelationshipCreateTest, TheEngineEnforcesItAtOnce) {
  const std::string path = TempPath("rel-at-once.mdb");
  const Case c = Cases()[0];
  MakeOurs(c, path);
  auto db = Open(path);
  ASSERT_TRUE(db->BeginWrite().ok());
  std::shared_ptr<const TableDef> child, parent;
  ASSERT_TRUE(db->GetTable("Child", &child).ok());
  ASSERT_TRUE(db->GetTable("Parent", &parent).ok());
  // PID 99 has no parent row.
  Row orphan{std::int64_t{30}, std::int64_t{99}};
  EXPECT_EQ(db->InsertRow(*child, &orphan, nullptr).code(), Status::Code::kInvalidArgument);
  db->Rollback();

  // In one transaction: made, then held to, before any commit.
  ASSERT_TRUE(db->BeginWrite().ok());
  ASSERT_TRUE(db->GetTable("Child", &child).ok());
  // A unique index on Parent.Name gives ParentIndex an index to use, since the primary key is on
  // ID. Notes is new and empty, so CheckChildRows finds nothing to refuse.
  IndexDesign key;
  key.table = "Parent";
  key.name = "NameKey";
  key.columns = {IndexColumnDesign{"Name", true}};
  key.unique = true;
  ASSERT_TRUE(CreateIndex(*db, key).ok());
  TableDesign notes{"Notes", {Long("ID"), Text("Owner", 50)}, {"ID"}};
  ASSERT_TRUE(CreateTable(*db, notes).ok());
  const Status made = CreateRelationship(*db, Design("ByName", "Parent", "Notes", {"Name"}, {"Owner"}));
  ASSERT_TRUE(made.ok()) << made.ToString();
  std::shared_ptr<const TableDef> notes_def;
  ASSERT_TRUE(db->GetTable("Notes", &notes_def).ok());
  // "ONE" is accepted against the parent row "one"; "three" has no parent row.
  Row good{std::int64_t{1}, std::string("ONE")};  // texts compare as Jet compares them
  Row bad{std::int64_t{2}, std::string("three")};
  EXPECT_TRUE(db->InsertRow(*notes_def, &good, nullptr).ok());
  EXPECT_EQ(db->InsertRow(*notes_def, &bad, nullptr).code(), Status::Code::kInvalidArgument);
  ASSERT_TRUE(db->Commit().ok());
  std::vector<Relationship> all;
  ASSERT_TRUE(db->BeginRead().ok());
  ASSERT_TRUE(db->GetRelationships(&all).ok());
  db->EndRead();
  // ParentChild from MakeOurs, and ByName made here.
  ASSERT_EQ(all.size(), 2u);
  // The parent's second relationship index is named by its number.
  ASSERT_TRUE(db->GetTable("Parent", &parent).ok());
  // Parent's logical indexes are PrimaryKey (0), .rB (1) from ParentChild and NameKey (2), so
  // ByName's parent index gets number 3 and the letter D.
  EXPECT_EQ(parent->indexes.back().name, ".rD");
}

// Adds Memos (a Memo column, no primary key), Texts (a text primary key) and Orphans (no key, one
// row with PID 5, which Parent lacks). Each design below must be refused with its code and a
// message.
TEST(RelationshipCreateTest, RefusalsLeaveTheFileAsItWas) {
  const std::string path = TempPath("rel-refused.mdb");
  Case c = Cases()[0];
  c.tables.push_back(TableCase{TableDesign{"Memos", {Long("ID"), ColumnOf("Body", ColumnType::kMemo)}, {}}, {}, {}});
  c.tables.push_back(TableCase{TableDesign{"Texts", {Text("ID", 10)}, {"ID"}}, {}, {}});
  c.tables.push_back(TableCase{TableDesign{"Orphans", {Long("ID"), Long("PID")}, {}}, {},
                               {Row{std::int64_t{1}, std::int64_t{5}}}});
  MakeOurs(c, path);
  const std::vector<std::string> id = {"ID"}, pid = {"PID"};
  struct Refusal {
    const char* what;
    Relationship design;
    Status::Code code;
  };
  // "a type mismatch" pairs Texts' text ID with Child's long PID; "a parent without a unique
  // index" uses Child.PID, which has no index; "a name in use" reuses ParentChild from MakeOurs;
  // "a system table" puts MSysObjects on the child side.
  const Refusal refusals[] = {
      {"an unknown table", Design("R", "Parent", "Nobody", id, pid), Status::Code::kNotFound},
      {"an unknown column", Design("R", "Parent", "Child", id, {"Nothing"}), Status::Code::kInvalidArgument},
      {"a column count mismatch", Design("R", "Parent", "Child", {"ID", "Name"}, pid), Status::Code::kInvalidArgument},
      {"a type mismatch", Design("R", "Texts", "Child", id, pid), Status::Code::kInvalidArgument},
      {"a memo column", Design("R", "Parent", "Memos", {"Name"}, {"Body"}), Status::Code::kInvalidArgument},
      {"a parent without a unique index", Design("R", "Child", "Orphans", pid, pid), Status::Code::kInvalidArgument},
      {"a child row without a parent", Design("R", "Parent", "Orphans", id, pid), Status::Code::kInvalidArgument},
      {"a name in use", Design("ParentChild", "Parent", "Orphans", id, pid, Relationship::kNotEnforced),
       Status::Code::kInvalidArgument},
      {"cascades not enforced",
       Design("R", "Parent", "Orphans", id, pid, Relationship::kNotEnforced | Relationship::kCascadeDelete),
       Status::Code::kInvalidArgument},
      {"unknown flags", Design("R", "Parent", "Child", id, pid, 0x4), Status::Code::kNotSupported},
      {"a system table", Design("R", "Parent", "MSysObjects", id, {"Id"}), Status::Code::kInvalidArgument},
      {"an enforced relationship of a table to itself", Design("R", "Child", "Child", {"CID"}, pid),
       Status::Code::kNotSupported},
  };
  // The bytes are read after MakeOurs has closed its database. Opening the file again, being
  // refused twelve times and closing must change none of them.
  const auto before = FileBytes(path);
  auto db = Open(path);
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const Status s = CreateRelationship(*db, r.design);
    EXPECT_EQ(s.code(), r.code) << s.ToString();
    EXPECT_FALSE(s.message().empty());
  }
  // Resetting closes the database before its bytes are compared.
  db.reset();
  EXPECT_TRUE(FileBytes(path) == before);
  // A not-enforced relationship takes rows that would break it, and makes
  // no index.
  db = Open(path);
  // An empty name gives "ParentOrphans". Not enforced, it skips the row check that refused
  // Orphans' PID 5 above, and Orphans, having no primary key, ends with no index at all.
  const Status loose = CreateRelationship(*db, Design("", "Parent", "Orphans", id, pid, Relationship::kNotEnforced));
  EXPECT_TRUE(loose.ok()) << loose.ToString();
  ASSERT_TRUE(db->BeginRead().ok());
  std::shared_ptr<const TableDef> orphans;
  ASSERT_TRUE(db->GetTable("Orphans", &orphans).ok());
  EXPECT_TRUE(orphans->indexes.empty());
  std::vector<Relationship> all;
  ASSERT_TRUE(db->GetRelationships(&all).ok());
  db->EndRead();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Relationship& r) { return r.name == "ParentOrphans"; }));
}

// A child's key NULL in part only: jet-apply refuses it, on an insert and
// when the relationship is made over such a row, and so does the engine
// (Jet's own verdict is not established); a key all NULL relates to none.
TEST(RelationshipCreateTest, AKeyNullInPartOnlyIsRefusedAsJetApplyRefusesIt) {
  JET_ORACLES_OR_SKIP(oracles);
  const Case c = Cases()[1];  // Wide (A, B) to Part (X, Y)
  const std::string ours = TempPath("rel-part-null.mdb"), theirs = TempPath("rel-part-null-theirs.mdb");
  ASSERT_EQ(JetApply(theirs, Ops(c), /*create_new=*/true).out.find("REFUSED"), std::string::npos);
  MakeOurs(c, ours);
  // On jet-apply's file, a row with X only and a row with Y only are keys NULL in part and must be
  // refused; an empty row, all NULL, must be accepted. So the output starts with a refusal, holds
  // a second one, and ends with OK.
  const auto applied = JetApply(theirs, R"({"op":"insert","table":"Part","values":{"X":1}}
{"op":"insert","table":"Part","values":{"Y":"x"}}
{"op":"insert","table":"Part","values":{}}
)");
  EXPECT_EQ(applied.out.substr(0, 9), "REFUSED: ") << applied.out;
  EXPECT_NE(applied.out.find("\nREFUSED: "), std::string::npos) << applied.out;
  EXPECT_EQ(applied.out.substr(applied.out.size() - 3), "OK\n") << applied.out;

  const auto before = FileBytes(ours);
  auto db = Open(ours);
  std::shared_ptr<const TableDef> part;
  ASSERT_TRUE(db->BeginWrite().ok());
  ASSERT_TRUE(db->GetTable("Part", &part).ok());
  // The same two partly NULL rows must be refused by the engine with NotSupported, and after
  // rollback and close the file must be unchanged.
  for (Row row : {Row{Value{}, std::int64_t{1}, Value{}}, Row{Value{}, Value{}, std::string("x")}}) {
    const Status s = db->InsertRow(*part, &row, nullptr);
    EXPECT_EQ(s.code(), Status::Code::kNotSupported) << s.ToString();
    EXPECT_NE(s.message().find("NULL in some of its columns"), std::string::npos) << s.message();
  }
  db->Rollback();
  db.reset();
  EXPECT_TRUE(FileBytes(ours) == before);

  // Made over a row whose key is NULL in part: refused by both.
  Case over = c;
  // Adds a Part row keyed (NULL, 1, NULL), a partly NULL key for the relationship to be made over.
  over.tables[1].rows.push_back(Row{Value{}, std::int64_t{1}, Value{}});
  const std::string theirs_over = TempPath("rel-part-null-over-theirs.mdb");
  const auto made = JetApply(theirs_over, Ops(over), /*create_new=*/true);
  EXPECT_NE(made.out.find("REFUSED"), std::string::npos) << made.out;
  const std::string ours_over = TempPath("rel-part-null-over.mdb");
  // The engine's file gets that row under a relationship that is not enforced, named Loose, with
  // its cascades cleared because Check refuses cascades without enforcement. Making the original
  // enforced WidePart over it must then fail with NotSupported from CheckChildRows.
  Case without = over;
  without.relationship.flags |= Relationship::kNotEnforced;  // made loose, then enforced below
  without.relationship.flags &= ~(Relationship::kCascadeUpdate | Relationship::kCascadeDelete);
  without.relationship.name = "Loose";
  MakeOurs(without, ours_over);
  db = Open(ours_over);
  const Status enforced = CreateRelationship(*db, c.relationship);
  EXPECT_EQ(enforced.code(), Status::Code::kNotSupported) << enforced.ToString();
}

TEST(RelationshipCreateTest, AJet3FileIsRefusedUntouched) {
  JET_SAMPLES_OR_SKIP(samples);
  // A copy of an Access 97 sample whose first table is related to itself on a column "x". The
  // column need not exist, since Check refuses a Jet 3 file before it looks up any table or
  // column.
  const std::string path = testing::CopyToTemp(samples + "/access97/testV1997.mdb", "rel-jet3.mdb");
  const auto before = FileBytes(path);
  auto db = Open(path);
  ASSERT_TRUE(db->BeginRead().ok());
  const std::vector<std::string> tables = db->TableNames();
  db->EndRead();
  ASSERT_GE(tables.size(), 1u);
  const Status s = CreateRelationship(*db, Design("R", tables[0], tables[0], {"x"}, {"x"}));
  EXPECT_EQ(s.code(), Status::Code::kNotSupported) << s.ToString();
  db.reset();
  EXPECT_TRUE(FileBytes(path) == before);
}

}  // namespace
}  // namespace jet
