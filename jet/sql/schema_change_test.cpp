// DROP TABLE, ALTER TABLE ... ADD COLUMN and relationships made by SQL: the
// file stays one that mdbtools and the independent implementation read,
// with the same rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "jet/create.h"
#include "jet/sql/engine.h"
#include "jet/sql/value_text.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SchemaChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempPath("schema_change_" + std::to_string(::getpid()) + "_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb");
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove(path_);
  }
  void Open() {
    connection_.reset();
    ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(Connection::Open(path_, options, &connection_).ok());
  }
  void CreateNew() {
    ASSERT_TRUE(CreateDatabase(path_).ok());
    Open();
  }
  Result Run(const std::string& sql) {
    Result result;
    const Status status = connection_->Execute(sql, &result);
    EXPECT_TRUE(status.ok()) << sql << ": " << status.ToString();
    return result;
  }
  Status Try(const std::string& sql) {
    Result result;
    return connection_->Execute(sql, &result);
  }
  std::string Cells(const std::string& sql) {
    Result r = Run(sql);
    return RowsText(r);
  }
  std::string MdbTables() {
    std::string out;
    testing::RunCommand("mdb-tables -1 " + testing::ShellQuote(path_), &out);
    return out;
  }

  std::string path_;
  std::unique_ptr<Connection> connection_;
};

TEST_F(SchemaChangeTest, DroppedTableIsGoneForEveryReader) {
  JET_ORACLES_OR_SKIP(oracles);
  CreateNew();
  Run("CREATE TABLE a (ID COUNTER PRIMARY KEY, n TEXT(20))");
  Run("CREATE TABLE b (ID COUNTER PRIMARY KEY, x DOUBLE)");
  Run("INSERT INTO a (n) VALUES ('kept')");
  Run("INSERT INTO b (x) VALUES (1.5)");
  Run("DROP TABLE b");
  EXPECT_EQ(connection_->database().TableNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Try("select * from b").code(), Status::Code::kNotFound);
  EXPECT_EQ(Try("DROP TABLE b").code(), Status::Code::kNotFound);
  EXPECT_EQ(Try("DROP TABLE MSysObjects").code(), Status::Code::kInvalidArgument);
  // A table of the same name can be made again.
  Run("CREATE TABLE b (k LONG)");
  Run("INSERT INTO b (k) VALUES (9)");
  Open();
  EXPECT_EQ(Cells("select * from a"), "1,kept;");
  EXPECT_EQ(Cells("select * from b"), "9;");
  connection_.reset();
  EXPECT_EQ(MdbTables(), "a\nb\n");
  const testing::OracleResult check = testing::MdbCheck(path_);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("tables: 2, OK: 2"), std::string::npos) << check.out;
}

TEST_F(SchemaChangeTest, DropTableInAnAccessFile) {
  JET_ORACLES_OR_SKIP(oracles);
  JET_SAMPLES_OR_SKIP(samples);
  path_ = testing::CopyToTemp(samples + "/access2000/testV2000.mdb", "schema_drop.mdb");
  Open();
  Run("DROP TABLE Table3");
  EXPECT_EQ(connection_->database().TableNames(), (std::vector<std::string>{"Table1", "Table2", "Table4"}));
  EXPECT_EQ(testing::CompareWithMdbExport(connection_->database(), path_, "Table1"), "");
  connection_.reset();
  EXPECT_EQ(MdbTables(), "Table1\nTable2\nTable4\n");
  const testing::OracleResult check = testing::MdbCheck(path_);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("tables: 3, OK: 3"), std::string::npos) << check.out;
}

TEST_F(SchemaChangeTest, TableInARelationshipIsNotDropped) {
  JET_ORACLES_OR_SKIP(oracles);
  const testing::OracleResult made = testing::JetApply(path_, R"(
{"op":"create_table","table":"P","columns":[{"name":"ID","type":"LONG"}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"C","columns":[{"name":"PID","type":"LONG"}]}
{"op":"create_relationship","from":"P","to":"C","columns":[["ID","PID"]],"enforce":true})",
                                                       true);
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const std::string before = ReadFile(path_);
  Open();
  for (const char* table : {"P", "C"}) {
    const Status status = Try(std::string("DROP TABLE ") + table);
    EXPECT_EQ(status.code(), Status::Code::kInvalidArgument) << table;
    EXPECT_NE(status.message().find("relationship"), std::string::npos) << status.message();
  }
  connection_.reset();
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(SchemaChangeTest, AddedColumnsAreNullInOldRowsAndReadByEveryone) {
  JET_ORACLES_OR_SKIP(oracles);
  CreateNew();
  Run("CREATE TABLE a (ID COUNTER PRIMARY KEY, n TEXT(20), v LONG)");
  Run("INSERT INTO a (n, v) VALUES ('one', 1)");
  Run("INSERT INTO a (n, v) VALUES ('two', 2)");
  Run("ALTER TABLE a ADD COLUMN note TEXT(30)");
  Run("ALTER TABLE a ADD COLUMN flag YESNO");
  Run("ALTER TABLE a ADD d DATETIME");
  Run("ALTER TABLE a ADD COLUMN amount CURRENCY");
  EXPECT_EQ(Cells("select * from a"), "1,one,1,NULL,FALSE,NULL,NULL;2,two,2,NULL,FALSE,NULL,NULL;");
  Run("INSERT INTO a (n, v, note, flag, d, amount) VALUES ('three', 3, 'new', true, #2020-01-02#, 12.5)");
  Run("UPDATE a SET note = 'changed', amount = 1 WHERE ID = 1");
  const std::string expected =
      "1,one,1,changed,FALSE,NULL,1;2,two,2,NULL,FALSE,NULL,NULL;3,three,3,new,TRUE,2020-01-02 00:00:00,12.5;";
  EXPECT_EQ(Cells("select * from a order by ID"), expected);
  EXPECT_EQ(Cells("select count(note), count(*) from a where flag = false"), "1,2;");
  EXPECT_EQ(testing::CompareWithMdbExport(connection_->database(), path_, "a"), "");
  Open();
  EXPECT_EQ(Cells("select * from a order by ID"), expected);
  connection_.reset();
  const testing::OracleResult check = testing::MdbCheck(path_);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  const testing::OracleResult dump = testing::MdbCheck(path_, "--dump a --null NULL");
  EXPECT_EQ(dump.out,
            "ID,n,v,note,flag,d,amount\n1,one,1,changed,FALSE,NULL,1\n2,two,2,NULL,FALSE,NULL,NULL\n"
            "3,three,3,new,TRUE,2020-01-02 00:00:00,12.5\n")
      << dump.out;
}

TEST_F(SchemaChangeTest, AddColumnToAnAccessTable) {
  JET_ORACLES_OR_SKIP(oracles);
  JET_SAMPLES_OR_SKIP(samples);
  path_ = testing::CopyToTemp(samples + "/access2000/testV2000.mdb", "schema_add.mdb");
  Open();
  Run("ALTER TABLE Table1 ADD COLUMN extra TEXT(10)");
  Run("ALTER TABLE Table1 ADD COLUMN num DOUBLE");
  EXPECT_EQ(Cells("select count(*), count(extra), count(num) from Table1"), "2,0,0;");
  EXPECT_EQ(testing::CompareWithMdbExport(connection_->database(), path_, "Table1"), "");
  connection_.reset();
  const testing::OracleResult check = testing::MdbCheck(path_);
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

TEST_F(SchemaChangeTest, RefusedChangesLeaveTheFileAsItWas) {
  CreateNew();
  Run("CREATE TABLE a (ID COUNTER PRIMARY KEY, n TEXT(20))");
  Run("INSERT INTO a (n) VALUES ('one')");
  connection_.reset();
  const std::string before = ReadFile(path_);
  Open();
  const struct {
    const char* sql;
    Status::Code code;
  } cases[] = {
      {"ALTER TABLE a ADD COLUMN n LONG", Status::Code::kInvalidArgument},          // exists
      {"ALTER TABLE a ADD COLUMN N2 MEMO", Status::Code::kNotSupported},           // needs page maps
      {"ALTER TABLE a ADD COLUMN c COUNTER", Status::Code::kNotSupported},
      {"ALTER TABLE a ADD COLUMN r LONG NOT NULL", Status::Code::kNotSupported},   // the row has none
      {"ALTER TABLE a ADD COLUMN t TEXT(300)", Status::Code::kInvalidArgument},
      {"ALTER TABLE nope ADD COLUMN x LONG", Status::Code::kNotFound},
      {"ALTER TABLE a DROP COLUMN n", Status::Code::kNotSupported},
      {"DROP TABLE nope", Status::Code::kNotFound},
      {"DROP TABLE MSysACEs", Status::Code::kInvalidArgument},
  };
  for (const auto& c : cases) EXPECT_EQ(Try(c.sql).code(), c.code) << c.sql << ": " << Try(c.sql).ToString();
  connection_.reset();
  EXPECT_EQ(ReadFile(path_), before);
}

// The properties of a table and its columns, replaced as a whole: they
// read back as written, hold for the rows written from then on and leave
// the rows already there alone; what cannot be set is refused and changes
// nothing.
TEST_F(SchemaChangeTest, TablePropertiesAreReplacedAndHoldForLaterRows) {
  JET_ORACLES_OR_SKIP(oracles);
  CreateNew();
  Run("CREATE TABLE t (ID COUNTER PRIMARY KEY, n LONG NOT NULL, s TEXT(20))");
  Run("INSERT INTO t (n, s) VALUES (-5, '')");  // before any rule
  PropertyBlob blob;
  {
    Database& db = connection_->database();
    ASSERT_TRUE(db.BeginRead().ok());
    ASSERT_TRUE(GetTableProperties(db, "t", &blob).ok());
    db.EndRead();
  }
  ASSERT_NE(blob.Column("n"), nullptr);  // NOT NULL wrote Required
  ASSERT_NE(blob.Column("n")->Find("Required"), nullptr);
  PropertyBlob wanted;
  wanted.table.properties = {TextProperty("ValidationRule", "[n]<>7"), TextProperty("Description", Utf8(u8"知识点's table"))};
  ObjectProperties n, s;
  n.object = "n";
  n.properties = {FlagProperty("Required", true), TextProperty("ValidationRule", ">=0"),
                  TextProperty("ValidationText", Utf8(u8"分数不能为负"))};
  s.object = "s";
  s.properties = {FlagProperty("AllowZeroLength", false), TextProperty("DefaultValue", "\"none\"")};
  wanted.columns = {n, s};
  ASSERT_TRUE(SetTableProperties(connection_->database(), "t", wanted).ok());

  const std::string before = ReadFile(path_);
  ObjectProperties stray;
  stray.object = "nosuch";
  PropertyBlob bad = wanted;
  bad.columns.push_back(stray);
  EXPECT_EQ(SetTableProperties(connection_->database(), "t", bad).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(SetTableProperties(connection_->database(), "MSysObjects", wanted).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(SetTableProperties(connection_->database(), "nosuch", wanted).code(), Status::Code::kNotFound);
  EXPECT_EQ(ReadFile(path_), before);

  Open();
  PropertyBlob read;
  {
    Database& db = connection_->database();
    ASSERT_TRUE(db.BeginRead().ok());
    ASSERT_TRUE(GetTableProperties(db, "t", &read).ok());
    db.EndRead();
  }
  std::string text;
  ASSERT_NE(read.table.Find("Description"), nullptr);
  ASSERT_TRUE(PropertyText(*read.table.Find("Description"), 4, &text).ok());
  EXPECT_EQ(text, Utf8(u8"知识点's table"));
  ASSERT_NE(read.Column("s"), nullptr);
  EXPECT_EQ(read.Column("s")->properties.size(), 2u);
  // The rules hold for new rows; the old row stays as it was.
  EXPECT_EQ(Try("INSERT INTO t (n, s) VALUES (-1, 'x')").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(Try("INSERT INTO t (n, s) VALUES (7, 'x')").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(Try("INSERT INTO t (n, s) VALUES (1, '')").code(), Status::Code::kInvalidArgument);
  Run("INSERT INTO t (n) VALUES (1)");
  EXPECT_EQ(Cells("select n, s from t order by ID"), "-5,;1,none;");
  connection_.reset();
  const std::string schema = testing::RunOracle("mdbcheck", "--schema " + testing::ShellQuote(path_)).out;
  EXPECT_NE(schema.find(R"("name":"t","validationRule":"[n]<>7")"), std::string::npos) << schema;
  EXPECT_NE(schema.find(R"("required":true,"allowZeroLength":true,"default":null,"validationRule":">=0")"),
            std::string::npos)
      << schema;
  EXPECT_NE(schema.find(R"("allowZeroLength":false,"default":"\"none\"")"), std::string::npos) << schema;
  EXPECT_EQ(testing::MdbCheck(path_).exit_code, 0);
}

TEST_F(SchemaChangeTest, ForeignKeysMakeRelationshipsThatHold) {
  JET_ORACLES_OR_SKIP(oracles);
  CreateNew();
  Run("CREATE TABLE Topic (ID COUNTER PRIMARY KEY, Title TEXT(50))");
  Run("CREATE TABLE Note (ID COUNTER PRIMARY KEY, TopicID LONG, Body TEXT(100), "
      "CONSTRAINT TopicNote FOREIGN KEY (TopicID) REFERENCES Topic ON DELETE CASCADE)");
  EXPECT_EQ(Try("CREATE TABLE Tag2 (Name TEXT(20) CONSTRAINT TopicTag2 REFERENCES Topic (Title))").code(),
            Status::Code::kInvalidArgument);  // Title has no unique index
  Run("CREATE UNIQUE INDEX TitleKey ON Topic (Title)");
  Run("CREATE TABLE Tag (Name TEXT(20) CONSTRAINT TopicTag REFERENCES Topic (Title), NoteID LONG)");
  EXPECT_EQ(Try("select * from Tag2").code(), Status::Code::kNotFound);  // the statement went whole
  Run("INSERT INTO Topic (Title) VALUES ('one')");
  Run("INSERT INTO Note (TopicID, Body) VALUES (1, 'kept with its topic')");
  Run("INSERT INTO Note (TopicID, Body) VALUES (NULL, 'free')");
  EXPECT_EQ(Try("INSERT INTO Note (TopicID, Body) VALUES (7, 'orphan')").code(), Status::Code::kInvalidArgument);
  // ALTER TABLE over rows that already hold to it, and over rows that do not.
  Run("CREATE TABLE Link (ID COUNTER PRIMARY KEY, FromNote LONG, ToNote LONG)");
  Run("INSERT INTO Link (FromNote, ToNote) VALUES (1, 99)");
  Run("ALTER TABLE Link ADD CONSTRAINT LinkFrom FOREIGN KEY (FromNote) REFERENCES Note (ID) "
      "ON UPDATE CASCADE ON DELETE NO ACTION");
  const std::string before = ReadFile(path_);
  EXPECT_EQ(Try("ALTER TABLE Link ADD CONSTRAINT LinkTo FOREIGN KEY (ToNote) REFERENCES Note").code(),
            Status::Code::kInvalidArgument);
  EXPECT_EQ(Try("ALTER TABLE Link ADD CONSTRAINT LinkFrom FOREIGN KEY (ToNote) REFERENCES Note").code(),
            Status::Code::kInvalidArgument);  // the name is taken
  EXPECT_EQ(Try("ALTER TABLE Link ADD CONSTRAINT L2 FOREIGN KEY (ToNote) REFERENCES Note ON DELETE SET NULL").code(),
            Status::Code::kNotSupported);
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(Try("DROP TABLE Note").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(Try("DROP INDEX LinkFrom ON Link").code(), Status::Code::kNotSupported);
  // The cascade to note 1 stops at the link that refers to it.
  EXPECT_EQ(Try("DELETE FROM Topic WHERE ID = 1").code(), Status::Code::kInvalidArgument);
  Run("DELETE FROM Link");
  Run("DELETE FROM Topic WHERE ID = 1");
  EXPECT_EQ(Cells("select Body from Note"), "free;");
  connection_.reset();
  const testing::OracleResult schema = testing::RunOracle("mdbcheck", "--schema " + testing::ShellQuote(path_));
  EXPECT_NE(schema.out.find(R"({"name":"TopicNote","parent":"Topic","parentColumns":["ID"],"child":"Note",)"
                            R"("childColumns":["TopicID"],"integrity":true,"cascadeUpdates":false,"cascadeDeletes":true)"),
            std::string::npos)
      << schema.out;
  EXPECT_NE(schema.out.find(R"({"name":"LinkFrom","parent":"Note","parentColumns":["ID"],"child":"Link",)"
                            R"("childColumns":["FromNote"],"integrity":true,"cascadeUpdates":true,"cascadeDeletes":false)"),
            std::string::npos)
      << schema.out;
  const testing::OracleResult check = testing::MdbCheck(path_);
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

}  // namespace
}  // namespace jet
