// The SQL engine over databases it made itself: LIKE and comparisons on a
// small knowledge table, every column type through INSERT and SELECT,
// statements that fail leaving the file exactly as it was, and queries that
// leave their long values in the file.
#include "jet/sql/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>


#include "jet/create.h"
#include "jet/format/codec.h"
#include "jet/sql/value_text.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("engine_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb"))
                .string();
    std::filesystem::remove(path_);
    ASSERT_TRUE(CreateDatabase(path_).ok());
    ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(Connection::Open(path_, options, &connection_).ok());
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove(path_);
  }

  Result Run(const std::string& sql) {
    Result result;
    const Status status = connection_->Execute(sql, &result);
    EXPECT_TRUE(status.ok()) << sql << ": " << status.ToString();
    return result;
  }
  Status Fail(const std::string& sql) {
    Result result;
    return connection_->Execute(sql, &result);
  }

  // The knowledge table with titles chosen for the pattern cases; IDs 1..n.
  void MakeKnowledgeTable() {
    Run(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)"));
    const char8_t* titles[] = {u8"函数的定义与调用", u8"500 apples", u8"5000", u8"50% off",
                               u8"ABC",             u8"abc",        u8"a_c",  u8"",
                               u8"[x]",             u8"it‘s"};
    for (const char8_t* title : titles)
      Run(U8(u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('") + U8(title) + "','c','')");
    Run(U8(u8"INSERT INTO 知识点 (内容) VALUES ('no title')"));  // ID 11: NULL title
  }

  std::set<long> Ids(const std::string& where) {
    Result result = Run(U8(u8"select ID from 知识点 where ") + where);
    std::set<long> ids;
    for (std::size_t row = 0; row < result.row_count(); ++row)
      ids.insert(static_cast<long>(std::get<std::int64_t>(result.value(row, 0))));
    return ids;
  }

  std::string path_;
  std::unique_ptr<Connection> connection_;
};

TEST_F(EngineTest, LikeAndComparisonsOnTheKnowledgeTable) {
  MakeKnowledgeTable();
  const std::string t = U8(u8"标题");
  struct Case {
    std::string where;
    std::set<long> ids;
  } cases[] = {
      {t + " like '%%'", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // the empty keyword: every non-null title
      {t + " like '%50%%'", {2, 3, 4}},                    // "50%" also finds 500 and 5000
      {t + U8(u8" like '%函数%'"), {1}},
      {t + U8(u8" like '函数'"), {}},
      {t + " like 'abc'", {5, 6}},                          // case is ignored
      {t + " like 'a_c'", {5, 6, 7}},
      {t + " like 'a[_]c'", {7}},
      {t + " like '[a-b]%'", {5, 6, 7}},
      {t + " like '[!a-b5]%'", {1, 9, 10}},  // not a, b or 5 first; '' has no first character
      {t + " like '[[]x]'", {9}},
      {t + U8(u8" like '%‘%'"), {10}},
      {t + " like '_'", {}},
      {t + " like ''", {8}},
      {t + " not like '%a%'", {1, 3, 4, 8, 9, 10}},        // NULL is neither like nor not like
      {t + " = 'abc'", {5, 6}},
      {t + " <> 'abc'", {1, 2, 3, 4, 7, 8, 9, 10}},
      {t + " < '5'", {8, 9}},  // '[' sorts before the digits (keys 27.. and 40..)
      {t + " is null", {11}},
      {t + " is not null and ID > 9", {10}},
      {"ID >= 3 and ID <= 4 or ID = 11", {3, 4, 11}},
      {"not (ID <> 2)", {2}},
      {"ID = 2.0", {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(c.where), c.ids) << c.where;
  EXPECT_NE(Fail(U8(u8"select * from 知识点 where 标题 like '[abc'")).message().find("invalid pattern"),
            std::string::npos);
}

TEST_F(EngineTest, SelectOrdersAndProjects) {
  MakeKnowledgeTable();
  Result r = Run(U8(u8"SELECT 标题, ID FROM 知识点 WHERE ID <= 3 ORDER BY ID DESC"));
  ASSERT_EQ(r.columns.size(), 2u);
  EXPECT_EQ(r.columns[0].name, U8(u8"标题"));
  EXPECT_EQ(r.columns[1].type, ColumnType::kLong);
  ASSERT_EQ(r.row_count(), 3u);
  EXPECT_EQ(std::get<std::int64_t>(r.value(0, 1)), 3);
  EXPECT_EQ(std::get<std::string>(r.value(2, 0)), U8(u8"函数的定义与调用"));
  // Texts sort ignoring case, NULL first, '[' before letters; ties by the next key.
  r = Run(U8(u8"select ID from 知识点 where ID >= 5 and ID <= 11 order by 标题, ID desc"));
  std::vector<std::int64_t> ids;
  for (std::size_t row = 0; row < r.row_count(); ++row) ids.push_back(std::get<std::int64_t>(r.value(row, 0)));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{11, 8, 9, 7, 6, 5, 10}));
}

// Rows read in page order that are already sorted, or exactly reversed, are
// taken as they are or turned round; anything else is sorted, and rows with
// equal keys keep their page order in every case.
TEST_F(EngineTest, OrderByKeepsEqualRowsInPageOrder) {
  Run("CREATE TABLE T (id COUNTER PRIMARY KEY, k LONG, j LONG, tag TEXT(5))");
  // k in page order: 3 2 2 1 -- reversed but not strictly (a tie); j: 1 2 2 0.
  for (const char* row : {"(3, 1, 'a')", "(2, 2, 'b')", "(2, 2, 'c')", "(1, 0, 'd')"})
    Run(std::string("INSERT INTO T (k, j, tag) VALUES ") + row);
  const auto tags = [&](const std::string& order) {
    Result r = Run("select tag from T order by " + order);
    std::string out;
    for (std::size_t row = 0; row < r.row_count(); ++row) out += std::get<std::string>(r.value(row, 0));
    return out;
  };
  const struct {
    const char* order;
    const char* tags;
  } cases[] = {
      {"id", "abcd"},         // already in order
      {"id desc", "dcba"},    // strictly reversed
      {"k", "dbca"},          // reversed with a tie: b stays before c
      {"k desc", "abcd"},     // in order with a tie
      {"k, id desc", "dcba"},
      {"j", "dabc"},          // sorted, ties in page order
      {"j desc", "bcad"},
      {"tag desc", "dcba"},
  };
  for (const auto& c : cases) EXPECT_EQ(tags(c.order), c.tags) << c.order;
}

// A caller's encoding for the tests: UTF-8 (at most 3 bytes a unit).
std::size_t EncodeUtf8(const unsigned char* utf16le, std::size_t units, char* out) {
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(utf16le[2 * i] | utf16le[2 * i + 1] << 8);
  const std::string utf8 = Utf8FromUtf16(text);
  std::copy(utf8.begin(), utf8.end(), out);
  return utf8.size();
}

// Rows are put in order in place, one cycle of the order at a time, and
// whole numbers over a narrow span are counted into place: every length of
// cycle, keys shown or not, dense or sparse or negative, and text keys whose
// shown texts the caller's encoder converts, come out as a stable sort puts
// them.
TEST_F(EngineTest, OrderByOfManyRowsMatchesAStableSort) {
  Run("CREATE TABLE T (id COUNTER PRIMARY KEY, k LONG, s LONG, tag TEXT(10))");
  struct Row {
    long k, s;
    std::string tag;
    std::int64_t id;
  };
  std::vector<Row> rows;  // ids from 1 in page order
  for (std::int64_t id = 1; id <= 300; ++id) {
    const long k = (id * 7919L) % 61;                                 // 61 values: ties, a dense span
    const long s = k * 1000003L - 30000000L;                          // k's order, sparse, some negative
    const std::string tag = "t" + std::to_string((id * 37) % 101);  // ties among texts
    rows.push_back({k, s, tag, id});
    Run("INSERT INTO T (k, s, tag) VALUES (" + std::to_string(k) + ", " + std::to_string(s) + ", '" + tag + "')");
  }
  using Before = bool (*)(const Row&, const Row&);
  const struct {
    const char* sql;
    Before before;
  } cases[] = {
      {"select tag, id from T order by k", [](const Row& a, const Row& b) { return a.k < b.k; }},
      {"select tag, id from T order by k desc", [](const Row& a, const Row& b) { return a.k > b.k; }},
      {"select k, tag, id from T order by k desc", [](const Row& a, const Row& b) { return a.k > b.k; }},
      {"select tag, s, id from T order by s", [](const Row& a, const Row& b) { return a.s < b.s; }},
      {"select id, tag from T order by s desc", [](const Row& a, const Row& b) { return a.s > b.s; }},
      {"select tag, id from T order by tag desc", [](const Row& a, const Row& b) { return a.tag > b.tag; }},
      {"select id, tag from T order by tag", [](const Row& a, const Row& b) { return a.tag < b.tag; }},
  };
  for (const auto& c : cases) {
    std::vector<Row> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), c.before);
    for (TextEncoder encoder : {TextEncoder{nullptr}, TextEncoder{&EncodeUtf8}}) {
      SCOPED_TRACE(std::string(c.sql) + (encoder ? ", encoded" : ""));
      Result r;
      QueryOptions options;
      options.encoder = encoder;
      ASSERT_TRUE(connection_->Execute(c.sql, &r, options).ok());
      ASSERT_EQ(r.row_count(), rows.size());
      const int id = r.FindColumn("id"), tag = r.FindColumn("tag");
      for (std::size_t row = 0; row < r.row_count(); ++row) {
        ASSERT_EQ(std::get<std::int64_t>(r.value(row, id)), expected[row].id) << "row " << row;
        ASSERT_EQ(std::get<std::string>(r.value(row, tag)), expected[row].tag) << "row " << row;
      }
    }
  }
}

TEST_F(EngineTest, EveryColumnTypeRoundTrips) {
  Run("CREATE TABLE T (id COUNTER PRIMARY KEY, t TEXT(5), m MEMO, b BIT, y BYTE, s SHORT, l LONG, "
      "d DOUBLE, f SINGLE, c CURRENCY, dt DATETIME, g GUID)");
  Run("INSERT INTO T (t, m, b, y, s, l, d, f, c, dt, g) VALUES ('it''s', 'memo', True, 255, -32768, "
      "2147483647, 0.1, 3.14, 12.3456, #2020-02-29 13:14:15#, '{12345678-1234-5678-9ABC-DEF001234567}')");
  Run("INSERT INTO T (t) VALUES (NULL)");
  Result r = Run("select * from T order by id");
  ASSERT_EQ(r.row_count(), 2u);
  const char* expected[] = {"1", "it's", "memo", "TRUE", "255", "-32768", "2147483647", "0.1", "3.14",
                            "12.3456", "2020-02-29 13:14:15", "{12345678-1234-5678-9ABC-DEF001234567}"};
  for (std::size_t i = 0; i < r.columns.size(); ++i)
    EXPECT_EQ(FormatValue(r.value(0, i), r.columns[i].type), expected[i]) << r.columns[i].name;
  EXPECT_EQ(FormatValue(r.value(1, 3)), "FALSE");  // Yes/No is never NULL
  EXPECT_TRUE(IsNull(r.value(1, 1)));
}

TEST_F(EngineTest, WritesCountTheirRowsAndAutoNumbersGrow) {
  MakeKnowledgeTable();
  EXPECT_EQ(Run(U8(u8"update 知识点 set 资料链接='x' where ID > 8")).rows_affected, 3);
  EXPECT_EQ(Run(U8(u8"update 知识点 set 资料链接='x' where ID = 99")).rows_affected, 0);
  EXPECT_EQ(Run(U8(u8"delete from 知识点 where ID >= 10")).rows_affected, 2);
  EXPECT_EQ(Run(U8(u8"delete from 知识点 where ID = 10")).rows_affected, 0);
  Run(U8(u8"INSERT INTO 知识点 (标题) VALUES ('new')"));
  Result r = Run(U8(u8"select ID, 资料链接 from 知识点 where 标题 = 'new'"));
  ASSERT_EQ(r.row_count(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(r.value(0, 0)), 12);  // a deleted number is not reused
  r = Run(U8(u8"select 资料链接 from 知识点 where ID = 9"));
  EXPECT_EQ(std::get<std::string>(r.value(0, 0)), "x");
  Run(U8(u8"delete from 知识点"));
  EXPECT_TRUE(Run(U8(u8"select * from 知识点")).row_count() == 0);
}

TEST_F(EngineTest, FailedStatementsLeaveTheFileAsItWas) {
  Run(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 TEXT(4), 内容 MEMO, 资料链接 MEMO)"));
  Run(U8(u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('a','b','c')"));
  const std::string before = ReadFile(path_);
  struct Case {
    std::string sql;
    const char* message_part;
  } cases[] = {
      {U8(u8"INSERT INTO 知识点 (标题) VALUES ('toolong')"), "too long"},
      {U8(u8"INSERT INTO 知识点 (没有) VALUES ('x')"), "no column"},
      {U8(u8"INSERT INTO 知识点 (ID, 标题) VALUES (1, 'dup')"), ""},
      {U8(u8"INSERT INTO 知识点 (标题) VALUES ('x'); delete from 知识点"), "syntax error"},
      {U8(u8"delete from 知识点 where ID=1 junk"), "syntax error"},
      {U8(u8"delete from 知识点 where ID="), "syntax error"},
      {U8(u8"update 知识点 set ID = 5"), "not updateable"},
      {U8(u8"update 知识点 set 标题 = 'x' where 内容 = 5"), "mismatch"},
      {U8(u8"update 知识点 set 标题='it's' where ID=1"), "syntax error"},  // an apostrophe in a title
      {U8(u8"CREATE TABLE 知识点 (a LONG)"), "already exists"},
      {"CREATE TABLE x (a LONG, A TEXT)", "twice"},
      {"CREATE TABLE x (a LONG, PRIMARY KEY (b))", "primary key"},
      {"select * from nowhere", ""},
  };
  for (const Case& c : cases) {
    const Status status = Fail(c.sql);
    EXPECT_FALSE(status.ok()) << c.sql;
    EXPECT_NE(status.message().find(c.message_part), std::string::npos) << c.sql << ": " << status.message();
  }
  EXPECT_EQ(ReadFile(path_), before);
  Result r = Run(U8(u8"select * from 知识点"));
  EXPECT_EQ(r.row_count(), 1u);
}

// Jet converts a SET value when it writes it into a row: a value the
// column cannot hold fails an update that meets a row, not one that meets
// none.
TEST_F(EngineTest, AValueTheColumnCannotHoldFailsOnlyTheUpdateThatMeetsARow) {
  Run(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 TEXT(4), 分数 LONG)"));
  Run(U8(u8"INSERT INTO 知识点 (标题) VALUES ('a')"));
  EXPECT_EQ(Run(U8(u8"update 知识点 set 标题 = 'toolong' where ID = 99")).rows_affected, 0);
  EXPECT_EQ(Run(U8(u8"update 知识点 set 分数 = 'abc' where ID = 99")).rows_affected, 0);
  const std::string before = ReadFile(path_);
  EXPECT_NE(Fail(U8(u8"update 知识点 set 标题 = 'toolong' where ID = 1")).message().find("too long"), std::string::npos);
  EXPECT_FALSE(Fail(U8(u8"update 知识点 set 分数 = 'abc'")).ok());
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(EngineTest, ReadOnlyConnectionRefusesWrites) {
  Run("CREATE TABLE T (a LONG)");
  connection_.reset();
  ConnectionOptions options;
  options.read_only = true;
  ASSERT_TRUE(Connection::Open(path_, options, &connection_).ok());
  EXPECT_TRUE(Run("select * from T").is_query);
  EXPECT_FALSE(Fail("INSERT INTO T (a) VALUES (1)").ok());
}

// `ID = n` is answered by the primary key's index; the same rows must come
// back as from a scan (`ID >= n AND ID <= n` is not looked up), across leaf
// splits, deleted rows and rows moved by a growing update.
TEST_F(EngineTest, KeyEqualityThroughTheIndexAgreesWithAScan) {
  Run(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)"));
  const int rows = 1500;  // several index leaves
  for (int i = 1; i <= rows; ++i)
    Run(U8(u8"INSERT INTO 知识点 (标题,内容) VALUES ('t") + std::to_string(i) + "','c')");
  for (int id : {2, 400, 401, 1500}) {
    EXPECT_EQ(Run(U8(u8"DELETE FROM 知识点 WHERE ID = ") + std::to_string(id)).rows_affected, 1) << id;
  }
  const std::string t = U8(u8"标题");
  const std::string big(3000, 'x');  // no longer fits beside its neighbours: the row moves
  for (int id : {3, 700}) {
    EXPECT_EQ(Run(U8(u8"UPDATE 知识点 SET 资料链接 = '") + big + "', " + t + " = 'moved' WHERE ID = " + std::to_string(id))
                  .rows_affected,
              1);
  }
  for (int id : {1, 2, 3, 399, 400, 401, 402, 700, 1499, 1500, 1501, 0, -1}) {
    const std::string n = std::to_string(id);
    EXPECT_EQ(Ids("ID = " + n), Ids("ID >= " + n + " and ID <= " + n)) << id;
    EXPECT_EQ(Ids(n + " = ID"), Ids("ID = " + n)) << id;
    EXPECT_EQ(Ids("ID = " + n + " and " + t + " = 'moved'"), Ids("ID >= " + n + " and ID <= " + n + " and " + t + " = 'moved'"))
        << id;
  }
  EXPECT_EQ(Ids("ID = 3"), std::set<long>{3});
  EXPECT_EQ(Ids("ID = 99999999999"), std::set<long>{});
  EXPECT_EQ(Ids("ID = 5 or ID = 6"), (std::set<long>{5, 6}));  // OR: scanned
  Result r = Run(U8(u8"SELECT 资料链接 FROM 知识点 WHERE ID = 700"));
  ASSERT_EQ(r.row_count(), 1u);
  EXPECT_EQ(std::get<std::string>(r.value(0, 0)), big);
  // Statements on keys that are gone change nothing and say so.
  EXPECT_EQ(Run(U8(u8"DELETE FROM 知识点 WHERE ID = 400")).rows_affected, 0);
  EXPECT_EQ(Run(U8(u8"UPDATE 知识点 SET 标题 = 'x' WHERE ID = 1501")).rows_affected, 0);
  EXPECT_EQ(Run(U8(u8"DELETE FROM 知识点 WHERE ID = 3 AND 标题 = 'not this'")).rows_affected, 0);
  EXPECT_EQ(Run(U8(u8"DELETE FROM 知识点 WHERE ID = 3")).rows_affected, 1);
  EXPECT_EQ(Run(U8(u8"select ID from 知识点")).row_count(), std::size_t(rows - 5));
}


// ---- Long values left in the file ------------------------------------------

// Memo texts of every storage: NULL, empty and short ones inside the row,
// one on a long-value page of its own, one chained over several pages.
// Queries beyond the simple form over a small table of scores.
class QueryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Run("CREATE TABLE S (id COUNTER PRIMARY KEY, who TEXT(10), pts LONG, small SHORT, fee CURRENCY, r DOUBLE)");
    for (const char* row : {"('ann', 10, 1, 1.5, 0.5)", "('Bob', 20, 2, 2, NULL)", "('ANN', NULL, 3, NULL, 1.5)",
                            "('cy', 20, NULL, 4.25, 2)", "(NULL, 5, 5, 0, NULL)"})
      Run(std::string("INSERT INTO S (who, pts, small, fee, r) VALUES ") + row);
  }
  // Each row as "a,b,c;", NULL as NULL.
  std::string Rows(const std::string& sql) {
    Result r = Run(sql);
    return RowsText(r);
  }
};

TEST_F(QueryTest, AggregatesHaveJetsTypesAndSkipNulls) {
  Result r = Run("select count(*), count(pts), sum(pts), sum(small), avg(pts), min(who), max(who), sum(fee), "
                 "avg(fee), sum(r), max(fee) from S");
  const ColumnType types[] = {ColumnType::kLong, ColumnType::kLong, ColumnType::kLong, ColumnType::kLong,
                              ColumnType::kDouble, ColumnType::kText, ColumnType::kText, ColumnType::kCurrency,
                              ColumnType::kDouble, ColumnType::kDouble, ColumnType::kCurrency};
  ASSERT_EQ(r.columns.size(), std::size(types));
  for (std::size_t i = 0; i < std::size(types); ++i) {
    EXPECT_EQ(r.columns[i].type, types[i]) << i;
    EXPECT_EQ(r.columns[i].name, "Expr" + std::to_string(1000 + i));
  }
  // Texts compare without regard to case: 'ann' and 'ANN' are the least.
  EXPECT_EQ(Rows("select count(*), count(pts), sum(pts), sum(small), avg(pts), max(who), sum(fee), avg(fee), "
                 "sum(r), max(fee) from S"),
            "5,4,55,11,13.75,cy,7.75,1.9375,4,4.25;");
  EXPECT_EQ(Rows("select count(*), count(pts), sum(pts), avg(pts), min(who) from S where id > 99"), "0,0,NULL,NULL,NULL;");
  EXPECT_EQ(Rows("select sum(pts * 100000000) from S"), "5.5e+09;");
  // Of the sample (NULL below two values) and of the population: pts 10, 20, 20, 5.
  EXPECT_EQ(Rows("select var(pts), varp(pts), stdevp(pts), stdev(pts) = 7.5 from S"),
            "56.25,42.1875,6.49519052838329,TRUE;");
  EXPECT_EQ(Rows("select stdev(pts), varp(pts), var(pts) from S where id = 1"), "NULL,0,NULL;");  // past the Long range: a Double
}

TEST_F(QueryTest, GroupsHavingDistinctAndOrder) {
  // Groups by text ignore case; NULL is a group of its own, first.
  EXPECT_EQ(Rows("select who, count(*) as n, sum(pts) from S group by who"), "NULL,1,5;ann,2,10;Bob,1,20;cy,1,20;");
  EXPECT_EQ(Rows("select who, count(*) as n from S group by who having count(*) > 1 or sum(pts) > 15 order by n desc, who"),
            "ann,2;Bob,1;cy,1;");
  EXPECT_EQ(Rows("select pts \\ 10 as tens, count(*) from S where pts is not null group by pts \\ 10 order by tens"),
            "0,1;1,1;2,2;");
  EXPECT_EQ(Rows("select distinct pts from S"), "NULL;5;10;20;");
  EXPECT_EQ(Rows("select distinct ucase(who) as u from S where who is not null order by u desc"), "CY;BOB;ANN;");
  EXPECT_EQ(Rows("select id, pts * 2 as double_pts from S where pts between 25 and 5 order by pts * 2 desc, id"),
            "2,40;4,40;1,20;5,10;");
  EXPECT_EQ(Rows("select who & '!' from S where id in (1, 5) order by id"), "ann!;!;");
}

TEST_F(QueryTest, TopKeepsTheRowsTiedWithTheLast) {
  EXPECT_EQ(Rows("select top 1 id from S order by pts desc"), "2;4;");  // 20 and 20
  EXPECT_EQ(Rows("select top 2 id from S order by pts desc, id"), "2;4;");
  EXPECT_EQ(Rows("select top 3 id from S"), "1;2;3;");
  EXPECT_EQ(Rows("select top 40 percent id from S order by id desc"), "5;4;");
  EXPECT_EQ(Rows("select top 0 id from S order by id"), "");
}

TEST_F(QueryTest, JoinsOfTwoAndThreeTables) {
  Run("CREATE TABLE T (sid LONG, label TEXT(10))");
  for (const char* row : {"(1, 'x')", "(1, 'y')", "(4, 'z')", "(9, 'orphan')", "(NULL, 'none')"})
    Run(std::string("INSERT INTO T (sid, label) VALUES ") + row);
  EXPECT_EQ(Rows("select S.id, label from S inner join T on S.id = T.sid order by label"), "1,x;1,y;4,z;");
  EXPECT_EQ(Rows("select s.id, t.label from S s left join T t on s.id = t.sid order by s.id, t.label"),
            "1,x;1,y;2,NULL;3,NULL;4,z;5,NULL;");
  EXPECT_EQ(Rows("select [s].[id], [t].label from S as s right join T as t on s.id = t.sid order by t.label"),
            "NULL,none;NULL,orphan;1,x;1,y;4,z;");
  EXPECT_EQ(Rows("select a.id, b.id from (S a inner join T on a.id = T.sid) inner join S b on b.pts = a.pts "
                 "where T.label = 'z' order by b.id"),
            "4,2;4,4;");
  EXPECT_EQ(Rows("select count(*) from S, T"), "25;");
  EXPECT_EQ(Rows("select S.id, label from S, T where T.sid = S.id and label <> 'y' order by 2 desc"), "4,z;1,x;");
  EXPECT_EQ(Rows("select who, count(label) from S left join T on S.id = T.sid and label <> 'y' group by who "
                 "order by who"),
            "NULL,0;ann,1;Bob,0;cy,1;");
}

TEST_F(QueryTest, ErrorsNameWhatAndWhere) {
  Run("CREATE TABLE T (id LONG, label TEXT(10))");
  const struct {
    const char* sql;
    const char* message_part;
  } cases[] = {
      {"select who, count(*) from S", "does not include 'S.who' as part of an aggregate function"},
      {"select pts from S group by who", "does not include 'S.pts'"},
      {"select * from S group by who", "cannot group on fields selected with '*'"},
      {"select id from S inner join T on S.id = T.id", "could refer to more than one table"},
      {"select S.nope from S", "no column 'nope' in table 'S' at position 8"},
      {"select x.id from S", "no table or alias 'x'"},
      {"select id from S where count(*) > 1", "cannot have aggregate function count here at position 24"},
      {"select sum(who) from S", "data type mismatch"},
      {"select 1 / (pts - 10) from S", "division by zero at position 10"},
      {"select id from S s inner join S s on s.id = s.id", "named twice in the FROM clause"},
      {"select top x id from S", "syntax error at position 12"},
      {"select id from S left join T", "expected ON"},
      {"select id from S join T on S.id = T.id", "expected INNER, LEFT or RIGHT before JOIN"},
      {"select Len(who, 2) from S", "wrong number of arguments used with function 'Len' at position 8"},
  };
  for (const auto& c : cases) {
    const Status status = Fail(c.sql);
    EXPECT_FALSE(status.ok()) << c.sql;
    EXPECT_NE(status.message().find(c.message_part), std::string::npos) << c.sql << ": " << status.message();
  }
}

TEST_F(QueryTest, TextsComeInTheCallersEncoding) {
  Result r;
  QueryOptions options;
  options.encoder = [](const unsigned char* utf16le, std::size_t units, char* out) -> std::size_t {
    for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char>(utf16le[2 * i] == 'a' ? 'A' : utf16le[2 * i]);
    return units;
  };
  ASSERT_TRUE(connection_->Execute("select distinct who & '' as w from S where who is not null order by w", &r, options).ok());
  std::vector<std::string> shown;
  for (std::size_t row = 0; row < r.row_count(); ++row) shown.push_back(std::string(r.cell(row, 0).encoded_view()));
  EXPECT_EQ(shown, (std::vector<std::string>{"Ann", "Bob", "cy"}));
}

TEST_F(QueryTest, InsertAndUpdateComputeTheirValues) {
  Run("INSERT INTO S (who, pts, small, fee, r) VALUES ('d' & 'an', 2 * 3, Len('four'), 10 / 4, Null)");
  EXPECT_EQ(Rows("select who, pts, small, fee, r from S where id = 6"), "dan,6,4,2.5,NULL;");
  // Every expression sees the row as it was: the two columns swap.
  Run("UPDATE S SET pts = small, small = pts WHERE id = 1");
  EXPECT_EQ(Rows("select pts, small from S where id = 1"), "1,10;");
  Run("UPDATE S SET who = UCase(who) & '-' & id, r = Nz(r, 0) + 1 WHERE who is not null");
  EXPECT_EQ(Rows("select who, r from S order by id"), "ANN-1,1.5;BOB-2,1;ANN-3,2.5;CY-4,3;NULL,NULL;DAN-6,1;");
  // A value its column cannot hold fails the statement before any row changes.
  EXPECT_NE(Fail("UPDATE S SET small = pts * 10000").message().find("overflow"), std::string::npos);
  EXPECT_EQ(Rows("select small from S order by id"), "10;2;3;NULL;5;4;");
  EXPECT_NE(Fail("INSERT INTO S (who) VALUES (who)").message().find("cannot name a column"), std::string::npos);
  // INSERT ... SELECT: the query is read to its end first; its own table too.
  Result r = Run("INSERT INTO S (who, pts) SELECT who & '+', pts * 2 FROM S WHERE pts is not null");
  EXPECT_EQ(r.rows_affected, 5);
  EXPECT_EQ(Rows("select count(*), sum(pts) from S where who like '%+'"), "5,104;");  // 2 * (1+20+20+5+6)
  EXPECT_NE(Fail("INSERT INTO S (who) SELECT who, pts FROM S").message().find("destination fields"), std::string::npos);
  EXPECT_NE(Fail("UPDATE S SET pts = 1 / (pts - pts)").message().find("division by zero at position 22"),
            std::string::npos);
}

class LeftLongValuesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Run("CREATE TABLE T (id COUNTER PRIMARY KEY, title TEXT(50), note MEMO, link MEMO)");
    const std::string chinese = Repeat(U8(u8"知识点的内容，"), 200);  // 1,400 characters, one page
    const std::string values[] = {"NULL", "''", "'short'", "'" + chinese + "'", "'" + Repeat("chain ", 3000) + "'"};
    for (const std::string& note : values) Run("INSERT INTO T (title, note, link) VALUES ('t', " + note + ", " + note + ")");
    // Both ways a long value lives outside its row are there.
    std::set<std::uint64_t> kinds;
    for (const Cell& c : RunLeaving("select note from T").cells)
      if (c.kind == Cell::Kind::kLongValue) kinds.insert(c.long_value_kind());
    EXPECT_EQ(kinds, (std::set<std::uint64_t>{0x00, 0x40}));
  }
  static std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  }
  Result RunLeaving(const std::string& sql, TextEncoder encoder = nullptr) {
    Result result;
    QueryOptions options;
    options.leave_long_values = true;
    options.encoder = encoder;
    const Status status = connection_->Execute(sql, &result, options);
    EXPECT_TRUE(status.ok()) << sql << ": " << status.ToString();
    return result;
  }
  static std::size_t CountLeft(const Result& r) {
    std::size_t n = 0;
    for (const Cell& c : r.cells) n += c.kind == Cell::Kind::kLongValue;
    return n;
  }
  static Value Fetched(const Result& r, std::size_t row, std::size_t column) {
    CellArena arena;
    Cell cell;
    const Status status = r.Fetch(row, column, &arena, &cell);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return status.ok() ? ToValue(cell) : Value{};
  }
  // Another connection to the same file, as another process would have.
  std::unique_ptr<Connection> Other() {
    std::unique_ptr<Connection> other;
    ConnectionOptions options;
    options.sync = false;
    EXPECT_TRUE(Connection::Open(path_, options, &other).ok());
    return other;
  }
};

TEST_F(LeftLongValuesTest, FetchGivesWhatTheQueryWouldHaveRead) {
  for (const char* sql : {"select * from T order by id desc", "select link, id, note from T",
                          "select * from T where id > 2", "select note, note from T order by id"}) {
    SCOPED_TRACE(sql);
    const Result plain = Run(sql);
    const Result left = RunLeaving(sql);
    ASSERT_EQ(left.row_count(), plain.row_count());
    EXPECT_GT(CountLeft(left), 0u);  // the long ones stayed in the file
    for (std::size_t row = 0; row < plain.row_count(); ++row)
      for (std::size_t column = 0; column < plain.columns.size(); ++column)
        EXPECT_EQ(Fetched(left, row, column), plain.value(row, column)) << row << "," << column;
  }
}


// Fetched memos come in the caller's encoding, whether stored as UTF-16 or
// compressed, on one page or chained.
TEST_F(LeftLongValuesTest, FetchEncodesTextsForTheCaller) {
  const char* sql = "select note, title, id from T order by id";
  const Result plain = Run(sql);
  const Result left = RunLeaving(sql, &EncodeUtf8);
  ASSERT_EQ(left.row_count(), plain.row_count());
  EXPECT_GT(CountLeft(left), 0u);
  for (std::size_t row = 0; row < plain.row_count(); ++row) {
    for (std::size_t column = 0; column < 2; ++column) {
      CellArena arena;
      Cell cell;
      ASSERT_TRUE(left.Fetch(row, column, &arena, &cell).ok());
      EXPECT_EQ(cell.kind, plain.cell(row, column).is_null() ? Cell::Kind::kNull : Cell::Kind::kEncodedText)
          << row << "," << column;
      EXPECT_EQ(ToValue(cell), plain.value(row, column)) << row << "," << column;
    }
  }
}

// A listing walks its result in order, and its memos are read ahead in
// batches and converted on another thread: each row still gets its own
// text, on every storage, across the batches' ends, and a fetch out of
// order, or a walk begun anywhere, agrees with it.
class WalkTest : public LeftLongValuesTest {
 protected:
  void SetUp() override {
    LeftLongValuesTest::SetUp();
    const std::string chinese = Repeat(U8(u8"批量读取的内容，"), 100);
    for (int i = 0; i < 700; ++i) {
      const std::string n = std::to_string(i);
      // Now and then a chain of pages: compressed, or not.
      const std::string longer = i % 60 == 5 ? Repeat("chain ", 1500) : i % 60 == 35 ? Repeat(chinese, 4) : chinese;
      const std::string notes[] = {"NULL", "'" + n + "'", "'" + n + chinese + "'",
                                   "'" + n + Repeat(" plain ascii", 60) + "'", "''", "'" + n + longer + "'"};
      Run("INSERT INTO T (title, note, link) VALUES ('" + n + "', " + notes[i % 6] + ", NULL)");
    }
  }
  // The texts of column 1 fetched in `order`, as UTF-8.
  static std::vector<Value> FetchInOrder(const Result& r, const std::vector<std::size_t>& order) {
    std::vector<Value> values(r.row_count());
    CellArena arena;
    for (std::size_t row : order) {
      Cell cell;
      const Status status = r.Fetch(row, 1, &arena, &cell);
      EXPECT_TRUE(status.ok()) << row << ": " << status.ToString();
      values[row] = ToValue(cell);
    }
    return values;
  }
};

TEST_F(WalkTest, EachRowGetsItsOwnText) {
  const char* sql = "select id, note from T order by id desc";
  const Result plain = Run(sql);
  const Result left = RunLeaving(sql, &EncodeUtf8);
  const std::size_t rows = plain.row_count();
  ASSERT_EQ(rows, 705u);
  EXPECT_GT(CountLeft(left), 300u);
  std::vector<Value> expected(rows);
  for (std::size_t row = 0; row < rows; ++row) expected[row] = plain.value(row, 1);

  std::vector<std::size_t> forward(rows), backward(rows), from_middle, twice;
  for (std::size_t row = 0; row < rows; ++row) forward[row] = backward[rows - 1 - row] = row;
  for (std::size_t row = 0; row < rows; ++row) from_middle.push_back((row + 333) % rows);
  twice = forward;
  twice.insert(twice.end(), forward.begin(), forward.end());
  for (const auto& [name, order] : {std::pair{"forward", forward}, std::pair{"backward", backward},
                                    std::pair{"from the middle, round", from_middle}, std::pair{"twice", twice}}) {
    SCOPED_TRACE(name);
    const Result walked = RunLeaving(sql, &EncodeUtf8);
    const std::vector<Value> got = FetchInOrder(walked, order);
    for (std::size_t row = 0; row < rows; ++row) ASSERT_EQ(got[row], expected[row]) << "row " << row;
  }
}

// Texts are converted where they lie in their pages: a batch keeps those
// pages, even when the cache holds far fewer and hands their buffers out
// again meanwhile.
TEST_F(WalkTest, TextsKeepTheirPagesWhileTheCacheMovesOn) {
  const char* sql = "select id, note from T order by id desc";
  const Result plain = Run(sql);
  ConnectionOptions options;
  options.sync = false;
  options.cache_pages = 8;
  std::unique_ptr<Connection> small;
  ASSERT_TRUE(Connection::Open(path_, options, &small).ok());
  Result left;
  QueryOptions query;
  query.leave_long_values = true;
  query.encoder = &EncodeUtf8;
  ASSERT_TRUE(small->Execute(sql, &left, query).ok());
  std::vector<std::size_t> forward(left.row_count());
  for (std::size_t row = 0; row < forward.size(); ++row) forward[row] = row;
  const std::vector<Value> got = FetchInOrder(left, forward);
  for (std::size_t row = 0; row < forward.size(); ++row) ASSERT_EQ(got[row], plain.value(row, 1)) << "row " << row;
}

// Texts converted ahead are still the file's as the query saw it: once the
// file has changed, every fetch says so, read ahead or not.
TEST_F(WalkTest, TextsReadAheadAreRefusedOnceTheFileChanged) {
  Result left = RunLeaving("select id, note from T order by id", &EncodeUtf8);
  left.ReleaseFile();
  std::vector<std::size_t> first_rows;
  for (std::size_t row = 0; row < 300; ++row) first_rows.push_back(row);
  FetchInOrder(left, first_rows);  // rows up to the next batch's end are read ahead by now
  std::unique_ptr<Connection> other = Other();
  Result ignored;
  ASSERT_TRUE(other->Execute("UPDATE T SET note = 'new' WHERE id = 400", &ignored).ok());
  for (std::size_t row : {std::size_t{302}, std::size_t{304}, std::size_t{500}}) {
    ASSERT_EQ(left.cell(row, 1).kind, Cell::Kind::kLongValue) << row;
    CellArena arena;
    Cell cell;
    EXPECT_EQ(left.Fetch(row, 1, &arena, &cell).code(), Status::Code::kBusy) << row;
  }
}

TEST_F(LeftLongValuesTest, ValuesTheClauseOrOrderNeedsAreRead) {
  for (const char* sql : {"select note from T where note like '%chain%'", "select note from T order by note"}) {
    SCOPED_TRACE(sql);
    const Result left = RunLeaving(sql);
    ASSERT_GT(left.row_count(), 0u);
    EXPECT_EQ(CountLeft(left), 0u);
    EXPECT_EQ(left.left, nullptr);  // and the file is not kept locked
  }
  EXPECT_EQ(CountLeft(RunLeaving("select id, title from T")), 0u);
}

TEST_F(LeftLongValuesTest, AChangedFileIsNeverReadAsTheOldOne) {
  const Value chain = Run("select note from T where id = 5").value(0, 0);
  struct Case {
    const char* name;
    bool release_first;  // let go of the file before the change
    bool same_connection;
  };
  for (const Case& c : {Case{"another connection", true, false}, Case{"this connection", false, true},
                        Case{"this connection, after the walk", true, true}}) {
    SCOPED_TRACE(c.name);
    Result left = RunLeaving("select id, note from T order by id");
    ASSERT_EQ(left.cell(4, 1).kind, Cell::Kind::kLongValue);
    if (c.release_first) left.ReleaseFile();
    EXPECT_EQ(Fetched(left, 4, 1), chain);  // unchanged: read again as often as asked
    std::unique_ptr<Connection> other = c.same_connection ? nullptr : Other();
    Result ignored;
    ASSERT_TRUE((c.same_connection ? *connection_ : *other).Execute("UPDATE T SET note = 'new' WHERE id = 5", &ignored).ok());
    CellArena arena;
    Cell cell;
    EXPECT_EQ(left.Fetch(4, 1, &arena, &cell).code(), Status::Code::kBusy);
    EXPECT_EQ(Fetched(left, 4, 0), Value{std::int64_t{5}});  // values held in the result still read
    Run("UPDATE T SET note = '" + std::get<std::string>(chain) + "' WHERE id = 5");
  }
}

TEST_F(LeftLongValuesTest, AClosedConnectionEndsTheFetches) {
  Result left = RunLeaving("select note from T order by id");
  connection_.reset();
  CellArena arena;
  Cell cell;
  EXPECT_EQ(left.Fetch(4, 0, &arena, &cell).code(), Status::Code::kInvalidArgument);
  left.ReleaseFile();  // nothing left to let go of, and no crash
}

#ifndef _WIN32
using jet::testing::FileIsLocked;

TEST_F(LeftLongValuesTest, TheFileStaysLockedUntilTheResultLetsGo) {
  EXPECT_FALSE(FileIsLocked(path_));
  {
    Result left = RunLeaving("select * from T");
    EXPECT_TRUE(FileIsLocked(path_));
    Run("select * from T where id = 1");  // other statements come and go
    EXPECT_TRUE(FileIsLocked(path_));
    left.ReleaseFile();
    EXPECT_FALSE(FileIsLocked(path_));
    EXPECT_FALSE(IsNull(Fetched(left, 4, 2)));  // a fetch locks only while it reads
    EXPECT_FALSE(FileIsLocked(path_));
  }
  for (auto let_go : {+[](Result& r) { r.Clear(); }, +[](Result& r) { Result gone = std::move(r); }}) {
    Result left = RunLeaving("select * from T");
    ASSERT_TRUE(FileIsLocked(path_));
    let_go(left);
    EXPECT_FALSE(FileIsLocked(path_));
  }
  Result left = RunLeaving("select * from T");
  ASSERT_TRUE(connection_->Execute("select * from T", &left).ok());  // the next statement on it lets go
  EXPECT_FALSE(FileIsLocked(path_));
}
#endif

// ---- texts in the sort order of the file ----------------------------------

// The text of each row of a one-column result, as UTF-16.
std::vector<std::u16string> TextColumn(const Result& result) {
  std::vector<std::u16string> texts;
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    const Value v = result.value(row, 0);
    texts.push_back(IsNull(v) ? u"" : Utf16FromUtf8(std::get<std::string>(v)));
  }
  return texts;
}

// Results of ORDER BY on a text column, checked against the oracle's keys
// in one run of it.
class KeyOrderCheck {
 public:
  void Add(const std::string& sql, std::vector<std::u16string> texts, bool ascending) {
    results_.push_back({sql, std::move(texts), ascending});
  }
  // Each result in the order of its texts' keys (NULLs, read as "", before
  // every text); a failure names the first pair out of it.
  void Verify() const {
    std::vector<std::u16string> all;
    for (const auto& r : results_) all.insert(all.end(), r.texts.begin(), r.texts.end());
    const std::vector<std::string> keys = testing::OracleSortKeys(all);
    ASSERT_EQ(keys.size(), all.size()) << "the oracle gave no keys";
    std::size_t at = 0;
    for (const auto& r : results_) {
      for (std::size_t i = at + 1; i < at + r.texts.size(); ++i) {
        const bool in_order = r.ascending ? keys[i - 1] <= keys[i] : keys[i - 1] >= keys[i];
        EXPECT_TRUE(in_order) << r.sql << ": rows " << i - 1 - at << " and " << i - at << ": '"
                              << Utf8FromUtf16(all[i - 1]) << "' (" << keys[i - 1] << ") before '"
                              << Utf8FromUtf16(all[i]) << "' (" << keys[i] << ")";
      }
      at += r.texts.size();
    }
  }

 private:
  struct Ordered {
    std::string sql;
    std::vector<std::u16string> texts;
    bool ascending;
  };
  std::vector<Ordered> results_;
};

TEST(TextOrderTest, OrderByOnTextColumnsOfTheSamplesFollowsTheKeys) {
  JET_SAMPLES_OR_SKIP(samples);
  JET_ORACLES_OR_SKIP(oracles);
  const struct {
    const char* sample;
    const char* table;
    const char* column;
  } columns[] = {
      {"access2000/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", "row"},
      {"access2000/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", "data1"},
      {"access2000/overflowTestV2000.mdb", "Table1", "data3"},
      {"access2000/indexTestV2000.mdb", "Table1", "data"},
      {"access2000/compIndexTestV2000.mdb", "Table1", "DC_AGENTE"},
  };
  KeyOrderCheck check;
  for (const auto& c : columns) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.table + "." + c.column);
    const std::string copy = testing::CopyToTemp(samples + "/" + c.sample, "order.mdb");
    std::unique_ptr<Connection> connection;
    ASSERT_TRUE(Connection::Open(copy, ConnectionOptions{}, &connection).ok());
    for (const char* direction : {"", " desc"}) {
      Result result;
      const std::string sql = std::string("select ") + c.column + " from " + c.table + " order by " + c.column + direction;
      ASSERT_TRUE(connection->Execute(sql, &result).ok()) << sql;
      ASSERT_GT(result.row_count(), 1u);
      check.Add(c.sample + (" " + sql), TextColumn(result), *direction == 0);
    }
    connection.reset();
    std::filesystem::remove(copy);
  }
  check.Verify();
}

// Texts the samples do not hold, written into a copy of one of them: case,
// width, accents, Chinese, kana, punctuation, surrogate pairs.
TEST(TextOrderTest, OrderByOfMixedTextsInASampleFollowsTheKeys) {
  JET_SAMPLES_OR_SKIP(samples);
  JET_ORACLES_OR_SKIP(oracles);
  const std::string copy = testing::CopyToTemp(samples + "/access2000/testV2000.mdb", "mixed.mdb");
  std::unique_ptr<Connection> connection;
  ASSERT_TRUE(Connection::Open(copy, ConnectionOptions{}, &connection).ok());
  const char8_t* texts[] = {u8"Zeta",  u8"alpha", u8"Alpha", u8"ＡＬＰＨＡ", u8"café", u8"cafe",  u8"CAFÉ",
                            u8"co-op", u8"coop",  u8"it's",  u8"its",       u8"知识点", u8"知识", u8"函数",
                            u8"一",    u8"丁",    u8"カナ",  u8"かな",      u8"ｶﾅ",    u8"10",   u8"9",
                            u8"２",    u8"[x]",   u8"😀",    u8"x😁",       u8"X😀",   u8"",     u8"a㐀b",
                            u8"ab",    u8"abc ",  u8"ABC"};
  int key = 0;  // column1 is the table's primary key: each row its own
  for (const char8_t* text : texts) {
    Result done;
    std::string quoted;
    for (char c : U8(text)) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string sql = "insert into Table2 (column1, column2) values ('k" + std::to_string(++key) + "', '" +
                            quoted + "')";
    ASSERT_TRUE(connection->Execute(sql, &done).ok()) << sql;
  }
  KeyOrderCheck check;
  for (const char* direction : {"", " desc"}) {
    Result result;
    const std::string sql = std::string("select column2 from Table2 order by column2") + direction;
    ASSERT_TRUE(connection->Execute(sql, &result).ok());
    ASSERT_EQ(result.row_count(), std::size(texts));
    check.Add(sql, TextColumn(result), *direction == 0);
  }
  check.Verify();
  // DISTINCT and GROUP BY keep one row per key.
  std::vector<std::u16string> all;
  for (const char8_t* text : texts) all.push_back(Utf16FromUtf8(U8(text)));
  const std::vector<std::string> keys = testing::OracleSortKeys(all);
  ASSERT_EQ(keys.size(), all.size());
  const std::size_t distinct_keys = std::set<std::string>(keys.begin(), keys.end()).size();
  ASSERT_LT(distinct_keys, all.size());
  for (const char* sql : {"select distinct column2 from Table2", "select column2, count(*) from Table2 group by column2"}) {
    Result result;
    ASSERT_TRUE(connection->Execute(sql, &result).ok()) << sql;
    EXPECT_EQ(result.row_count(), distinct_keys) << sql;
  }
  // Equal keys are equal texts; others are not.
  const struct {
    const char8_t* where;
    std::size_t rows;
  } counts[] = {{u8"column2 = 'alpha'", 3}, {u8"column2 = 'cafe'", 1}, {u8"column2 = 'café'", 2},
                {u8"column2 = 'AB'", 2},    {u8"column2 = 'abc'", 2}, {u8"column2 in ('ITS', 'coop')", 2},
                {u8"column2 between 'a' and 'b'", 7}};
  for (const auto& c : counts) {
    Result result;
    const std::string sql = U8(u8"select column2 from Table2 where ") + U8(c.where);
    ASSERT_TRUE(connection->Execute(sql, &result).ok()) << sql;
    EXPECT_EQ(result.row_count(), c.rows) << sql;
  }
  connection.reset();
  std::filesystem::remove(copy);
}

// A database whose header names another sort order: its text comparisons
// are refused with the sort order named; other statements still run.
TEST_F(EngineTest, ADatabaseInAnotherSortOrderRefusesTextComparisons) {
  MakeKnowledgeTable();
  connection_.reset();
  {
    // The header is masked with a stream cipher: flipping bits of the
    // stored bytes flips the same bits of 0x0409 at 0x6E.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[2];
    file.seekg(0x6E);
    file.read(bytes, 2);
    bytes[0] = static_cast<char>(bytes[0] ^ (0x09 ^ 0x04));
    bytes[1] = static_cast<char>(bytes[1] ^ (0x04 ^ 0x08));
    file.seekp(0x6E);
    file.write(bytes, 2);
  }
  ConnectionOptions options;
  options.sync = false;
  ASSERT_TRUE(Connection::Open(path_, options, &connection_).ok());
  const std::string t = U8(u8"标题");
  for (const std::string& sql :
       {U8(u8"select * from 知识点 where ") + t + " like '%abc%'", U8(u8"select * from 知识点 where ") + t + " = 'abc'",
        U8(u8"select * from 知识点 order by ") + t, U8(u8"select * from 知识点 where 'a' < 'b'"),
        U8(u8"delete from 知识点 where ") + t + " = 'abc'", U8(u8"update 知识点 set 内容 = 'x' where ") + t + " in ('abc')",
        U8(u8"select distinct ") + t + U8(u8" from 知识点"), U8(u8"select ") + t + U8(u8", count(*) from 知识点 group by ") + t,
        U8(u8"select ID from 知识点 order by ") + t + " desc", U8(u8"select max(") + t + U8(u8") from 知识点"),
        U8(u8"update 知识点 set 内容 = IIf(") + t + U8(u8" = 'abc', 'x', 'y')")}) {
    const Status status = Fail(sql);
    EXPECT_EQ(status.code(), Status::Code::kNotSupported) << sql << ": " << status.ToString();
    EXPECT_NE(status.message().find("0x0804"), std::string::npos) << status.message();
  }
  EXPECT_EQ(Ids("ID = 2 or ID > 9"), (std::set<long>{2, 10, 11}));
  Result counted;
  ASSERT_TRUE(connection_->Execute(U8(u8"select count(*), max(ID) from 知识点"), &counted).ok());
  EXPECT_EQ(Ids(t + " is null"), (std::set<long>{11}));
}

}  // namespace
}  // namespace jet
