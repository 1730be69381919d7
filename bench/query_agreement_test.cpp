// Aggregate, grouping and join queries on the benchmark corpus give the same
// rows in our engine (data.mdb) as in SQLite on the corpus' SQLite twin.
// A second table of tags, the same in both files, gives the joins partners,
// NULLs and rows without a partner.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/corpus_sinks.h"
#include "bench/sqlite_handle.h"
#include "bench/utf8.h"
#include "jet/sql/engine.h"

namespace bench {
namespace {

constexpr long kNotes = 1000;

std::string NumberText(double d) {
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", d);
  return buffer;
}

std::string CellText(const jet::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return NumberText(*d);
  if (auto* s = std::get_if<std::string>(&v)) return "'" + *s + "'";
  if (auto* b = std::get_if<bool>(&v)) return *b ? "-1" : "0";
  return "?";
}

using Rows = std::vector<std::vector<std::string>>;

class QueryAgreementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = (std::filesystem::temp_directory_path() / ("query_agreement_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir_);
    std::unique_ptr<CorpusSink> sinks[] = {MakeMdbSink(), MakeSqliteSink()};
    const std::string files[] = {dir_ + "/data.mdb", dir_ + "/notes.sqlite"};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(sinks[i]->Open(files[i]), "");
    CorpusGenerator generator;
    for (long id = 1; id <= kNotes; ++id) {
      const Note note = generator.Next();
      for (auto& sink : sinks) ASSERT_EQ(sink->Add(id, note), "");
    }
    for (auto& sink : sinks) ASSERT_EQ(sink->Finish(), "");

    jet::ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(jet::Connection::Open(files[0], options, &jet_).ok());
    ASSERT_EQ(sqlite_.Open(files[1]), "");
    AddTags();
  }
  static void TearDownTestSuite() {
    jet_.reset();
    sqlite_.Close();
    std::filesystem::remove_all(dir_);
  }

  // 标签: 300 tags, some on notes that do not exist, some with no note or
  // no weight.
  static void AddTags() {
    RunBoth(Utf8(u8"CREATE TABLE 标签 (编号 COUNTER PRIMARY KEY, 知识点ID LONG, 名称 TEXT(20), 权重 DOUBLE)"),
            Utf8(u8"CREATE TABLE 标签 (编号 INTEGER PRIMARY KEY, 知识点ID INTEGER, 名称 TEXT, 权重 REAL)"));
    const char8_t* names[] = {u8"算法", u8"数据库", u8"网络", u8"编译", u8"系统"};
    ASSERT_EQ(sqlite_.Exec("BEGIN"), "");
    for (int i = 1; i <= 300; ++i) {
      const std::string note = i % 50 == 0 ? "NULL" : std::to_string((i * 7) % 1100 + 1);
      const std::string weight = i % 4 == 0 ? "NULL" : NumberText(i * 0.5);
      const std::string values = note + ", '" + Utf8(names[i % 5]) + "', " + weight + ")";
      RunBoth(Utf8(u8"INSERT INTO 标签 (知识点ID, 名称, 权重) VALUES (") + values,
              Utf8(u8"INSERT INTO 标签 (编号, 知识点ID, 名称, 权重) VALUES (") + std::to_string(i) + ", " + values);
    }
    ASSERT_EQ(sqlite_.Exec("COMMIT"), "");
  }

  static void RunBoth(const std::string& jet_sql, const std::string& sqlite_sql) {
    jet::Result result;
    const jet::Status status = jet_->Execute(jet_sql, &result);
    ASSERT_TRUE(status.ok()) << jet_sql << ": " << status.ToString();
    ASSERT_EQ(sqlite_.Exec(sqlite_sql), "");
  }

  static Rows JetRows(const std::string& sql, std::string* error) {
    jet::Result result;
    const jet::Status status = jet_->Execute(sql, &result);
    Rows rows;
    if (!status.ok()) {
      *error = status.ToString();
      return rows;
    }
    for (std::size_t r = 0; r < result.row_count(); ++r) {
      rows.emplace_back();
      for (std::size_t c = 0; c < result.columns.size(); ++c) rows.back().push_back(CellText(result.value(r, c)));
    }
    return rows;
  }

  static Rows SqliteRows(const std::string& sql, std::string* error) {
    SqliteStatement statement;
    Rows rows;
    if (std::string e = sqlite_.Prepare(sql, &statement); !e.empty()) {
      *error = e;
      return rows;
    }
    sqlite3_stmt* s = statement.get();
    while (sqlite3_step(s) == SQLITE_ROW) {
      rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_NULL: rows.back().push_back("NULL"); break;
          case SQLITE_INTEGER: rows.back().push_back(std::to_string(sqlite3_column_int64(s, c))); break;
          case SQLITE_FLOAT: rows.back().push_back(NumberText(sqlite3_column_double(s, c))); break;
          default:
            rows.back().push_back("'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))) + "'");
        }
      }
    }
    return rows;
  }

  static std::string dir_;
  static std::unique_ptr<jet::Connection> jet_;
  static SqliteDb sqlite_;
};

std::string QueryAgreementTest::dir_;
std::unique_ptr<jet::Connection> QueryAgreementTest::jet_;
SqliteDb QueryAgreementTest::sqlite_;

TEST_F(QueryAgreementTest, AggregatesGroupsAndJoinsGiveTheSameRows) {
  const std::u8string hit(reinterpret_cast<const char8_t*>(kHitKeyword.data()), kHitKeyword.size());
  struct Case {
    std::u8string jet, sqlite;
    std::size_t at_least_rows;  // a query that finds nothing proves little
  } cases[] = {
      {u8"select count(*) from 知识点", u8"select count(*) from 知识点", 1},
      {u8"select count(*), count(权重), sum(权重), avg(权重), min(权重), max(权重), sum(知识点ID) from 标签",
       u8"select count(*), count(权重), sum(权重), avg(权重), min(权重), max(权重), sum(知识点ID) from 标签", 1},
      {u8"select count(*), sum(ID), max(ID) from 知识点 where ID < 0",
       u8"select count(*), sum(ID), max(ID) from 知识点 where ID < 0", 1},
      {u8"select 名称, count(*), sum(知识点ID), min(知识点ID), max(知识点ID) from 标签 group by 名称 order by 名称",
       u8"select 名称, count(*), sum(知识点ID), min(知识点ID), max(知识点ID) from 标签 group by 名称 order by 名称", 5},
      {u8"select 名称, count(权重), avg(权重) from 标签 group by 名称 order by 名称",
       u8"select 名称, count(权重), avg(权重) from 标签 group by 名称 order by 名称", 5},
      {u8"select 名称, count(*) as n from 标签 group by 名称 having count(*) > 59 and min(编号) < 3 order by 名称",
       u8"select 名称, count(*) as n from 标签 group by 名称 having count(*) > 59 and min(编号) < 3 order by 名称", 1},
      {u8"select left(资料链接, 12) as h, count(*) as n, min(ID), max(ID) from 知识点 group by left(资料链接, 12) "
       u8"order by left(资料链接, 12)",
       u8"select substr(资料链接, 1, 12) as h, count(*) as n, min(ID), max(ID) from 知识点 group by "
       u8"substr(资料链接, 1, 12) order by 1", 5},
      {u8"select len(标题) as L, count(*) from 知识点 group by len(标题) order by len(标题) desc",
       u8"select length(标题) as L, count(*) from 知识点 group by length(标题) order by 1 desc", 5},
      {u8"select ucase(left(资料链接, 5)) as p, count(*) from 知识点 group by ucase(left(资料链接, 5)) order by p",
       u8"select upper(substr(资料链接, 1, 5)) as p, count(*) from 知识点 group by p order by p", 2},
      {u8"select distinct 名称 from 标签 order by 名称", u8"select distinct 名称 from 标签 order by 名称", 5},
      {u8"select distinct 名称, 权重 is null from 标签", u8"select distinct 名称, -(权重 is null) from 标签 order by 1, 2",
       10},
      {u8"select top 5 ID, 标题 from 知识点 order by ID desc", u8"select ID, 标题 from 知识点 order by ID desc limit 5", 5},
      {u8"select top 2 percent ID from 知识点 order by len(内容), ID",
       u8"select ID from 知识点 order by length(内容), ID limit 20", 20},
      {u8"select ID, ID * 2 + 1 as x, ID mod 7 as m, ID \\ 7 as d, 标题 & '|' & ID as t, -ID from 知识点 "
       u8"where ID between 20 and 10 order by ID",
       u8"select ID, ID * 2 + 1, ID % 7, ID / 7, 标题 || '|' || ID, -ID from 知识点 where ID between 10 and 20 "
       u8"order by ID", 11},
      {u8"select ID from 知识点 where ID in (3, 5, 999, 1000, 5000) or ID not between 2 and 998 order by ID",
       u8"select ID from 知识点 where ID in (3, 5, 999, 1000, 5000) or ID not between 2 and 998 order by ID", 5},
      {u8"select 编号, iif(权重 is null, -1, 权重) as w, nz(权重, 0) as z, 权重 / 2 from 标签 where 编号 <= 20 "
       u8"order by 编号",
       u8"select 编号, iif(权重 is null, -1, 权重), ifnull(权重, 0), 权重 / 2 from 标签 where 编号 <= 20 order by 编号",
       20},
      {u8"select k.ID, t.名称, t.权重 from 知识点 k inner join 标签 t on k.ID = t.知识点ID where k.ID < 300 "
       u8"order by k.ID, t.编号",
       u8"select k.ID, t.名称, t.权重 from 知识点 k inner join 标签 t on k.ID = t.知识点ID where k.ID < 300 "
       u8"order by k.ID, t.编号", 20},
      {u8"select t.编号, k.ID, len(k.标题) from 标签 t left join 知识点 k on t.知识点ID = k.ID order by t.编号",
       u8"select t.编号, k.ID, length(k.标题) from 标签 t left join 知识点 k on t.知识点ID = k.ID order by t.编号", 300},
      {u8"select k.ID, t.编号 from 标签 as t right outer join 知识点 as k on t.知识点ID = k.ID where k.ID <= 50 "
       u8"order by k.ID, t.编号",
       u8"select k.ID, t.编号 from 标签 as t right outer join 知识点 as k on t.知识点ID = k.ID where k.ID <= 50 "
       u8"order by k.ID, t.编号", 50},
      {u8"select t.名称, count(*), sum(len(k.标题)), max(k.ID) from 知识点 k inner join 标签 t on k.ID = t.知识点ID "
       u8"group by t.名称 order by t.名称",
       u8"select t.名称, count(*), sum(length(k.标题)), max(k.ID) from 知识点 k inner join 标签 t on "
       u8"k.ID = t.知识点ID group by t.名称 order by t.名称", 5},
      {u8"select a.ID, t.名称, b.ID from (知识点 a inner join 标签 t on a.ID = t.知识点ID) inner join 知识点 b "
       u8"on b.ID = a.ID + 1 where a.ID < 400 order by a.ID, t.编号",
       u8"select a.ID, t.名称, b.ID from 知识点 a inner join 标签 t on a.ID = t.知识点ID inner join 知识点 b "
       u8"on b.ID = a.ID + 1 where a.ID < 400 order by a.ID, t.编号", 20},
      {u8"select count(*) from 知识点 k, 标签 t where k.ID = t.知识点ID and t.权重 > 50",
       u8"select count(*) from 知识点 k, 标签 t where k.ID = t.知识点ID and t.权重 > 50", 1},
      {u8"select t.名称, count(k.ID) from 标签 t left join 知识点 k on t.知识点ID = k.ID and k.ID > 500 "
       u8"group by t.名称 order by t.名称",
       u8"select t.名称, count(k.ID) from 标签 t left join 知识点 k on t.知识点ID = k.ID and k.ID > 500 "
       u8"group by t.名称 order by t.名称", 5},
      {std::u8string(u8"select count(*), min(ID) from 知识点 where 标题 like '%") + hit + u8"%' or 内容 like '%" + hit +
           u8"%'",
       std::u8string(u8"select count(*), min(ID) from 知识点 where 标题 like '%") + hit + u8"%' or 内容 like '%" + hit +
           u8"%'",
       1},
  };
  for (const Case& c : cases) {
    std::string jet_error, sqlite_error;
    const std::string jet_sql = Utf8(c.jet), sqlite_sql = Utf8(c.sqlite);
    const Rows ours = JetRows(jet_sql, &jet_error), theirs = SqliteRows(sqlite_sql, &sqlite_error);
    ASSERT_EQ(jet_error, "") << jet_sql;
    ASSERT_EQ(sqlite_error, "") << sqlite_sql;
    EXPECT_EQ(ours, theirs) << jet_sql;
    EXPECT_GE(ours.size(), c.at_least_rows) << jet_sql;
  }
}

}  // namespace
}  // namespace bench
