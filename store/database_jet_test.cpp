// The database operations over our engine, on a knowledge table the engine
// created: the record set's states, the results of each operation in each
// of them, and texts crossing in GB18030.
#include "store/database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jet/create.h"
#include "jet/sql/engine.h"
#include "jet/testing/test_support.h"
#include "store/statements.h"
#include "text/gb18030.h"

namespace store {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("store_jet_test_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

class StoreJetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".mdb"));
    std::filesystem::remove(path_);
    ASSERT_TRUE(jet::CreateDatabase(path_).ok());
    std::unique_ptr<jet::Connection> c;
    ASSERT_TRUE(jet::Connection::Open(path_, {}, &c).ok());
    jet::Result r;
    ASSERT_TRUE(c->Execute(U8(u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)"), &r).ok());
    for (const char8_t* title : {u8"函数的定义与调用", u8"500 apples", u8"指针"})
      ASSERT_TRUE(c->Execute(U8(u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('") + U8(title) + U8(u8"','内容','')"), &r).ok());
    ASSERT_TRUE(c->Execute(U8(u8"INSERT INTO 知识点 (标题) VALUES ('空')"), &r).ok());  // NULL content and link
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void Connect() {
    ASSERT_EQ(ConnectAccess(connection_, path_, ""), 1) << LastError(connection_);
    ASSERT_EQ(AttachConnection(records_, connection_), 1);
  }
  std::string Field(const char* column) {
    Text value = "stale";
    ReadFieldText(records_, column, value);
    return value;
  }

  std::string path_;
  DBConnection connection_;
  RecordSet records_;
};

TEST_F(StoreJetTest, ConnectAccessRefusesMissingAndDamagedFiles) {
  DBConnection c;
  EXPECT_EQ(ConnectAccess(c, TempPath("missing.mdb"), ""), 0);
  EXPECT_NE(LastError(c), "");
  const std::string text_file = TempPath("notes.mdb");
  std::ofstream(text_file) << "these are notes, not a database\n";
  EXPECT_EQ(ConnectAccess(c, text_file, ""), 0);
  std::filesystem::remove(text_file);
  EXPECT_EQ(ConnectAccess(c, path_, ""), 1);
  EXPECT_EQ(CloseConnection(c), 1);
  EXPECT_EQ(CloseConnection(c), 1);  // closing what is closed does nothing
}

TEST(StoreJetPasswordTest, AProtectedFileNeedsItsPassword) {
  JET_SAMPLES_OR_SKIP(samples);
  const std::string sample = samples + "/password/V2000_with-password.mdb";
  const std::string copy = TempPath("protected.mdb");
  std::filesystem::copy_file(sample, copy, std::filesystem::copy_options::overwrite_existing);
  DBConnection c;
  EXPECT_EQ(ConnectAccess(c, copy, ""), 0);  // the program's empty password
  EXPECT_EQ(ConnectAccess(c, copy, "wrong"), 0);
  ASSERT_EQ(ConnectAccess(c, copy, "password"), 1) << LastError(c);
  RecordSet r;
  AttachConnection(r, c);
  ASSERT_EQ(OpenRecordSet(r, "select * from Table1", 1), 1) << LastError(r);
  EXPECT_EQ(RecordCount(r), 3);
  CloseConnection(c);
  std::filesystem::remove(copy);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh copy of ../shared/jet-samples/<relative> in `var`; fails under
// CI=true and skips elsewhere when the samples are missing.
#define SAMPLE_COPY_OR_SKIP(var, relative)                                                      \
  JET_SAMPLES_OR_SKIP(var##_samples);                                                           \
  const std::string var##_source = var##_samples + "/" + (relative);                            \
  const std::string var = TempPath(#var ".mdb");                                                \
  std::filesystem::copy_file(var##_source, var, std::filesystem::copy_options::overwrite_existing)

// Files Access wrote, read through the operations: each type in its form,
// Jet 3 as Jet 4, and a file only read is left byte for byte as it was.
TEST(StoreJetSampleTest, ReadFieldTextShowsEachTypeOfAnAccessFile) {
  const std::vector<std::string> columns = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
  const std::vector<std::vector<std::string>> table1 = {
      {"abcdefg", "hijklmnop", "2", "222", "333333333", "444.555", "1974-09-21 00:00:00", "3.5", "TRUE"},
      {"a", "b", "0", "0", "0", "0", "1981-12-12 00:00:00", "0", "FALSE"},
  };
  const struct {
    const char* sample;
    const char* statement;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      // Text, Byte, Integer, Long, Double, Date/Time, Currency, Yes/No.
      {"access2000/testV2000.mdb", "select * from Table1 order by A desc", columns, table1},
      {"access97/testV1997.mdb", "select * from Table1 order by A desc", columns, table1},
      // Memo and Decimal.
      {"access2000/fixedNumericTestV2000.mdb", "select * from test",
       {"col1", "col2", "col3", "col4", "col5", "col6", "col7"},
       {{"some data", "1", "0", "0", "4", "-1", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    SAMPLE_COPY_OR_SKIP(copy, c.sample);
    const std::string before = ReadWholeFile(copy);
    DBConnection connection;
    RecordSet records;
    ASSERT_EQ(ConnectAccess(connection, copy, ""), 1) << LastError(connection);
    AttachConnection(records, connection);
    ASSERT_EQ(OpenRecordSet(records, c.statement, 1), 1) << LastError(records);
    ASSERT_EQ(RecordCount(records), static_cast<int>(c.rows.size()));
    for (const std::vector<std::string>& row : c.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        Text value = "stale";
        EXPECT_EQ(ReadFieldText(records, c.columns[i], value), 1) << c.columns[i];
        EXPECT_EQ(value, row[i]) << c.columns[i];
      }
      EXPECT_EQ(MoveNext(records), 1);
    }
    EXPECT_EQ(MoveNext(records), 0);
    CloseRecordSet(records);
    CloseConnection(connection);
    EXPECT_TRUE(ReadWholeFile(copy) == before) << "reading changed the file";
    EXPECT_FALSE(std::filesystem::exists(copy + "-journal"));
    std::filesystem::remove(copy);
  }
}

TEST_F(StoreJetTest, AFailedConnectLeavesTheConnectionClosed) {
  Connect();
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  // Damaged copies of the database: cut short inside the catalog's
  // definition (page 2), and with every page after the first overwritten.
  const std::string good = ReadWholeFile(path_);
  const std::string cut = TempPath("cut.mdb");
  std::ofstream(cut, std::ios::binary) << good.substr(0, 2 * 4096 + 100);
  std::string overwritten = good;
  for (std::size_t i = 4096; i < overwritten.size(); ++i) overwritten[i] = static_cast<char>(i * 131 + 7);
  const std::string garbage = TempPath("garbage.mdb");
  std::ofstream(garbage, std::ios::binary) << overwritten;
  for (const std::string& damaged : {cut, garbage}) {
    EXPECT_EQ(ConnectAccess(connection_, damaged, ""), 0) << damaged;
    EXPECT_NE(LastError(connection_), "");
    // The connection that was open is closed first, and its record set with it.
    EXPECT_EQ(RecordCount(records_), -1);
    EXPECT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 0);
    std::filesystem::remove(damaged);
  }
  ASSERT_EQ(ConnectAccess(connection_, path_, ""), 1);
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  EXPECT_EQ(RecordCount(records_), 4);
}

// The path crosses in the program's code page: a directory and file named in
// Chinese, with blanks inside, and a character outside GBK.
TEST_F(StoreJetTest, APathInTheProgramsCodePageOpens) {
  const Text directory = TempPath("笔记 目录");
  const Text file = directory + "/资料 库😀.mdb";
  const std::filesystem::path on_disk(text::Utf8FromGb18030(file));  // bytes, as on Linux
  std::filesystem::create_directories(on_disk.parent_path());
  std::filesystem::copy_file(path_, on_disk, std::filesystem::copy_options::overwrite_existing);
  DBConnection connection;
  RecordSet records;
  ASSERT_EQ(ConnectAccess(connection, file, ""), 1) << LastError(connection);
  AttachConnection(records, connection);
  ASSERT_EQ(OpenRecordSet(records, std::string(SelectAllStatement()), 1), 1) << LastError(records);
  EXPECT_EQ(RecordCount(records), 4);
  CloseConnection(connection);
  std::filesystem::remove_all(on_disk.parent_path());
}

TEST_F(StoreJetTest, WalkingASelectToTheEndAndBeyond) {
  EXPECT_EQ(RecordCount(records_), -1);
  EXPECT_EQ(OpenRecordSet(records_, "select * from 知识点", 1), 0);  // not attached yet
  Connect();
  EXPECT_EQ(RecordCount(records_), -1);
  EXPECT_EQ(MoveNext(records_), 0);
  EXPECT_EQ(Field("ID"), "");

  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1) << LastError(records_);
  ASSERT_EQ(RecordCount(records_), 4);
  EXPECT_EQ(Field("ID"), "4");  // newest first; the first record is current
  EXPECT_EQ(Field("标题"), "空");
  EXPECT_EQ(Field("内容"), "");  // NULL
  Text value;
  EXPECT_EQ(ReadFieldText(records_, "ID", value), 1);
  EXPECT_EQ(ReadFieldText(records_, "没有这列", value), 0);
  EXPECT_EQ(value, "");  // not the "4" read before
  EXPECT_EQ(ReadFieldText(records_, "id", value), 1);  // names ignore letter case
  EXPECT_EQ(MoveNext(records_), 1);
  EXPECT_EQ(MoveNext(records_), 1);
  EXPECT_EQ(MoveNext(records_), 1);
  EXPECT_EQ(Field("标题"), "函数的定义与调用");
  EXPECT_EQ(Field("内容"), "内容");
  EXPECT_EQ(MoveNext(records_), 1);  // from the last record onto the end
  EXPECT_EQ(Field("ID"), "");
  EXPECT_EQ(ReadFieldText(records_, "ID", value), 0);
  EXPECT_EQ(MoveNext(records_), 0);
  EXPECT_EQ(RecordCount(records_), 4);
  EXPECT_EQ(MoveFirst(records_), 1);
  EXPECT_EQ(Field("ID"), "4");

  CloseRecordSet(records_);
  EXPECT_EQ(RecordCount(records_), -1);
  CloseRecordSet(records_);  // closing what is closed does nothing
  EXPECT_EQ(MoveFirst(records_), 0);
}

TEST_F(StoreJetTest, SearchesFindByWildcards) {
  Connect();
  ASSERT_EQ(OpenRecordSet(records_, *SearchStatement("50%"), 1), 1) << LastError(records_);
  ASSERT_EQ(RecordCount(records_), 1);  // "50%" finds "500 apples"
  EXPECT_EQ(Field("ID"), "2");
  ASSERT_EQ(OpenRecordSet(records_, *SearchStatement(""), 1), 1);
  EXPECT_EQ(RecordCount(records_), 4);  // every title is non-null
  ASSERT_EQ(OpenRecordSet(records_, *SearchStatement("不存在"), 1), 1);
  EXPECT_EQ(RecordCount(records_), 0);
  EXPECT_EQ(MoveFirst(records_), 0);
  EXPECT_EQ(Field("ID"), "");
}

TEST_F(StoreJetTest, WritesLeaveTheSetClosedAndCountRows) {
  Connect();
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  const std::string emoji = text::Gb18030FromUtf8(U8(u8"😀"));
  ASSERT_EQ(OpenRecordSet(records_, *InsertStatement("新" + emoji, EscapeApostrophes("it's"), "http://x"), 1), 1)
      << LastError(records_);
  EXPECT_EQ(RecordCount(records_), -1);
  EXPECT_EQ(RowsAffected(records_), 1);
  ASSERT_EQ(OpenRecordSet(records_, *UpdateStatement("t", "c", "l", "999"), 1), 1);  // no row matched
  EXPECT_EQ(RowsAffected(records_), 0);
  ASSERT_EQ(OpenRecordSet(records_, DeleteStatement("1"), 1), 1);
  EXPECT_EQ(RowsAffected(records_), 1);

  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  ASSERT_EQ(RecordCount(records_), 4);
  EXPECT_EQ(Field("ID"), "5");
  EXPECT_EQ(Field("标题"), "新" + emoji);  // outside GBK, four GB18030 bytes
  EXPECT_EQ(RestoreApostrophes(Field("内容")), "it's");
  EXPECT_EQ(RowsAffected(records_), -1);
}

TEST_F(StoreJetTest, RefusedStatementsGiveZeroAndACloseSet) {
  Connect();
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  const Text refused[] = {"update 知识点 set 标题='it's' where ID=1", DeleteStatement(""),
                          "select * from 知识点; delete from 知识点", "select * from 没有"};
  for (const Text& statement : refused) {
    EXPECT_EQ(OpenRecordSet(records_, statement, 1), 0) << text::Utf8FromGb18030(statement);
    EXPECT_EQ(RecordCount(records_), -1);
    EXPECT_NE(LastError(records_), "");
  }
  EXPECT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 2), 0);  // only SQL text
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  EXPECT_EQ(RecordCount(records_), 4);  // nothing of the refused statements ran
}

TEST_F(StoreJetTest, ClosingTheConnectionClosesItsRecordSet) {
  Connect();
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  EXPECT_EQ(CloseConnection(connection_), 1);
  EXPECT_EQ(RecordCount(records_), -1);
  EXPECT_EQ(Field("ID"), "");
  EXPECT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 0);
  ASSERT_EQ(ConnectAccess(connection_, path_, ""), 1);  // ready to open again, still attached
  EXPECT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  EXPECT_EQ(RecordCount(records_), 4);
}

TEST_F(StoreJetTest, ARecordSetOutlivingItsConnectionIsSafe) {
  RecordSet records;
  {
    DBConnection connection;
    ASSERT_EQ(ConnectAccess(connection, path_, ""), 1);
    AttachConnection(records, connection);
    ASSERT_EQ(OpenRecordSet(records, std::string(SelectAllStatement()), 1), 1);
  }
  EXPECT_EQ(RecordCount(records), -1);
  EXPECT_EQ(OpenRecordSet(records, std::string(SelectAllStatement()), 1), 0);
}

#ifndef _WIN32
using jet::testing::FileIsLocked;

// Long contents are read from the file as the walk reaches them: the file
// stays as the statement saw it until the walk is over, and a walk of a
// file changed since then reads them as "" rather than as something else.
TEST_F(StoreJetTest, LongContentsAreReadAsTheWalkReachesThem) {
  Connect();
  Text long_content;
  for (int i = 0; i < 800; ++i) long_content += "内容很长";  // 6,400 bytes: outside the row
  ASSERT_EQ(OpenRecordSet(records_, *UpdateStatement("长", long_content, "", "2"), 1), 1) << LastError(records_);

  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  ASSERT_EQ(RecordCount(records_), 4);
  EXPECT_TRUE(FileIsLocked(path_));  // the walk has begun
  std::vector<std::string> contents;
  for (int i = 0; i < 4; ++i, MoveNext(records_)) contents.push_back(Field("内容"));
  EXPECT_EQ(contents, (std::vector<std::string>{"", "内容", long_content, "内容"}));
  EXPECT_FALSE(FileIsLocked(path_));  // on the end position: others may write

  MoveFirst(records_);  // again, the file unchanged
  MoveNext(records_), MoveNext(records_);
  EXPECT_EQ(Field("内容"), long_content);

  DBConnection other;
  RecordSet other_records;
  ASSERT_EQ(ConnectAccess(other, path_, ""), 1);
  AttachConnection(other_records, other);
  ASSERT_EQ(OpenRecordSet(other_records, *UpdateStatement("长", "短", "", "2"), 1), 1);
  Text value = "stale";
  EXPECT_EQ(ReadFieldText(records_, "内容", value), 0);
  EXPECT_EQ(value, "");
  EXPECT_NE(LastError(records_).find("changed"), std::string::npos) << LastError(records_);
  EXPECT_EQ(Field("标题"), "长");  // the values the set holds still read
}

// A listing of more notes than one batch read ahead: every row shows its own
// content, stored in the row, on a page of its own, or compressed over a
// chain of pages.
TEST_F(StoreJetTest, AListingOfManyNotesShowsEachItsOwnContent) {
  std::vector<std::string> contents;
  {
    std::unique_ptr<jet::Connection> c;
    jet::ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(jet::Connection::Open(path_, options, &c).ok());
    jet::Result r;
    for (int i = 0; i < 700; ++i) {
      std::string utf8 = std::to_string(i), shown = utf8;  // the engine's text, and the program's
      for (int k = 0; k < (i % 4 == 0 ? 1 : i % 4 == 1 ? 600 : 400); ++k) {
        utf8 += i % 4 == 1 ? "plain ascii " : U8(u8"内容很长");
        shown += i % 4 == 1 ? "plain ascii " : "内容很长";
      }
      const jet::Status inserted =
          c->Execute(U8(u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('t','") + utf8 + "','')", &r);
      ASSERT_TRUE(inserted.ok()) << inserted.ToString();
      contents.push_back(shown);
    }
  }
  Connect();
  ASSERT_EQ(OpenRecordSet(records_, std::string(SelectAllStatement()), 1), 1);
  ASSERT_EQ(RecordCount(records_), 704);
  Text value;
  for (int i = 699; i >= 0; --i, MoveNext(records_)) {  // newest first
    ASSERT_EQ(ReadFieldText(records_, "内容", value), 1) << LastError(records_);
    ASSERT_EQ(value, contents[i]) << "note " << i;
  }
}
#endif

}  // namespace
}  // namespace store
