// The rules a file carries (jet/rules.h), held against the independent
// implementation: the property blob as Access wrote it, each rule on copies
// of Access's samples, and seeded sequences of statements that our engine
// and jet-apply both run, agreeing on every verdict and on the rows left.
#include "jet/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "jet/create.h"
#include "jet/format/properties.h"
#include "jet/sql/engine.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

using testing::CopyToTemp;
using testing::JetApply;
using testing::MdbCheck;
using testing::TempPath;

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<Connection> Connect(const std::string& path) {
  ConnectionOptions options;
  options.sync = false;
  std::unique_ptr<Connection> connection;
  Status s = Connection::Open(path, options, &connection);
  EXPECT_TRUE(s.ok()) << path << ": " << s.ToString();
  return connection;
}

std::shared_ptr<const TableRules> RulesOf(Connection& c, const std::string& table,
                                          std::shared_ptr<const TableDef>* def = nullptr) {
  std::shared_ptr<const TableDef> t;
  std::shared_ptr<const TableRules> rules;
  EXPECT_TRUE(c.database().BeginRead().ok());
  EXPECT_TRUE(c.database().GetTable(table, &t).ok()) << table;
  if (t) {
    EXPECT_TRUE(c.database().GetRules(*t, &rules).ok()) << table;
  }
  c.database().EndRead();
  if (def) *def = t;
  return rules;
}

// ---- The blob ------------------------------------------------------------

TEST(PropertyBlobTest, ReadsTheRulesAccessWrote) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string path = CopyToTemp(dir + "/access2000/testPromotionV2000.mdb", "rules-blob.mdb");
  auto c = Connect(path);
  std::shared_ptr<const TableDef> t;
  auto rules = RulesOf(*c, "jobDB1", &t);
  ASSERT_TRUE(rules);
  const ColumnRules& id = rules->columns[t->FindColumn("ID")];
  EXPECT_EQ(id.default_value, "0");
  EXPECT_FALSE(id.required);
  const ColumnRules& name = rules->columns[t->FindColumn("JobName")];
  EXPECT_FALSE(name.allow_zero_length);
  EXPECT_EQ(name.default_value, "");

  c.reset();
  const std::string fixed = CopyToTemp(dir + "/access2000/fixedTextTestV2000.mdb", "rules-blob2.mdb");
  c = Connect(fixed);
  rules = RulesOf(*c, "users", &t);
  ASSERT_TRUE(rules);
  for (const ColumnRules& r : rules->columns) EXPECT_TRUE(r.required);

  c.reset();
  const std::string related = CopyToTemp(dir + "/access2000/indexTestV2000.mdb", "rules-blob3.mdb");
  c = Connect(related);
  rules = RulesOf(*c, "Table1", &t);
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->as_child.size(), 2u);
  for (const Relationship& r : rules->as_child) {
    EXPECT_TRUE(r.enforced());
    EXPECT_EQ(r.cascade_delete(), r.name == "Table2Table1") << r.name;
    EXPECT_EQ(r.cascade_update(), r.name == "Table3Table1") << r.name;
  }
  EXPECT_EQ(rules->key_columns, std::vector<int>{t->FindColumn("id")});
}

TEST(PropertyBlobTest, WrittenBlobsReadBackAndDamagedOnesAreErrors) {
  PropertyBlob blob;
  blob.table.properties.push_back(TextProperty("ValidationRule", "[a]<[b]"));
  ObjectProperties column;
  column.object = U8(u8"标题");
  column.properties = {FlagProperty("Required", true), TextProperty("DefaultValue", U8(u8"\"无\""))};
  blob.columns.push_back(column);
  Bytes bytes;
  ASSERT_TRUE(EncodePropertyBlob(blob, &bytes).ok());
  PropertyBlob back;
  ASSERT_TRUE(ParsePropertyBlob(bytes.data(), bytes.size(), &back).ok());
  std::string text;
  ASSERT_TRUE(back.table.Find("validationrule"));
  ASSERT_TRUE(PropertyText(*back.table.Find("ValidationRule"), 4, &text).ok());
  EXPECT_EQ(text, "[a]<[b]");
  const ObjectProperties* c = back.Column(U8(u8"标题"));
  ASSERT_TRUE(c);
  bool required = false;
  ASSERT_TRUE(PropertyFlag(*c->Find("Required"), &required).ok());
  EXPECT_TRUE(required);
  ASSERT_TRUE(PropertyText(*c->Find("DefaultValue"), 4, &text).ok());
  EXPECT_EQ(text, U8(u8"\"无\""));

  // Every cut and every flipped length byte is an error or a blob, never a crash.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    PropertyBlob damaged;
    Status s = ParsePropertyBlob(bytes.data(), cut, &damaged);
    if (!s.ok()) {
      EXPECT_EQ(s.code(), Status::Code::kCorruption);
    }
  }
  for (std::size_t at = 4; at < bytes.size(); ++at) {
    Bytes flipped = bytes;
    flipped[at] ^= 0xFF;
    PropertyBlob damaged;
    (void)ParsePropertyBlob(flipped.data(), flipped.size(), &damaged);
  }
}

// ---- Each rule on the samples ----------------------------------------------

struct RuleCase {
  const char* sample;
  const char* sql;
  bool accepted;
  const char* message;  // part of the refusal
};

// Each statement runs on a fresh copy; a refused one leaves the file byte
// for byte as it was.
TEST(RulesTest, EachRuleOnTheSamples) {
  JET_SAMPLES_OR_SKIP(dir);
  const RuleCase cases[] = {
      {"queryTestV2000", "INSERT INTO Table1 (col1) VALUES ('')", false, "'Table1.col1' cannot be a zero-length string"},
      {"queryTestV2000", "INSERT INTO Table1 (col1, col2) VALUES ('a', NULL)", true, ""},
      {"queryTestV2000", "UPDATE Table2 SET col3 = '' WHERE col1 IS NULL", true, ""},  // no row matches
      {"testPromotionV2000", "INSERT INTO jobDB1 (JobName) VALUES ('')", false, "'jobDB1.JobName' cannot be a zero-length"},
      {"indexTestV2000", "INSERT INTO Table3 (id, data) VALUES (NULL, 'x')", false, "cannot contain a Null value (column id)"},
      {"indexTestV2000", "UPDATE Table3 SET id = NULL WHERE id = 12", false, "cannot contain a Null value"},
      {"indexTestV2000", "INSERT INTO Table1 (id, otherfk1, otherfk2) VALUES (7, 5, 10)", false,
       "related record is required in table Table2"},
      {"indexTestV2000", "INSERT INTO Table1 (id, otherfk1, otherfk2) VALUES (7, 2, NULL)", true, ""},
      {"indexTestV2000", "UPDATE Table1 SET otherfk2 = 99 WHERE id = 0", false, "related record is required in table Table3"},
      {"indexTestV2000", "DELETE FROM Table3 WHERE id = 11", false, "table Table1 includes related records"},
      {"indexTestV2000", "DELETE FROM Table3 WHERE id = 12", true, ""},  // no children
      {"indexTestV2000", "UPDATE Table2 SET id = 7 WHERE id = 1", false, "table Table1 includes related records"},
      {"indexTestV2000", "DELETE FROM Table2 WHERE id = 1", true, ""},   // cascades
      {"indexTestV2000", "UPDATE Table3 SET id = 20 WHERE id = 11", true, ""},  // cascades
      // A Replication ID AutoNumber is no more updateable than a Long one,
      // whether or not a row matches.
      {"testV2000", "UPDATE Table4 SET data = '{6F2A1C44-0B1D-4E8A-9C3B-1A2B3C4D5E6F}' WHERE name = 'x'", false,
       "cannot update 'data'; field not updateable"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + ": " + c.sql);
    const std::string path = CopyToTemp(dir + "/access2000/" + c.sample + ".mdb", "rules-case.mdb");
    const std::string before = ReadBytes(path);
    auto connection = Connect(path);
    Result result;
    Status s = connection->Execute(c.sql, &result);
    connection.reset();
    EXPECT_EQ(s.ok(), c.accepted) << s.ToString();
    if (!c.accepted) {
      EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << s.ToString();
      EXPECT_NE(s.message().find(c.message), std::string::npos) << s.ToString();
      EXPECT_TRUE(ReadBytes(path) == before) << "a refused statement changed the file";
    }
  }
}

TEST(RulesTest, CascadesChangeTheChildrenInTheSameStatement) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string path = CopyToTemp(dir + "/access2000/indexTestV2000.mdb", "rules-cascade.mdb");
  auto c = Connect(path);
  Result r;
  ASSERT_TRUE(c->Execute("DELETE FROM Table2 WHERE id = 1", &r).ok());
  ASSERT_TRUE(c->Execute("UPDATE Table3 SET id = 20 WHERE id = 13", &r).ok());
  ASSERT_TRUE(c->Execute("SELECT id, otherfk1, otherfk2 FROM Table1 ORDER BY id", &r).ok());
  ASSERT_EQ(r.row_count(), 2u);  // rows 1 and 2 went with their parent
  EXPECT_EQ(std::get<std::int64_t>(r.value(0, 0)), 0);
  EXPECT_EQ(std::get<std::int64_t>(r.value(1, 0)), 3);
  EXPECT_EQ(std::get<std::int64_t>(r.value(1, 2)), 20);  // followed its parent's new key
  c.reset();
  JET_ORACLES_OR_SKIP(oracles);
  const auto check = MdbCheck(path);
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Where jet-apply's verdict is not Jet's (its README lists most) and the
// expressions Jet evaluates for defaults: the engine does as Jet does.
TEST(RulesTest, JetsOwnVerdictsAndExpressionDefaults) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::string path = TempPath("rules-jet.mdb");
  const auto made = JetApply(path, U8(u8R"J({"op":"create_table","table":"T","columns":[{"name":"ID","type":"COUNTER"},{"name":"N","type":"LONG","props":{"DefaultValue":"7","ValidationRule":">0"}},{"name":"At","type":"DATETIME","props":{"DefaultValue":"Now()"}},{"name":"Day","type":"DATETIME","props":{"DefaultValue":"Date()+1"}},{"name":"S","type":"TEXT","length":10,"props":{"DefaultValue":"\"a\" & \"b\""}},{"name":"G","type":"GUID","props":{"DefaultValue":"GenGUID()"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"U","columns":[{"name":"Odd","type":"LONG","props":{"ValidationRule":"NoSuchFunction([Odd])>0"}}]}
{"op":"create_table","table":"V","columns":[{"name":"ID","type":"LONG"},{"name":"Must","type":"TEXT","length":10,"props":{"Required":true}}]}
{"op":"insert","table":"V","values":{"ID":1,"Must":"x"}}
)J"), /*create_new=*/true);
  ASSERT_EQ(made.out.find("REFUSED"), std::string::npos) << made.out;
  auto c = Connect(path);
  Result r;
  // An explicit NULL stays NULL (jet-apply gives it the default); a rule
  // that comes out Null passes (jet-apply refuses it).
  ASSERT_TRUE(c->Execute("INSERT INTO T (N) VALUES (NULL)", &r).ok());
  ASSERT_TRUE(c->Execute("INSERT INTO T (S) VALUES ('x')", &r).ok());
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(c->Execute("SELECT N, At, Day, S, G FROM T ORDER BY ID", &r).ok());
  ASSERT_EQ(r.row_count(), 2u);
  EXPECT_TRUE(IsNull(r.value(0, 0)));
  EXPECT_EQ(std::get<std::int64_t>(r.value(1, 0)), 7);
  EXPECT_EQ(std::get<std::string>(r.value(0, 3)), "ab");
  EXPECT_EQ(std::get<std::string>(r.value(1, 3)), "x");
  const double now = std::get<DateTime>(r.value(1, 1)).days;
  const double day = std::get<DateTime>(r.value(1, 2)).days;
  EXPECT_EQ(day, std::floor(now) + 1);
  // Local time: within a day of the clock's UTC date, to the second.
  EXPECT_NEAR(now, before / 86400 + 25569, 1.0);
  EXPECT_NE(now, std::floor(now));
  EXPECT_NE(std::get<Guid>(r.value(0, 4)), std::get<Guid>(r.value(1, 4)));
  // A rule the engine cannot evaluate refuses the write and names the rule.
  const std::string unchanged = ReadBytes(path);
  Status s = c->Execute("INSERT INTO U (Odd) VALUES (3)", &r);
  EXPECT_EQ(s.code(), Status::Code::kNotSupported);
  EXPECT_NE(s.message().find("NoSuchFunction([Odd])>0"), std::string::npos) << s.ToString();
  // Required holds on an update too (jet-apply checks it on inserts only).
  s = c->Execute("UPDATE V SET Must = NULL WHERE ID = 1", &r);
  EXPECT_NE(s.message().find("'V.Must' cannot contain a Null value"), std::string::npos) << s.ToString();
  s = c->Execute("INSERT INTO T (N) VALUES (-1)", &r);
  EXPECT_NE(s.message().find("validation rule '>0'"), std::string::npos) << s.ToString();
  c.reset();
  EXPECT_TRUE(ReadBytes(path) == unchanged);
}

// A child finds its parent through the parent's unique index, as Jet
// checks a relationship: texts with one index key ("ﬁx" and "fix", "ア"
// and "ｱ", "ab" and "ab ") are one parent, as the unique index takes them
// for duplicates.  (jet-apply compares the values without regard to case
// only and refuses these children.)
TEST(RulesTest, AChildFindsItsParentByTheParentsIndexKey) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::string path = TempPath("rules-keys.mdb");
  const auto made = JetApply(path, U8(u8R"J({"op":"create_table","table":"P","columns":[{"name":"K","type":"TEXT","length":20}],"indexes":[{"name":"PrimaryKey","columns":["K"],"primary":true}]}
{"op":"create_table","table":"C","columns":[{"name":"ID","type":"COUNTER"},{"name":"K","type":"TEXT","length":20}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_relationship","from":"P","to":"C","columns":[["K","K"]],"enforce":true,"cascade_update":true}
{"op":"insert","table":"P","values":{"K":"ﬁx"}}
{"op":"insert","table":"P","values":{"K":"ア"}}
{"op":"insert","table":"P","values":{"K":"ab"}}
)J"), /*create_new=*/true);
  ASSERT_EQ(made.out.find("REFUSED"), std::string::npos) << made.out;
  auto c = Connect(path);
  Result r;
  for (const char8_t* parent : {u8"INSERT INTO P (K) VALUES ('fix')", u8"INSERT INTO P (K) VALUES ('ｱ')",
                                 u8"INSERT INTO P (K) VALUES ('ab ')"})
    EXPECT_NE(c->Execute(U8(parent), &r).message().find("duplicate"), std::string::npos) << U8(parent);
  for (const char8_t* child : {u8"INSERT INTO C (K) VALUES ('FIX')", u8"INSERT INTO C (K) VALUES ('ｱ')",
                                u8"INSERT INTO C (K) VALUES ('ab ')"}) {
    const Status s = c->Execute(U8(child), &r);
    EXPECT_TRUE(s.ok()) << U8(child) << ": " << s.ToString();
  }
  EXPECT_NE(c->Execute("INSERT INTO C (K) VALUES ('fi')", &r).message().find("related record is required"),
            std::string::npos);
  // The parent's key changes: its children follow, whichever form they hold.
  ASSERT_TRUE(c->Execute("UPDATE P SET K = 'xyz' WHERE K = 'ab'", &r).ok());
  ASSERT_TRUE(c->Execute("SELECT K FROM C WHERE ID = 3", &r).ok());
  ASSERT_EQ(r.row_count(), 1u);
  EXPECT_EQ(std::get<std::string>(r.value(0, 0)), "xyz");
  c.reset();
  const auto check = MdbCheck(path);
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// CREATE TABLE keeps NOT NULL and DEFAULT as Access keeps them, where the
// independent reader finds them; a default the column cannot hold is
// refused with the statement.
TEST(RulesTest, CreateTableKeepsRequiredAndDefaultsWhereAccessKeepsThem) {
  const std::string path = TempPath("rules-create.mdb");
  std::filesystem::remove(path);
  ASSERT_TRUE(CreateDatabase(path).ok());
  auto c = Connect(path);
  Result r;
  Status s = c->Execute(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 TEXT(50) NOT NULL, "
                           u8"分数 LONG DEFAULT 60, 说明 TEXT(10) DEFAULT '无', 日期 DATETIME DEFAULT #1/2/2020#, "
                           u8"完成 BIT DEFAULT TRUE)"),
                        &r);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(c->Execute("CREATE TABLE Bad (N LONG DEFAULT 'abc')", &r).code(), Status::Code::kInvalidArgument);
  EXPECT_FALSE(c->Execute("CREATE TABLE Long (T TEXT(2) DEFAULT 'abc')", &r).ok());
  ASSERT_TRUE(c->Execute(U8(u8"INSERT INTO 知识点 (标题) VALUES ('函数')"), &r).ok());
  s = c->Execute(U8(u8"INSERT INTO 知识点 (分数) VALUES (1)"), &r);
  EXPECT_NE(s.message().find(U8(u8"'知识点.标题' cannot contain a Null value")), std::string::npos) << s.ToString();
  ASSERT_TRUE(c->Execute(U8(u8"SELECT 分数, 说明, 日期, 完成 FROM 知识点"), &r).ok());
  ASSERT_EQ(r.row_count(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(r.value(0, 0)), 60);
  EXPECT_EQ(std::get<std::string>(r.value(0, 1)), U8(u8"无"));
  EXPECT_TRUE(std::get<bool>(r.value(0, 3)));
  c.reset();

  JET_ORACLES_OR_SKIP(oracles);
  // The independent implementation finds the table through the catalog's
  // name index, as Jet does.
  const auto schema = testing::RunOracle("mdbcheck", "--schema " + testing::ShellQuote(path));
  EXPECT_NE(schema.out.find(U8(u8R"("name":"标题","type":"TEXT","length":50,"autonumber":false,"calculated":false,"required":true)")),
            std::string::npos)
      << schema.out;
  EXPECT_NE(schema.out.find(R"("default":"60")"), std::string::npos) << schema.out;
  EXPECT_NE(schema.out.find(U8(u8R"("default":"\"无\"")")), std::string::npos) << schema.out;
  // jet-apply fills in what the file now says.
  const auto applied = JetApply(path, U8(u8R"J({"op":"insert","table":"知识点","values":{"标题":"指针"}}
{"op":"insert","table":"知识点","values":{"分数":1}}
)J"));
  EXPECT_EQ(applied.out.rfind("OK\nREFUSED", 0), 0u) << applied.out;
  const auto dump = MdbCheck(path, U8(u8"--dump 知识点"));
  EXPECT_NE(dump.out.find(U8(u8"2,指针,60,无,2020-01-02 00:00:00,TRUE")), std::string::npos) << dump.out;
  const auto check = MdbCheck(path);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find(U8(u8"知识点: rows=")), std::string::npos) << check.out;
}

// ---- Rules of every kind, against jet-apply ---------------------------------

// A value as both sides take it: a SQL literal and a JSON value.
struct Val {
  std::string sql, json;
  bool null = false;
};

Val Null() { return {"NULL", "null", true}; }
Val Int(long v) { return {std::to_string(v), std::to_string(v)}; }
Val Real(const char* v) { return {v, v}; }
Val Bool(bool v) { return {v ? "TRUE" : "FALSE", v ? "true" : "false"}; }
Val Date(const std::string& v) { return {"#" + v + "#", "\"" + v + "\""}; }
Val Text(const std::string& v) {
  std::string sql = "'", json = "\"";
  for (char ch : v) {
    sql += ch;
    if (ch == '\'') sql += '\'';
    if (ch == '"' || ch == '\\') json += '\\';
    json += ch;
  }
  return {sql + "'", json + "\""};
}

// What one table offers the generator.
struct GenColumn {
  std::string name;
  ColumnType type;
  bool autonumber = false;
  bool nullable_ok = true;  // NULL may be given (see the known differences)
  bool always_given = false;  // left out, it would be NULL under a validation rule
  bool required = false;      // an UPDATE never sets it NULL (jet-apply lets it, Jet does not)
  std::vector<Val> domain;
};
struct GenTable {
  std::string name;
  std::vector<GenColumn> columns;
};

std::vector<Val> DomainOf(ColumnType type) {
  switch (type) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: return {Int(0), Int(1), Int(2), Int(3), Int(10), Int(11), Int(13), Int(120)};
    case ColumnType::kDouble:
    case ColumnType::kSingle: return {Real("0"), Real("1.5"), Real("-2")};
    case ColumnType::kCurrency: return {Real("0"), Real("1.25")};
    case ColumnType::kDateTime: return {Date("2020-01-02 00:00:00"), Date("2024-05-06 07:08:09")};
    case ColumnType::kBoolean: return {Bool(true), Bool(false)};
    case ColumnType::kText:
    case ColumnType::kMemo:
      // Case and accents: a unique text index takes "abc" and "ABC" as one
      // key, "été" and "ete" as two.
      return {Text(""), Text("a"), Text("abc"), Text("ABC"), Text(U8(u8"无")), Text(U8(u8"坏")), Text("bx"),
              Text(U8(u8"été")), Text("ete"), Text(U8(u8"ÉTÉ")), Text(U8(u8"知识点")), Text("Bx y")};
    case ColumnType::kGuid:
      return {Text("{6F2A1C44-0B1D-4E8A-9C3B-1A2B3C4D5E6F}"), Text("{00000000-0000-0000-0000-000000000001}"),
              Text("{6f2a1c44-0b1d-4e8a-9c3b-1a2b3c4d5e6f}")};
    default: return {};
  }
}

// Columns named in brackets in a rule.
std::set<std::string> NamesIn(const std::string& rule) {
  std::set<std::string> names;
  for (std::size_t at = rule.find('['); at != std::string::npos; at = rule.find('[', at + 1)) {
    const std::size_t end = rule.find(']', at);
    if (end == std::string::npos) break;
    names.insert(rule.substr(at + 1, end - at - 1));
  }
  return names;
}

// Every table of the file that this engine writes, text indexes included.  NULL is kept
// away from columns with a default (jet-apply fills an explicit NULL with
// it, Jet stores NULL) and from columns a validation rule reads, and such a
// column is never left out without a default (jet-apply refuses a rule that
// comes out Null, Jet lets it pass); both are tested on their own above.  A
// GUID column is always given: GenGUID() makes a different value on each
// side.
std::vector<GenTable> Writable(Connection& c) {
  std::vector<GenTable> tables;
  EXPECT_TRUE(c.database().BeginRead().ok());
  for (const std::string& name : c.database().TableNames()) {
    std::shared_ptr<const TableDef> t;
    std::shared_ptr<const TableRules> rules;
    if (!c.database().GetTable(name, &t).ok() || !c.database().GetRules(*t, &rules).ok()) continue;
    // GUID index keys: this engine refuses such writes (testV2000 Table4).
    bool guid_key = false;
    for (const RealIndex& index : t->real_indexes)
      for (const IndexColumn& k : index.columns)
        guid_key = guid_key || (k.column_position >= 0 && t->columns[k.column_position].type == ColumnType::kGuid);
    if (guid_key) continue;
    const std::set<std::string> in_table_rule = NamesIn(rules->validation_rule);
    GenTable g;
    g.name = name;
    for (std::size_t i = 0; i < t->columns.size(); ++i) {
      const Column& col = t->columns[i];
      GenColumn gc;
      gc.name = col.name;
      gc.type = col.type;
      gc.autonumber = col.autonumber();
      gc.nullable_ok = rules->columns[i].default_value.empty() && rules->columns[i].validation_rule.empty() &&
                       !in_table_rule.count(col.name) && col.type != ColumnType::kBoolean;
      gc.always_given = ((!rules->columns[i].validation_rule.empty() || in_table_rule.count(col.name)) &&
                         rules->columns[i].default_value.empty()) ||
                        col.type == ColumnType::kGuid;
      gc.required = rules->columns[i].required;
      gc.domain = DomainOf(col.type);
      if (!gc.autonumber && gc.domain.empty()) gc.domain = {Null()};
      g.columns.push_back(std::move(gc));
    }
    tables.push_back(std::move(g));
  }
  c.database().EndRead();
  return tables;
}

struct Op {
  std::string sql, json;
  std::string kind;  // insert, update, delete
};

Val Pick(std::mt19937& rng, const GenColumn& c, bool allow_null) {
  std::uniform_int_distribution<std::size_t> any(0, c.domain.size());
  const std::size_t i = any(rng);
  if (i == c.domain.size()) return allow_null && c.nullable_ok ? Null() : c.domain[0];
  return c.domain[i];
}

std::string Bracket(const std::string& name) { return "[" + name + "]"; }
std::string Quoted(const std::string& name) { return Text(name).json; }

std::string Condition(const GenColumn& c, const Val& v) {
  return Bracket(c.name) + (v.null ? " IS NULL" : " = " + v.sql);
}

// Early on mostly inserts, so that later updates and deletes meet parents
// with children.
Op MakeOp(std::mt19937& rng, const GenTable& t, bool early) {
  std::vector<const GenColumn*> settable;
  for (const GenColumn& c : t.columns)
    if (!c.autonumber) settable.push_back(&c);
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(rng);
  Op op;
  if (k < (early ? 8 : 3)) {  // insert: a random subset of the columns, the rest left to their defaults
    op.kind = "insert";
    std::string cols, vals, json;
    for (const GenColumn* c : settable) {
      if (!c->always_given && std::uniform_int_distribution<int>(0, 3)(rng) == 0) continue;
      const Val v = Pick(rng, *c, true);
      cols += (cols.empty() ? "" : ", ") + Bracket(c->name);
      vals += (vals.empty() ? "" : ", ") + v.sql;
      json += (json.empty() ? "" : ",") + Quoted(c->name) + ":" + v.json;
    }
    if (cols.empty()) {
      const GenColumn* c = settable[0];
      const Val v = c->domain[0];
      cols = Bracket(c->name);
      vals = v.sql;
      json = Quoted(c->name) + ":" + v.json;
    }
    op.sql = "INSERT INTO " + Bracket(t.name) + " (" + cols + ") VALUES (" + vals + ")";
    op.json = "{\"op\":\"insert\",\"table\":" + Quoted(t.name) + ",\"values\":{" + json + "}}";
    return op;
  }
  const GenColumn& where_column = t.columns[std::uniform_int_distribution<std::size_t>(0, t.columns.size() - 1)(rng)];
  Val where = where_column.autonumber ? Int(std::uniform_int_distribution<int>(1, 12)(rng)) : Pick(rng, where_column, true);
  const std::string where_json = "{" + Quoted(where_column.name) + ":" + where.json + "}";
  if (k < (early ? 9 : 7)) {
    op.kind = "update";
    const GenColumn& c = *settable[std::uniform_int_distribution<std::size_t>(0, settable.size() - 1)(rng)];
    const Val v = Pick(rng, c, !c.required);
    op.sql = "UPDATE " + Bracket(t.name) + " SET " + Bracket(c.name) + " = " + v.sql + " WHERE " + Condition(where_column, where);
    op.json = "{\"op\":\"update\",\"table\":" + Quoted(t.name) + ",\"where\":" + where_json + ",\"set\":{" +
              Quoted(c.name) + ":" + v.json + "}}";
    return op;
  }
  op.kind = "delete";
  op.sql = "DELETE FROM " + Bracket(t.name) + " WHERE " + Condition(where_column, where);
  op.json = "{\"op\":\"delete\",\"table\":" + Quoted(t.name) + ",\"where\":" + where_json + "}";
  return op;
}

// The rule behind an oracle's verdict, for the figures.
std::string RuleOf(const std::string& verdict) {
  std::string v = verdict;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  if (v == "ok") return "accepted";
  if (v.find("zero") != std::string::npos && v.find("length") != std::string::npos) return "AllowZeroLength";
  if (v.find("required column") != std::string::npos) return "Required";
  if (v.find("wrong length") != std::string::npos) return "text too long";
  // A refused rule shows its ValidationText, or "invalid column value".
  if (v.find("validation") != std::string::npos || v.find("invalidvalueexception") != std::string::npos)
    return "ValidationRule";
  if (v.find("relat") != std::string::npos || v.find("integrity") != std::string::npos ||
      v.find("foreign") != std::string::npos || v.find("cascade") != std::string::npos)
    return "referential integrity";
  if (v.find("null") != std::string::npos) return "NULL in a key";
  if (v.find("primary") != std::string::npos || v.find("unique") != std::string::npos ||
      v.find("duplicate") != std::string::npos || v.find("constraint") != std::string::npos)
    return "unique index";
  return "other: " + verdict;
}

std::vector<std::string> SortedLines(const std::string& csv) {
  std::vector<std::string> lines;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  lines.push_back(line);
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin() + 1, lines.end());
  return lines;
}

// Every user table of `file` as the independent reader reads it (NULL as
// \N, apart from ''), rows sorted, in one call.
std::map<std::string, std::vector<std::string>> DumpAll(const std::string& file) {
  const std::string dir = TempPath("rules-dump");
  std::filesystem::remove_all(dir);
  const auto r = testing::RunOracle("mdbcheck", testing::ShellQuote(file) + " --null '\\N' --dump-all " +
                                                    testing::ShellQuote(dir));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::map<std::string, std::vector<std::string>> tables;
  std::ifstream names(dir + "/tables.txt");
  for (std::string name; std::getline(names, name);)
    if (!name.empty()) tables[name] = SortedLines(ReadBytes(dir + "/" + name + ".csv"));
  return tables;
}

// Runs `count` seeded operations on a copy of `start` through our engine and
// on another through jet-apply; returns the verdict counts by rule.
void Compare(const std::string& label, const std::string& start, unsigned seed, int count,
             std::map<std::string, int>* by_rule) {
  const std::string ours = CopyToTemp(start, "rules-ours.mdb");
  const std::string theirs = CopyToTemp(start, "rules-theirs.mdb");
  auto connection = Connect(ours);
  ASSERT_TRUE(connection);
  const std::vector<GenTable> tables = Writable(*connection);
  ASSERT_FALSE(tables.empty()) << label;
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  std::string json;
  for (int i = 0; i < count; ++i) {
    ops.push_back(
        MakeOp(rng, tables[std::uniform_int_distribution<std::size_t>(0, tables.size() - 1)(rng)], i < count / 2));
    json += ops.back().json + "\n";
  }
  // Rows in the tables the generator writes: a delete that removed more
  // than it matched took children along.
  const auto total_rows = [&] {
    std::uint32_t total = 0;
    EXPECT_TRUE(connection->database().BeginRead().ok());
    for (const GenTable& t : tables) {
      std::shared_ptr<const TableDef> def;
      std::uint32_t n = 0;
      if (connection->database().GetTable(t.name, &def).ok() && connection->database().RowCount(*def, &n).ok())
        total += n;
    }
    connection->database().EndRead();
    return total;
  };
  std::vector<Status> ours_verdicts;
  for (const Op& op : ops) {
    Result result;
    const std::string before = ReadBytes(ours);
    const std::uint32_t rows_before = total_rows();
    ours_verdicts.push_back(connection->Execute(op.sql, &result));
    if (!ours_verdicts.back().ok()) {
      EXPECT_TRUE(ReadBytes(ours) == before) << label << ": refused and yet changed the file: " << op.sql;
    } else if (op.kind == "delete" && rows_before - total_rows() > std::uint32_t(result.rows_affected)) {
      (*by_rule)["deletes that cascaded"]++;
    }
  }
  connection.reset();
  const auto applied = JetApply(theirs, json);
  std::vector<std::string> verdicts;
  std::istringstream lines(applied.out);
  for (std::string line; std::getline(lines, line);)
    if (line == "OK" || line.rfind("REFUSED", 0) == 0) verdicts.push_back(line == "OK" ? "OK" : line.substr(9));
  ASSERT_EQ(verdicts.size(), ops.size()) << label << ": " << applied.out;
  int disagreements = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const bool they_accept = verdicts[i] == "OK";
    const std::string rule = RuleOf(verdicts[i]);
    (*by_rule)[rule == "accepted" ? "accepted " + ops[i].kind : rule]++;
    if (ours_verdicts[i].ok() != they_accept && ++disagreements <= 10)
      ADD_FAILURE() << label << " op " << i << ": " << ops[i].sql << "\n  ours: " << ours_verdicts[i].ToString()
                    << "\n  jet-apply: " << verdicts[i];
  }
  EXPECT_EQ(disagreements, 0) << label;
  const auto our_rows = DumpAll(ours);
  const auto their_rows = DumpAll(theirs);
  for (const GenTable& t : tables) {
    ASSERT_TRUE(our_rows.count(t.name)) << label << ": the independent reader does not find " << t.name;
    ASSERT_TRUE(their_rows.count(t.name)) << label << ": " << t.name;
    EXPECT_EQ(our_rows.at(t.name), their_rows.at(t.name)) << label << ": table " << t.name;
  }
  const auto check = MdbCheck(ours);
  EXPECT_EQ(check.exit_code, 0) << label << ": " << check.out;
}

// A database with rules of every kind, made by jet-apply.
std::string RulesDatabaseOps() {
  return U8(u8R"J({"op":"create_table","table":"分类","columns":[{"name":"ID","type":"LONG"},{"name":"名称","type":"TEXT","length":20,"props":{"Required":true,"AllowZeroLength":false}},{"name":"级别","type":"LONG","props":{"DefaultValue":"1","ValidationRule":"Between 1 And 5","ValidationText":"级别必须在1到5之间"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"知识点","columns":[{"name":"ID","type":"COUNTER"},{"name":"标题","type":"TEXT","length":50,"props":{"Required":true,"AllowZeroLength":false}},{"name":"内容","type":"MEMO","props":{"AllowZeroLength":true}},{"name":"资料链接","type":"TEXT","length":100,"props":{"AllowZeroLength":false}},{"name":"分类ID","type":"LONG"},{"name":"分数","type":"LONG","props":{"DefaultValue":"0","ValidationRule":">=0","ValidationText":"分数不能为负"}},{"name":"日期","type":"DATETIME","props":{"DefaultValue":"#3/4/2021#"}},{"name":"完成","type":"BOOLEAN","props":{"DefaultValue":"Yes"}},{"name":"说明","type":"TEXT","length":20,"props":{"DefaultValue":"\"无\"","ValidationRule":"<>'坏'"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}],"props":{"ValidationRule":"[分数]<=100","ValidationText":"分数不能超过100"}}
{"op":"create_table","table":"标签","columns":[{"name":"ID","type":"COUNTER"},{"name":"知识点ID","type":"LONG"},{"name":"文字","type":"TEXT","length":10,"props":{"Required":true,"ValidationRule":"Like 'a*' Or Like 'b*'"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"备注","columns":[{"name":"ID","type":"LONG"},{"name":"分类ID","type":"LONG"},{"name":"值","type":"DOUBLE","props":{"ValidationRule":"Is Null Or >-1"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"日志","columns":[{"name":"ID","type":"COUNTER"},{"name":"知识点ID","type":"LONG"},{"name":"金额","type":"CURRENCY","props":{"DefaultValue":"1.25"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"表达式","columns":[{"name":"ID","type":"COUNTER"},{"name":"D","type":"DATETIME","props":{"DefaultValue":"Date()+1"}},{"name":"N","type":"LONG","props":{"DefaultValue":"Year(Date())*2"}},{"name":"T","type":"TEXT","length":30,"props":{"DefaultValue":"\"a\" & \"b\"","ValidationRule":"Len([T])>=2 And Left([T],1)<>'z'"}},{"name":"V","type":"LONG","props":{"ValidationRule":">=0 And <=100"}},{"name":"W","type":"LONG","props":{"ValidationRule":"In (1,2,3) Or >100"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_relationship","from":"分类","to":"知识点","columns":[["ID","分类ID"]],"enforce":true,"cascade_update":true,"cascade_delete":true}
{"op":"create_relationship","from":"知识点","to":"标签","columns":[["ID","知识点ID"]],"enforce":true}
{"op":"create_relationship","from":"分类","to":"备注","columns":[["ID","分类ID"]],"enforce":true,"cascade_delete":true}
{"op":"create_relationship","from":"知识点","to":"日志","columns":[["ID","知识点ID"]],"enforce":false}
{"op":"insert","table":"分类","values":{"ID":1,"名称":"数学"}}
{"op":"insert","table":"分类","values":{"ID":2,"名称":"语文","级别":3}}
{"op":"insert","table":"分类","values":{"ID":3,"名称":"英语","级别":5}}
{"op":"insert","table":"知识点","values":{"标题":"函数","资料链接":"a","分类ID":1}}
{"op":"insert","table":"知识点","values":{"标题":"诗","资料链接":"b","分类ID":2,"分数":50}}
{"op":"insert","table":"标签","values":{"知识点ID":1,"文字":"a1"}}
{"op":"insert","table":"备注","values":{"ID":1,"分类ID":1,"值":2}}
{"op":"insert","table":"备注","values":{"ID":2,"分类ID":2,"值":2}}
{"op":"insert","table":"备注","values":{"ID":3,"分类ID":3,"值":0}}
{"op":"insert","table":"知识点","values":{"标题":"词","资料链接":"c","分类ID":3}}
{"op":"insert","table":"知识点","values":{"标题":"句","资料链接":"d","分类ID":3,"分数":100}}
)J");
}

// Rules, text indexes and relationships in one database: a text primary
// key that a relationship with both cascades follows, a unique title, a
// compound unique text index, a text default under a unique index,
// Required, zero-length and validation rules.
std::string MixedDatabaseOps() {
  return U8(u8R"J({"op":"create_table","table":"科目","columns":[{"name":"名称","type":"TEXT","length":20},{"name":"说明","type":"TEXT","length":50,"props":{"AllowZeroLength":false,"DefaultValue":"\"无\""}},{"name":"级别","type":"LONG","props":{"DefaultValue":"1","ValidationRule":"Between 1 And 5"}}],"indexes":[{"name":"PrimaryKey","columns":["名称"],"primary":true},{"name":"说明","columns":["说明"],"unique":true,"ignore_nulls":true}]}
{"op":"create_table","table":"知识点","columns":[{"name":"ID","type":"COUNTER"},{"name":"标题","type":"TEXT","length":255,"props":{"Required":true,"AllowZeroLength":false}},{"name":"内容","type":"MEMO"},{"name":"资料链接","type":"MEMO","props":{"AllowZeroLength":false}},{"name":"科目","type":"TEXT","length":20},{"name":"分数","type":"LONG","props":{"DefaultValue":"0","ValidationRule":">=0"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},{"name":"标题","columns":["标题"],"unique":true},{"name":"分数标题","columns":["分数 DESC","标题"]}],"props":{"ValidationRule":"[分数]<=100","ValidationText":"分数不能超过100"}}
{"op":"create_table","table":"标签","columns":[{"name":"ID","type":"COUNTER"},{"name":"知识点ID","type":"LONG"},{"name":"文字","type":"TEXT","length":10,"props":{"Required":true}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},{"name":"知识点文字","columns":["知识点ID","文字"],"unique":true}]}
{"op":"create_relationship","from":"科目","to":"知识点","columns":[["名称","科目"]],"enforce":true,"cascade_update":true,"cascade_delete":true}
{"op":"create_relationship","from":"知识点","to":"标签","columns":[["ID","知识点ID"]],"enforce":true,"cascade_delete":true}
{"op":"insert","table":"科目","values":{"名称":"abc","说明":"a"}}
{"op":"insert","table":"科目","values":{"名称":"无","说明":"b","级别":3}}
{"op":"insert","table":"科目","values":{"名称":"été","说明":"c"}}
{"op":"insert","table":"知识点","values":{"标题":"函数","资料链接":"a","科目":"abc"}}
{"op":"insert","table":"知识点","values":{"标题":"Bx y","资料链接":"b","科目":"ABC","分数":50}}
{"op":"insert","table":"知识点","values":{"标题":"知识点","资料链接":"c","科目":"été"}}
{"op":"insert","table":"标签","values":{"知识点ID":1,"文字":"a"}}
{"op":"insert","table":"标签","values":{"知识点ID":2,"文字":"bx"}}
)J");
}

// The seed of a run: NORVANE_RULES_SEED when set (to try others), else `fixed`.
unsigned SeedOr(unsigned fixed) {
  const char* wanted = std::getenv("NORVANE_RULES_SEED");
  return wanted ? static_cast<unsigned>(std::atoi(wanted)) + fixed : fixed;
}

void PrintFigures(int statements, const std::map<std::string, int>& by_rule) {
  std::cout << "statements compared: " << statements << "\n";
  for (const auto& [rule, n] : by_rule) std::cout << "  " << rule << ": " << n << "\n";
}

TEST(RulesDifferentialTest, OurVerdictsAndRowsAreJetApplysOnADatabaseWithRulesOfEveryKind) {
  JET_ORACLES_OR_SKIP(oracles);
  std::map<std::string, int> by_rule;
  int statements = 0;
  const std::string made = TempPath("rules-made.mdb");
  const auto created = JetApply(made, RulesDatabaseOps(), /*create_new=*/true);
  ASSERT_EQ(created.out.find("REFUSED"), std::string::npos) << created.out;
  for (unsigned seed : {1u, 2u, 3u}) {
    Compare("rules database, seed " + std::to_string(SeedOr(seed)), made, SeedOr(seed), 150, &by_rule);
    statements += 150;
  }
  PrintFigures(statements, by_rule);
}

void CompareSamples(const std::vector<std::string>& samples) {
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  std::map<std::string, int> by_rule;
  int statements = 0;
  for (const std::string& sample : samples) {
    Compare(sample, dir + "/access2000/" + sample + ".mdb", SeedOr(7), 100, &by_rule);
    statements += 100;
  }
  PrintFigures(statements, by_rule);
}

// The samples whose columns carry rules and relationships (Required in
// every column of fixedTextTestV2000's users, with text indexes).
TEST(RulesDifferentialTest, OurVerdictsAndRowsAreJetApplysOnTheSamplesWithRules) {
  CompareSamples({"indexTestV2000", "testPromotionV2000", "queryTestV2000", "fixedTextTestV2000"});
}

// The samples with indexes of every kind: text primary keys, unique,
// ignore-nulls, descending and compound ones.
TEST(RulesDifferentialTest, OurVerdictsAndRowsAreJetApplysOnTheSamplesWithTextIndexes) {
  CompareSamples({"testV2000", "testIndexPropertiesV2000", "bigIndexTestV2000", "compIndexTestV2000", "test2V2000"});
}

// Statements of every kind over rules, text indexes and relationships at
// once, NORVANE_MIXED_STATEMENTS of them (400 unless told).
TEST(RulesDifferentialTest, AMixedRunOverRulesTextIndexesAndRelationships) {
  JET_ORACLES_OR_SKIP(oracles);
  const char* wanted = std::getenv("NORVANE_MIXED_STATEMENTS");
  const int count = wanted ? std::max(1, std::atoi(wanted)) : 400;
  std::map<std::string, int> by_rule;
  const std::string made = TempPath("rules-mixed.mdb");
  const auto created = JetApply(made, MixedDatabaseOps(), /*create_new=*/true);
  ASSERT_EQ(created.out.find("REFUSED"), std::string::npos) << created.out;
  Compare("mixed database", made, SeedOr(11), count, &by_rule);
  PrintFigures(count, by_rule);
}

}  // namespace
}  // namespace jet
