// CREATE INDEX and DROP INDEX through the SQL engine: an index built over
// the rows already there (text, descending and compound included), a
// duplicate or a NULL refusing the whole statement, and the independent
// checker finding every index consistent afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/format/codec.h"
#include "jet/format/sort_key.h"
#include "jet/sql/collation.h"
#include "jet/sql/engine.h"
#include "jet/sql/parser.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(IndexStatementParseTest, GrammarOfCreateAndDropIndex) {
  struct Case {
    const char* sql;
    bool ok;
  };
  const Case cases[] = {
      {"CREATE INDEX i ON t (a)", true},
      {"create unique index i on t (a ASC, b DESC) with primary", true},
      {"CREATE INDEX i ON t (a) WITH DISALLOW NULL", true},
      {"CREATE INDEX i ON t (a) WITH IGNORE NULL", true},
      {"CREATE INDEX [名 字] ON [知识点] ([标题])", true},
      {"DROP INDEX i ON t", true},
      {"CREATE INDEX i ON t ()", false},
      {"CREATE INDEX i t (a)", false},
      {"CREATE INDEX i ON t (a) WITH", false},
      {"CREATE INDEX i ON t (a) WITH NOTHING", false},
      {"DROP INDEX i", false},
      {"DROP TABLE t", true},  // a statement of its own, not an index one
      {"DROP t", false},
  };
  for (const Case& c : cases) {
    sql::Statement s;
    EXPECT_EQ(sql::Parse(c.sql, &s).ok(), c.ok) << c.sql;
  }
  sql::Statement s;
  ASSERT_TRUE(sql::Parse("CREATE UNIQUE INDEX i ON t (a, b DESC) WITH IGNORE NULL", &s).ok());
  const auto& create = std::get<sql::CreateIndexStatement>(s);
  EXPECT_TRUE(create.unique);
  EXPECT_TRUE(create.ignore_null);
  EXPECT_FALSE(create.primary);
  ASSERT_EQ(create.columns.size(), 2u);
  EXPECT_TRUE(create.columns[0].ascending);
  EXPECT_FALSE(create.columns[1].ascending);
}

class IndexStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempPath("index_statement_" +
                              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".mdb");
    std::filesystem::remove(path_);
    ASSERT_TRUE(CreateDatabase(path_).ok());
    ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(Connection::Open(path_, options, &connection_).ok());
    Run(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 TEXT(255), 内容 MEMO, 资料链接 MEMO)"));
    for (const char8_t* title : {u8"函数", u8"极限", u8"Apple", u8"apple", u8"Été", u8"导数", u8"アイウ"}) {
      Run(U8(u8"INSERT INTO 知识点 (标题, 内容, 资料链接) VALUES ('") + U8(title) + "', 'c', '')");
    }
    Run(U8(u8"INSERT INTO 知识点 (内容) VALUES ('no title')"));
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove(path_);
  }
  void Run(const std::string& sql) {
    Result result;
    const Status s = connection_->Execute(sql, &result);
    ASSERT_TRUE(s.ok()) << sql << ": " << s.ToString();
  }
  Status Fail(const std::string& sql) {
    Result result;
    return connection_->Execute(sql, &result);
  }
  void ExpectConsistent() {
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckDatabase(connection_->database(), &problems).ok());
    for (const std::string& p : problems) ADD_FAILURE() << p;
  }
  std::string path_;
  std::unique_ptr<Connection> connection_;
};

TEST_F(IndexStatementTest, AnIndexIsBuiltOverTheRowsAndKeptByLaterWrites) {
  Run(U8(u8"CREATE INDEX 标题 ON 知识点 (标题)"));
  Run(U8(u8"CREATE INDEX 标题倒序 ON 知识点 (标题 DESC, ID)"));
  Run(U8(u8"CREATE INDEX 编号 ON 知识点 (ID DESC) WITH DISALLOW NULL"));
  Run(U8(u8"CREATE INDEX 标题2 ON 知识点 (标题) WITH IGNORE NULL"));
  ExpectConsistent();
  Run(U8(u8"INSERT INTO 知识点 (标题, 内容) VALUES ('新的 知识点', 'x')"));
  Run(U8(u8"UPDATE 知识点 SET 标题 = 'APPLE pie' WHERE ID = 3"));
  Run(U8(u8"DELETE FROM 知识点 WHERE ID = 5"));
  ExpectConsistent();
  connection_.reset();
  JET_ORACLES_OR_SKIP(oracles);
  const testing::OracleResult r = testing::MdbCheck(path_);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(U8(u8"知识点: ")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(U8(u8"标题倒序")), std::string::npos) << r.out;
}

TEST_F(IndexStatementTest, ADuplicateOrANullRefusesTheWholeStatement) {
  const std::string before = ReadFile(path_);
  struct Case {
    std::string sql;
    Status::Code code;
  };
  const Case cases[] = {
      {U8(u8"CREATE UNIQUE INDEX u ON 知识点 (标题)"), Status::Code::kInvalidArgument},  // Apple / apple
      {U8(u8"CREATE INDEX n ON 知识点 (标题) WITH DISALLOW NULL"), Status::Code::kInvalidArgument},
      {U8(u8"CREATE INDEX p ON 知识点 (标题) WITH PRIMARY"), Status::Code::kInvalidArgument},  // a key exists
      {U8(u8"CREATE INDEX m ON 知识点 (内容)"), Status::Code::kNotSupported},                // a memo
      {U8(u8"CREATE INDEX x ON 知识点 (没有)"), Status::Code::kInvalidArgument},
      {U8(u8"CREATE INDEX x ON 没有 (ID)"), Status::Code::kNotFound},
      {U8(u8"CREATE INDEX PrimaryKey ON 知识点 (标题)"), Status::Code::kInvalidArgument},  // the name is taken
      {U8(u8"DROP INDEX 没有 ON 知识点"), Status::Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    const Status s = Fail(c.sql);
    EXPECT_EQ(s.code(), c.code) << c.sql << ": " << s.ToString();
  }
  connection_.reset();
  EXPECT_TRUE(ReadFile(path_) == before) << "a refused statement changed the file";
}

TEST_F(IndexStatementTest, AUniqueIndexThenRefusesTextsThatDifferOnlyInCase) {
  Run(U8(u8"DELETE FROM 知识点 WHERE ID = 4"));  // apple: Apple stays
  Run(U8(u8"CREATE UNIQUE INDEX 标题 ON 知识点 (标题)"));
  EXPECT_EQ(Fail(U8(u8"INSERT INTO 知识点 (标题) VALUES ('APPLE')")).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(Fail(U8(u8"INSERT INTO 知识点 (标题) VALUES ('函数')")).code(), Status::Code::kInvalidArgument);
  Run(U8(u8"INSERT INTO 知识点 (标题) VALUES ('Apples')"));
  Run(U8(u8"INSERT INTO 知识点 (内容) VALUES ('a second row without a title')"));  // all-NULL keys never collide
  ExpectConsistent();
}

TEST_F(IndexStatementTest, DroppingAnIndexLeavesTheOthersConsistent) {
  Run(U8(u8"CREATE INDEX a ON 知识点 (标题)"));
  Run(U8(u8"CREATE INDEX b ON 知识点 (标题 DESC)"));
  Run(U8(u8"DROP INDEX a ON 知识点"));
  Run(U8(u8"INSERT INTO 知识点 (标题) VALUES ('after the drop')"));
  ExpectConsistent();
  Run(U8(u8"CREATE INDEX a ON 知识点 (ID, 标题)"));  // the name is free again
  Run(U8(u8"DROP INDEX PrimaryKey ON 知识点"));
  Run(U8(u8"DELETE FROM 知识点 WHERE ID = 2"));
  ExpectConsistent();
  connection_.reset();
  JET_ORACLES_OR_SKIP(oracles);
  const testing::OracleResult r = testing::MdbCheck(path_);
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// A measurement, not a check (run with --gtest_also_run_disabled_tests):
// the time one INSERT statement takes into a knowledge table of 100,000
// notes with an index on its TEXT(255) title, beside the same table
// without it.
TEST(IndexTimingTest, DISABLED_InsertTimeWithATextIndexAtOneHundredThousandNotes) {
  const int kNotes = 100000, kTimed = 500;
  for (const bool indexed : {false, true}) {
    for (const bool sync : {false, true}) {
      const std::string path = testing::TempPath(std::string("timing_") + (indexed ? "indexed" : "plain") +
                                                 (sync ? "_sync" : "") + ".mdb");
      std::filesystem::remove(path);
      ASSERT_TRUE(CreateDatabase(path).ok());
      ConnectionOptions options;
      options.sync = sync;
      std::unique_ptr<Connection> c;
      ASSERT_TRUE(Connection::Open(path, options, &c).ok());
      Result r;
      ASSERT_TRUE(c->Execute(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 TEXT(255), 内容 MEMO, 资料链接 MEMO)"), &r).ok());
      if (indexed) {
        ASSERT_TRUE(c->Execute(U8(u8"CREATE INDEX 标题 ON 知识点 (标题)"), &r).ok());
      }
      Database& db = c->database();
      std::shared_ptr<const TableDef> t;
      ASSERT_TRUE(db.BeginWrite().ok());
      ASSERT_TRUE(db.GetTable(U8(u8"知识点"), &t).ok());
      for (int i = 0; i < kNotes; ++i) {
        Row row{std::monostate{}, U8(u8"知识点标题 ") + std::to_string((i * 7919) % kNotes), std::string("content"),
                std::string("")};
        ASSERT_TRUE(db.InsertRow(*t, &row, nullptr).ok());
      }
      ASSERT_TRUE(db.Commit().ok());
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kTimed; ++i) {
        ASSERT_TRUE(c->Execute(U8(u8"INSERT INTO 知识点 (标题, 内容, 资料链接) VALUES ('新的标题 ") +
                                   std::to_string(i * 37 % kTimed) + "', 'c', '')",
                               &r)
                        .ok());
      }
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      std::printf("%s, sync %s: %.0f us per INSERT (%d inserts after %d notes)\n",
                  indexed ? "title indexed" : "no title index", sync ? "on" : "off", us / kTimed, kTimed, kNotes);
      c.reset();
      std::filesystem::remove(path);
    }
  }
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// On an Access-made table: an index added beside Access's own, one of
// Access's dropped, rows written afterwards; the independent checker finds
// every index consistent and looks rows up through each.
TEST(IndexStatementSampleTest, IndexesAddedToAndDroppedFromAnAccessTable) {
  JET_SAMPLES_OR_SKIP(samples);
  const std::string path = testing::CopyToTemp(samples + "/access2000/testV2000.mdb", "index_statement_sample.mdb");
  {
    std::unique_ptr<Connection> c;
    ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(Connection::Open(path, options, &c).ok());
    Result r;
    for (const std::string& sql : {std::string("CREATE INDEX BE ON Table1 (B DESC, E)"),
                                  U8(u8"INSERT INTO Table1 (A, B, C, D, E, F, H) VALUES ('x', 'Été', 0, 0, 5, 0, 0)"),
                                  std::string("DROP INDEX B ON Table1"),
                                  U8(u8"INSERT INTO Table1 (A, B, C, D, E, F, H) VALUES ('知识点', 'b', 0, 0, 7, 0, 0)"),
                                  std::string("UPDATE Table1 SET B = 'ABC' WHERE E = 5"),
                                  std::string("CREATE UNIQUE INDEX AU ON Table1 (A) WITH DISALLOW NULL")}) {
      const Status s = c->Execute(sql, &r);
      ASSERT_TRUE(s.ok()) << sql << ": " << s.ToString();
    }
    EXPECT_EQ(c->Execute("CREATE UNIQUE INDEX BU ON Table1 (B)", &r).code(), Status::Code::kInvalidArgument)
        << "'b' is there twice";
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckDatabase(c->database(), &problems).ok());
    for (const std::string& p : problems) ADD_FAILURE() << p;
  }
  JET_ORACLES_OR_SKIP(oracles);
  const testing::OracleResult check = testing::MdbCheck(path);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find(" BE="), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" AU[U]="), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find(" B="), std::string::npos) << check.out;
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// Texts the SQL engine takes as equal (code points after folding case)
// have equal index keys, so a look-up through a text index finds every row
// a scan finds.
TEST(TextLookupTest, TextsEqualIgnoringCaseHaveEqualKeys) {
  int folded = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const char32_t f = sql::FoldCase(c);
    if (f == c) continue;
    std::string a, b;
    AppendUtf8(c, &a);
    AppendUtf8(f, &b);
    std::vector<std::uint8_t> ka, kb;
    AppendGeneralSortKey(Utf16FromUtf8(a), &ka);
    AppendGeneralSortKey(Utf16FromUtf8(b), &kb);
    EXPECT_EQ(ka, kb) << "U+" << std::hex << unsigned(c) << " folds to U+" << unsigned(f);
    ++folded;
  }
  EXPECT_GT(folded, 200);
}

TEST_F(IndexStatementTest, TextEqualityThroughTheIndexAgreesWithAScan) {
  Run(U8(u8"CREATE INDEX 标题 ON 知识点 (标题)"));
  for (int i = 0; i < 600; ++i) {  // several leaves
    Run(U8(u8"INSERT INTO 知识点 (标题) VALUES ('标题") + std::to_string(i % 200) + "')");
  }
  auto ids = [&](const std::string& where) {
    Result r;
    EXPECT_TRUE(connection_->Execute(U8(u8"SELECT ID FROM 知识点 WHERE ") + where, &r).ok()) << where;
    std::set<std::int64_t> out;
    for (std::size_t i = 0; i < r.row_count(); ++i) out.insert(std::get<std::int64_t>(r.value(i, 0)));
    return out;
  };
  const std::string t = U8(u8"标题");
  for (const std::string& v : {U8(u8"apple"), std::string("APPLE"), U8(u8"été"), U8(u8"标题7"), U8(u8"标题199"),
                               std::string("nothing"), std::string(""), U8(u8"アイウ"), std::string("apple ")}) {
    const std::set<std::int64_t> scanned = ids(t + " >= '" + v + "' AND " + t + " <= '" + v + "'");
    EXPECT_EQ(ids(t + " = '" + v + "'"), scanned) << v;
    EXPECT_EQ(ids("'" + v + "' = " + t + " AND ID > 0"), scanned) << v;
  }
  EXPECT_EQ(ids(t + " = 'apple'").size(), 2u);  // Apple and apple
  EXPECT_EQ(ids(t + " = '" + U8(u8"标题7") + "'").size(), 3u);
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

TEST(IndexStatementSampleTest, ATableInARelationshipKeepsItsIndexes) {
  JET_SAMPLES_OR_SKIP(samples);
  const std::string path = testing::CopyToTemp(samples + "/access2000/indexTestV2000.mdb", "index_statement_related.mdb");
  const std::string before = ReadFile(path);
  {
    std::unique_ptr<Connection> c;
    ASSERT_TRUE(Connection::Open(path, ConnectionOptions{}, &c).ok());
    Result r;
    const Status s = c->Execute("DROP INDEX id ON Table2", &r);
    EXPECT_EQ(s.code(), Status::Code::kNotSupported) << s.ToString();
    EXPECT_NE(s.message().find("relationship"), std::string::npos) << s.message();
  }
  EXPECT_TRUE(ReadFile(path) == before);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace jet
