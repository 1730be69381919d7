// Decimal columns as the engine makes them: the column entry Access
// writes, values held to the column's precision and scale, and the rows
// read alike by the independent implementation and by mdbtools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "jet/create.h"
#include "jet/format/bytes.h"
#include "jet/sql/engine.h"
#include "jet/sql/value_text.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

using testing::ShellQuote;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 25-byte entry of `column` in the (one-page) definition of `table`:
//   0 type, 1-4 stamp, 5-6 number, 7-8 variable slot, 9-10 number again,
//   11-14 type-specific (Decimal: precision, scale, 0, 0), 15 flags,
//   16 more flags, 17-20 unknown, 21-22 fixed offset, 23-24 length.
std::string ColumnEntry(const std::string& file, const std::string& table, const std::string& column) {
  std::unique_ptr<Database> db;
  if (!Database::Open(file, OpenOptions{}, &db).ok()) return "(cannot open " + file + ")";
  std::shared_ptr<const TableDef> t;
  if (!db->GetTable(table, &t).ok()) return "(no table " + table + ")";
  const int at = t->FindColumn(column);
  if (at < 0) return "(no column " + column + ")";
  const std::string bytes = ReadFile(file);
  const std::size_t page = std::size_t{t->tdef_page} * 4096;
  if (bytes.size() < page + 4096) return "(short file)";
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + page);
  const std::size_t first = 0x3F + 12 * std::size_t{Get32(p + 0x33)};
  for (std::size_t k = 0; k < Get16(p + 0x2D); ++k) {
    const std::size_t entry = first + 25 * k;
    if (entry + 25 <= 4096 && Get16(p + entry + 5) == t->columns[at].number)
      return std::string(reinterpret_cast<const char*>(p + entry), 25);
  }
  return "(no entry)";
}

std::string Hex(const std::string& bytes, std::size_t from, std::size_t count) {
  std::string out;
  char buf[4];
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
    out += buf;
  }
  return out;
}

// The line mdbcheck --schema gives column `column` of `table`.
std::string SchemaColumnLine(const std::string& schema, const std::string& table, const std::string& column) {
  const std::size_t at = schema.find("{\"name\":\"" + table + "\",");
  if (at == std::string::npos) return "(no table " + table + ")";
  const std::size_t line = schema.find("{\"name\":\"" + column + "\",", at);
  if (line == std::string::npos) return "(no column " + column + ")";
  return schema.substr(line, schema.find('\n', line) - line);
}

class DecimalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = testing::TempPath("decimal_" + std::to_string(::getpid()) + "_" + name + ".mdb");
    oracle_path_ = testing::TempPath("decimal_oracle_" + std::to_string(::getpid()) + "_" + name + ".mdb");
    std::filesystem::remove(path_);
    std::filesystem::remove(oracle_path_);
  }
  void TearDown() override {
    connection_.reset();
    std::filesystem::remove(path_);
    std::filesystem::remove(oracle_path_);
  }
  void CreateNew() {
    ASSERT_TRUE(CreateDatabase(path_).ok());
    Open();
  }
  void Open() {
    connection_.reset();
    ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(Connection::Open(path_, options, &connection_).ok());
  }
  Status Try(const std::string& sql) {
    Result result;
    return connection_->Execute(sql, &result);
  }
  void Run(const std::string& sql) {
    const Status s = Try(sql);
    EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
  }
  std::string Cells(const std::string& sql) {
    Result r;
    const Status s = connection_->Execute(sql, &r);
    if (!s.ok()) return s.ToString();
    return RowsText(r);
  }

  std::string path_, oracle_path_;
  std::unique_ptr<Connection> connection_;
};

struct DesignCase {
  const char* sql_type;    // as CREATE TABLE takes it
  const char* oracle_json; // the same column for jet-apply's create_table
  int precision, scale;
};

// For each precision and scale, the column entry we write has the bytes
// jet-apply writes for the same design where both follow Access (type,
// precision and scale, length 17, no more flags), and the layout Access's
// own Decimal columns have: fixed (flag 01) and nullable (02), in the
// row's fixed area after the Long.  (jet-apply lays Decimals out as
// variable-length columns, flag 01 clear; Access does not.)
TEST_F(DecimalTest, ColumnEntriesAreWrittenAsAccessWritesThem) {
  JET_ORACLES_OR_SKIP(oracles);
  JET_SAMPLES_OR_SKIP(samples);
  const DesignCase cases[] = {
      {"DECIMAL", R"("type":"NUMERIC")", 18, 0},  // Jet's default
      {"NUMERIC(1)", R"("type":"NUMERIC","precision":1)", 1, 0},
      {"DECIMAL(10,2)", R"("type":"NUMERIC","precision":10,"scale":2)", 10, 2},
      {"DEC(19,4)", R"("type":"NUMERIC","precision":19,"scale":4)", 19, 4},
      {"DECIMAL(28,0)", R"("type":"NUMERIC","precision":28,"scale":0)", 28, 0},
      {"NUMERIC(28,28)", R"("type":"NUMERIC","precision":28,"scale":28)", 28, 28},
      {"DECIMAL(5,5)", R"("type":"NUMERIC","precision":5,"scale":5)", 5, 5},
  };
  CreateNew();
  std::string ops;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string table = "T" + std::to_string(i);
    Run("CREATE TABLE " + table + " (ID LONG, D " + cases[i].sql_type + " NOT NULL, E " + cases[i].sql_type + ")");
    ops += R"({"op":"create_table","table":")" + table + R"(","columns":[{"name":"ID","type":"LONG"},{"name":"D",)" +
           cases[i].oracle_json + R"(,"props":{"Required":true}},{"name":"E",)" + cases[i].oracle_json + "}]}\n";
  }
  connection_.reset();
  const auto applied = testing::JetApply(oracle_path_, ops, /*create_new=*/true);
  ASSERT_EQ(applied.exit_code, 0) << applied.out;

  // Access's own Decimal column: fixed, nullable, 17 bytes, 18 digits.
  const std::string access =
      ColumnEntry(samples + "/access2000/fixedNumericTestV2000.mdb", "test", "col2");
  ASSERT_EQ(Hex(access, 11, 6), "120000000300") << Hex(access, 0, 25);
  ASSERT_EQ(Hex(access, 23, 2), "1100");

  const auto ours_schema = testing::RunOracle("mdbcheck", "--schema " + ShellQuote(path_));
  const auto their_schema = testing::RunOracle("mdbcheck", "--schema " + ShellQuote(oracle_path_));
  ASSERT_EQ(ours_schema.exit_code, 0) << ours_schema.out;
  ASSERT_EQ(their_schema.exit_code, 0) << their_schema.out;
  std::unique_ptr<Database> theirs;
  ASSERT_TRUE(Database::Open(oracle_path_, OpenOptions{}, &theirs).ok());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string table = "T" + std::to_string(i);
    SCOPED_TRACE(cases[i].sql_type);
    for (const char* column : {"D", "E"}) {
      const std::string ours = ColumnEntry(path_, table, column);
      const std::string oracle = ColumnEntry(oracle_path_, table, column);
      ASSERT_EQ(ours.size(), 25u) << ours;
      ASSERT_EQ(oracle.size(), 25u) << oracle;
      char misc[16];
      std::snprintf(misc, sizeof misc, "%02x%02x0000", cases[i].precision, cases[i].scale);
      EXPECT_EQ(Hex(ours, 0, 1), "10");
      EXPECT_EQ(Hex(ours, 11, 4), misc);
      EXPECT_EQ(Hex(ours, 11, 4), Hex(oracle, 11, 4));    // precision, scale
      EXPECT_EQ(Hex(ours, 16, 5), Hex(oracle, 16, 5));    // more flags, unknown
      EXPECT_EQ(Hex(ours, 23, 2), Hex(oracle, 23, 2));    // length 17
      const bool nullable = std::string(column) == "E";
      EXPECT_EQ(Hex(ours, 15, 1), nullable ? "03" : "01");
      EXPECT_EQ(Hex(ours, 16, 1), Hex(access, 16, 1));
      EXPECT_EQ(Hex(ours, 21, 2), nullable ? "1500" : "0400");  // after the Long, then after D
      EXPECT_EQ(SchemaColumnLine(ours_schema.out, table, column), SchemaColumnLine(their_schema.out, table, column));
    }
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(theirs->GetTable(table, &t).ok());
    EXPECT_EQ(t->columns[1].precision, cases[i].precision);
    EXPECT_EQ(t->columns[1].scale, cases[i].scale);
  }
}

// Rows with Decimal values written by us read back the same by mdbcheck
// and mdbtools; jet-apply takes and refuses the same values we do when it
// writes into our file, which stays consistent, and we read what it wrote.
TEST_F(DecimalTest, ValuesReadAlikeAndJetAppliesTheSameBounds) {
  JET_ORACLES_OR_SKIP(oracles);
  CreateNew();
  Run("CREATE TABLE T (ID LONG PRIMARY KEY, D DECIMAL(10,2), E DECIMAL, F NUMERIC(28,28), G DECIMAL(1))");
  Run("INSERT INTO T VALUES (1, 12345678.91, 123, 0.1234567890123456789012345678, 5)");
  Run("INSERT INTO T VALUES (2, -99999999.99, -999999999999999999, -0.0000000000000000000000000001, -9)");
  Run("INSERT INTO T VALUES (3, 0.5, 0, NULL, 0)");
  Run("INSERT INTO T (ID, D) VALUES (4, 1.2300)");  // trailing zeros beyond the scale go
  Run("INSERT INTO T (ID) VALUES (5)");
  EXPECT_EQ(Cells("SELECT D, E, F, G FROM T WHERE ID = 2"),
            "-99999999.99,-999999999999999999,-0.0000000000000000000000000001,-9;");
  {
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path_, OpenOptions{}, &db).ok());
    std::string where;
    if (testing::RunCommand("command -v mdb-export", &where)) {
      EXPECT_EQ(testing::CompareWithMdbExport(*db, path_, "T"), "");
    }
  }
  connection_.reset();
  const auto dump = testing::RunOracle("mdbcheck", ShellQuote(path_) + " --dump T --null NULL");
  EXPECT_EQ(dump.out,
            "ID,D,E,F,G\n"
            "1,12345678.91,123,0.1234567890123456789012345678,5\n"
            "2,-99999999.99,-999999999999999999,-0.0000000000000000000000000001,-9\n"
            "3,0.5,0,NULL,0\n"
            "4,1.23,NULL,NULL,NULL\n"
            "5,NULL,NULL,NULL,NULL\n");

  // The same values through jet-apply into our file and through our SQL.
  struct Attempt {
    const char* json;     // the values of an insert
    const char* columns;  // the same for INSERT INTO T (columns) VALUES (values)
    const char* values;
    bool taken;
  };
  const Attempt attempts[] = {
      {R"({"ID":10,"D":"-12.5"})", "ID, D", "10, -12.5", true},
      {R"({"ID":11,"D":"123456789.1"})", "ID, D", "11, 123456789.1", false},  // eleven digits
      {R"({"ID":12,"D":"1.234"})", "ID, D", "12, 1.234", false},              // three decimals
      {R"({"ID":13,"G":12})", "ID, G", "13, 12", false},
      {R"({"ID":14,"E":"999999999999999999"})", "ID, E", "14, 999999999999999999", true},
      {R"({"ID":15,"E":"1000000000000000000"})", "ID, E", "15, 1000000000000000000", false},
      {R"({"ID":16,"F":"0.00000000000000000000000000001"})", "ID, F", "16, 0.00000000000000000000000000001", false},
  };
  const std::string copy = testing::CopyToTemp(path_, "decimal_for_jet_apply.mdb");
  std::string ops;
  for (const Attempt& a : attempts) ops += std::string(R"({"op":"insert","table":"T","values":)") + a.json + "}\n";
  const auto applied = testing::JetApply(copy, ops);
  std::istringstream verdicts(applied.out);
  Open();
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.json);
    std::string verdict;
    std::getline(verdicts, verdict);
    EXPECT_EQ(verdict.rfind("OK", 0) == 0, a.taken) << verdict;
    const Status s = Try(std::string("INSERT INTO T (") + a.columns + ") VALUES (" + a.values + ")");
    EXPECT_EQ(s.ok(), a.taken) << s.ToString();
  }
  connection_.reset();
  const auto check = testing::MdbCheck(copy);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("T: rows=7"), std::string::npos) << check.out;
  std::unique_ptr<Connection> theirs;
  ASSERT_TRUE(Connection::Open(copy, ConnectionOptions{}, &theirs).ok());
  Result r;
  ASSERT_TRUE(theirs->Execute("SELECT D, E FROM T WHERE ID >= 10 ORDER BY ID", &r).ok());
  ASSERT_EQ(r.row_count(), 2u);
  EXPECT_EQ(FormatValue(r.value(0, 0)), "-12.5");
  EXPECT_EQ(FormatValue(r.value(1, 1)), "999999999999999999");
  std::filesystem::remove(copy);
}

// A value with more digits than the precision, or more decimals than the
// scale, is refused (not rounded) through SQL and through the engine, and
// the file keeps every byte; designs outside Jet's bounds are refused.
TEST_F(DecimalTest, ValuesBeyondTheDesignAreRefusedAndTheFileIsUnchanged) {
  CreateNew();
  Run("CREATE TABLE T (ID LONG, D DECIMAL(5,2), W DECIMAL(28))");
  Run("INSERT INTO T VALUES (1, 1.5, 1)");
  connection_.reset();
  const std::string before = ReadFile(path_);
  Open();
  for (const char* sql : {"INSERT INTO T (ID, D) VALUES (2, 1000)", "INSERT INTO T (ID, D) VALUES (2, -1000.5)",
                          "INSERT INTO T (ID, D) VALUES (2, 1.005)", "INSERT INTO T (ID, D) VALUES (2, 0.001)",
                          "INSERT INTO T (ID, W) VALUES (2, 10000000000000000000000000000)",
                          "UPDATE T SET D = 999.999 WHERE ID = 1", "UPDATE T SET D = D * 1000"}) {
    const Status s = Try(sql);
    EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << sql << ": " << s.ToString();
  }
  EXPECT_EQ(Cells("SELECT ID, D FROM T"), "1,1.5;");

  // Through the engine: a value's scale is brought to the column's when
  // nothing is lost; too many digits are refused whatever the scale.
  connection_.reset();
  {
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.read_only = false;
    ASSERT_TRUE(Database::Open(path_, options, &db).ok());
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(db->GetTable("T", &t).ok());
    const auto decimal = [](std::uint32_t magnitude, int scale, bool negative = false) {
      Decimal d;
      d.scale = static_cast<std::uint8_t>(scale);
      d.negative = negative;
      d.magnitude = {magnitude, 0, 0};
      return Value(d);
    };
    for (const Value& bad : {decimal(12345, 3), decimal(100000, 2), decimal(1000, 0, true), Value(std::int64_t{1000})}) {
      ASSERT_TRUE(db->BeginWrite().ok());
      Row row{std::int64_t{3}, bad, std::monostate{}};
      RowId id;
      const Status s = db->InsertRow(*t, &row, &id);
      EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << s.ToString();
      db->Rollback();
    }
  }
  EXPECT_EQ(ReadFile(path_), before);
  {
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.read_only = false;
    ASSERT_TRUE(Database::Open(path_, options, &db).ok());
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(db->GetTable("T", &t).ok());
    Decimal given;
    given.scale = 4;
    given.magnitude = {12300, 0, 0};  // 1.2300
    ASSERT_TRUE(db->BeginWrite().ok());
    Row row{std::int64_t{4}, given, std::int64_t{-7}};
    RowId id;
    ASSERT_TRUE(db->InsertRow(*t, &row, &id).ok());
    ASSERT_TRUE(db->Commit().ok());
  }
  Open();
  EXPECT_EQ(Cells("SELECT D, W FROM T WHERE ID = 4"), "1.23,-7;");

  connection_.reset();
  const std::string after_designs = ReadFile(path_);
  Open();
  for (const char* sql : {"CREATE TABLE B (D DECIMAL(0))", "CREATE TABLE B (D DECIMAL(29))",
                          "CREATE TABLE B (D DECIMAL(5,6))", "CREATE TABLE B (D DECIMAL(5,))",
                          "ALTER TABLE T ADD COLUMN X DECIMAL(29,1)",
                          // Keys of Decimal columns are not built: refused, not made wrong.
                          "CREATE TABLE B (D DECIMAL(5,2) PRIMARY KEY)", "CREATE INDEX X ON T (D)"}) {
    EXPECT_FALSE(Try(sql).ok()) << sql;
  }
  EXPECT_EQ(Try("CREATE INDEX X ON T (W)").ToString(),
            "Not supported: column W: this engine does not build index keys of Decimal columns");
  connection_.reset();
  EXPECT_EQ(ReadFile(path_), after_designs);
  {
    std::unique_ptr<Database> db;
    OpenOptions options;
    options.read_only = false;
    ASSERT_TRUE(Database::Open(path_, options, &db).ok());
    for (const auto& [p, s] : {std::pair{0, 0}, std::pair{29, 0}, std::pair{10, 11}}) {
      ColumnDesign c{"D", ColumnType::kNumeric};
      c.precision = static_cast<std::uint8_t>(p);
      c.scale = static_cast<std::uint8_t>(s);
      EXPECT_EQ(CreateTable(*db, TableDesign{"B", {c}, {}}).code(), Status::Code::kInvalidArgument) << p << "," << s;
      EXPECT_EQ(AddColumn(*db, "T", c).code(), Status::Code::kInvalidArgument) << p << "," << s;
    }
  }
  EXPECT_EQ(ReadFile(path_), after_designs);
}

// ALTER TABLE ... ADD COLUMN takes a Decimal as CREATE TABLE makes it: the
// same column entry, the old rows NULL in it, new rows holding values that
// the independent implementation reads.
TEST_F(DecimalTest, AnAddedDecimalColumnIsMadeAsInANewTable) {
  JET_ORACLES_OR_SKIP(oracles);
  CreateNew();
  Run("CREATE TABLE T (ID LONG, N TEXT(10))");
  Run("CREATE TABLE U (ID LONG, N TEXT(10), D DECIMAL(12,3))");
  Run("INSERT INTO T VALUES (1, 'old')");
  Run("ALTER TABLE T ADD COLUMN D DECIMAL(12,3)");
  Run("INSERT INTO T VALUES (2, 'new', -123456789.125)");
  connection_.reset();
  const std::string added = ColumnEntry(path_, "T", "D"), made = ColumnEntry(path_, "U", "D");
  EXPECT_EQ(Hex(added, 11, 14), Hex(made, 11, 14));
  EXPECT_EQ(Hex(added, 11, 4), "0c030000");
  const auto dump = testing::RunOracle("mdbcheck", ShellQuote(path_) + " --dump T --null NULL");
  EXPECT_EQ(dump.out, "ID,N,D\n1,old,NULL\n2,new,-123456789.125\n");
  const auto check = testing::MdbCheck(path_);
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

}  // namespace
}  // namespace jet
