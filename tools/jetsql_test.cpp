// jetsql end to end: every table of every Access-made sample printed by
// jetsql equals mdb-export's export of it, cell by cell; refused files and
// statements give an error on stderr and a non-zero exit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jet/test_support.h"

namespace {

using jet::testing::ParseCsv;
using jet::testing::ShellQuote;

std::string Jetsql() {
  const char* bin = std::getenv("NORVANE_BIN");
  return std::string(bin ? bin : "build") + "/tools/jetsql";
}

struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs jetsql with `args` (already quoted) and optional standard input.
ToolRun RunJetsql(const std::string& args, const std::string& input = "") {
  const std::string err_path = jet::testing::TempPath("jetsql_stderr.txt");
  const std::string in_path = jet::testing::TempPath("jetsql_stdin.txt");
  std::ofstream(in_path, std::ios::binary) << input;
  const std::string command =
      Jetsql() + " " + args + " < " + ShellQuote(in_path) + " 2> " + ShellQuote(err_path);
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

bool AsNumber(const std::string& s, double* value) {
  if (s.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// Equal as texts, or as numbers when both read as numbers (mdbtools and
// jetsql print fractions with different digits).
bool SameCell(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  double a, b;
  if (!AsNumber(ours, &a) || !AsNumber(theirs, &b)) return false;
  return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

bool SameRow(const jet::testing::CsvRow& ours, const jet::testing::CsvRow& theirs) {
  if (ours.size() != theirs.size()) return false;
  for (std::size_t c = 0; c < ours.size(); ++c)
    if (!SameCell(ours[c].text, theirs[c].text)) return false;
  return true;
}

std::string RowText(const jet::testing::CsvRow& row) {
  std::string text;
  for (const auto& cell : row) text += (text.empty() ? "" : "|") + cell.text.substr(0, 40);
  return text;
}

struct Sample {
  std::string file;
  std::string password;
};

std::vector<Sample> SampleFiles(const std::string& dir) {
  std::vector<Sample> samples;
  for (const char* folder : {"access2000", "access97"}) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + folder))
      if (entry.path().extension() == ".mdb") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) samples.push_back({f, ""});
  }
  samples.push_back({dir + "/password/V2000_with-password.mdb", "password"});
  samples.push_back({dir + "/password/V2000_no-password.mdb", ""});
  return samples;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(JetsqlSamplesTest, EveryTableEqualsMdbExport) {
  JET_SAMPLES_OR_SKIP(dir);
  int tables_compared = 0;
  for (const Sample& sample : SampleFiles(dir)) {
    SCOPED_TRACE(sample.file);
    const std::string password = sample.password.empty() ? "" : "--password " + ShellQuote(sample.password) + " ";
    std::string mdb_tables;
    ASSERT_TRUE(jet::testing::RunCommand("mdb-tables -1 " + ShellQuote(sample.file), &mdb_tables));
    const ToolRun ours_tables = RunJetsql(password + ShellQuote(sample.file) + " .tables");
    ASSERT_EQ(ours_tables.exit_code, 0) << ours_tables.err;
    std::vector<std::string> expected_names = Lines(mdb_tables), names = Lines(ours_tables.out);
    std::sort(expected_names.begin(), expected_names.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected_names);

    for (const std::string& table : expected_names) {
      SCOPED_TRACE(table);
      std::string theirs_csv;
      ASSERT_TRUE(jet::testing::RunCommand(
          "mdb-export -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' -B -b hex " + ShellQuote(sample.file) + " " +
              ShellQuote(table),
          &theirs_csv));
      const ToolRun ours = RunJetsql(password + ShellQuote(sample.file) + " " + ShellQuote("select * from [" + table + "]"));
      ASSERT_EQ(ours.exit_code, 0) << ours.err;
      const auto theirs_rows = ParseCsv(theirs_csv);
      const auto our_rows = ParseCsv(ours.out);
      ASSERT_EQ(our_rows.size(), theirs_rows.size()) << "row count (with the header)";
      ASSERT_FALSE(our_rows.empty());
      EXPECT_TRUE(SameRow(our_rows[0], theirs_rows[0])) << "header";
      // Rows moved to overflow pages may come in another order: match each
      // of ours with one of theirs.
      std::vector<bool> used(theirs_rows.size(), false);
      for (std::size_t r = 1; r < our_rows.size(); ++r) {
        std::size_t match = 0;
        if (!used[r] && SameRow(our_rows[r], theirs_rows[r])) match = r;
        for (std::size_t k = 1; k < theirs_rows.size() && !match; ++k)
          if (!used[k] && SameRow(our_rows[r], theirs_rows[k])) match = k;
        EXPECT_NE(match, 0u) << "jetsql row " << r << " (" << RowText(our_rows[r]) << ") is not in mdb-export's output";
        if (match) used[match] = true;
      }
      std::string count;
      ASSERT_TRUE(jet::testing::RunCommand("mdb-count " + ShellQuote(sample.file) + " " + ShellQuote(table), &count));
      EXPECT_EQ(std::to_string(our_rows.size() - 1), Lines(count).at(0));
      ++tables_compared;
    }
  }
  EXPECT_GT(tables_compared, 20);
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = jet::testing::TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JetsqlErrorsTest, UnopenableFilesAreRefusedWithAMessage) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string good = ReadFile(dir + "/access2000/testV2000.mdb");
  std::string garbage = good;
  for (std::size_t i = 4096; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  // Each message says what is wrong (and where, for a damaged file).
  struct Case {
    const char* name;
    std::string path;
    std::string args;
    const char* message;
  } cases[] = {
      {"ACE file", dir + "/newer-formats/test-access2010.accdb", "", "ACE database"},
      {"text file", WriteFile("notes.mdb", "just some notes, not a database\n"), "", "not an Access database"},
      {"truncated copy", WriteFile("truncated.mdb", good.substr(0, 5000)), "", "outside the file"},
      {"garbage pages", WriteFile("garbage.mdb", garbage), "", "Corruption: page "},
      {"missing file", jet::testing::TempPath("no-such-file.mdb"), "", "cannot open"},
      {"protected, no password", dir + "/password/V2000_with-password.mdb", "", "protected by a password"},
      {"protected, wrong password", dir + "/password/V2000_with-password.mdb", "--password nope ",
       "wrong database password"},
  };
  for (const Case& c : cases) {
    for (const char* command : {" \"select * from Table1\"", " .tables", ""}) {
      const ToolRun run = RunJetsql(c.args + ShellQuote(c.path) + command, "select * from Table1\n");
      EXPECT_EQ(run.exit_code, 1) << c.name << command;
      EXPECT_EQ(run.err.rfind("jetsql: ", 0), 0u) << c.name << command << ": " << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << command << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.name << command;
    }
  }
  const ToolRun right = RunJetsql("--password password " + ShellQuote(dir + "/password/V2000_with-password.mdb") +
                              " \"select * from Table1\"");
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(ParseCsv(right.out).size(), 4u);  // header and three rows
}

TEST(JetsqlErrorsTest, BadStatementsFailAndNothingOfThemRuns) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string copy = jet::testing::CopyToTemp(dir + "/access97/testV1997.mdb", "statements.mdb");
  const std::string before = ReadFile(copy);
  for (const char* sql : {"select * from Table1; delete from Table1", "delete from Table1; --",
                          "select * from Nowhere", "select Nope from Table1", "select * from Table1 where A like 'a['",
                          "select * from Table1 where E = 'x'"}) {
    const ToolRun run = RunJetsql(ShellQuote(copy) + " " + ShellQuote(sql));
    EXPECT_EQ(run.exit_code, 1) << sql;
    EXPECT_NE(run.err.find("jetsql: "), std::string::npos) << sql;
  }
  EXPECT_EQ(ReadFile(copy), before);
  // An empty statement given as the argument is a statement, not a request
  // to read standard input.
  const ToolRun empty = RunJetsql(ShellQuote(copy) + " ''", "select A from Table1\n");
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("jetsql: "), std::string::npos);
  for (const char* usage : {"", "--password", "--create", "--create a.mdb b.mdb",
                            "a.mdb 'select 1' 'select 2'", "a.mdb .tables x"}) {
    EXPECT_EQ(RunJetsql(usage).exit_code, 2) << usage;
  }
}

TEST(JetsqlTest, QueriesSortFilterAndQuote) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string file = ShellQuote(dir + "/access97/testV1997.mdb");
  ToolRun run = RunJetsql(file + " \"SELECT E, A FROM Table1 WHERE A LIKE 'ABC%' OR E < 0 ORDER BY E DESC\"");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "E,A\r\n333333333,abcdefg\r\n");
  run = RunJetsql(file + " \"select A from Table1 order by A desc\"");
  EXPECT_EQ(run.out, "A\r\nabcdefg\r\na\r\n");
  // Standard input: one statement a line; a bad line is reported and the rest still runs.
  run = RunJetsql(file, "select C from Table1 where C = 2\n\nselect nothing\nselect D from Table1 where D > 1\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "C\r\n2\r\nD\r\n222\r\n");
  EXPECT_NE(run.err.find("syntax error"), std::string::npos) << run.err;
}

TEST(JetsqlTest, SchemaListsColumnsTypesAndIndexes) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string table1 =
      "CREATE TABLE [Table1] (\n"
      "  [A] TEXT(50) /* AllowZeroLength=No */,\n  [B] TEXT(100) /* AllowZeroLength=No */,\n"
      "  [C] BYTE DEFAULT 0,\n  [D] SHORT DEFAULT 0,\n  [E] LONG DEFAULT 0,\n"
      "  [F] DOUBLE DEFAULT 0,\n  [G] DATETIME,\n  [H] CURRENCY DEFAULT 0,\n  [I] BIT\n"
      ");\n"
      "CREATE INDEX [B] ON [Table1] ([B]);\n"
      "CREATE UNIQUE INDEX [PrimaryKey] ON [Table1] ([A]) WITH PRIMARY;\n";
  // Jet 4 keeps two bytes a character, Jet 3 one: both show characters,
  // and the rules Access gave the columns.
  for (const char* file : {"/access2000/testV2000.mdb", "/access97/testV1997.mdb"}) {
    const ToolRun run = RunJetsql(ShellQuote(dir + file) + " .schema table1");
    EXPECT_EQ(run.exit_code, 0) << file << ": " << run.err;
    EXPECT_EQ(run.out, table1) << file;
  }

  ToolRun run = RunJetsql(ShellQuote(dir + "/access2000/testV2000.mdb") + " .schema");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.rfind(table1, 0), 0u) << "every user table, in catalog order";
  for (const char* part : {"CREATE TABLE [Table2] (",
                           "CREATE TABLE [Table3] (\n  [a] COUNTER,\n  [b] TEXT(50) /* AllowZeroLength=No */\n);",
                           "CREATE TABLE [Table4] (\n  [name] TEXT(50) /* AllowZeroLength=No */,\n"
                           "  [data] GUID DEFAULT GenGUID()\n);"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(run.out.find("MSys"), std::string::npos) << "no system tables";

  run = RunJetsql(ShellQuote(dir + "/access2000/testIndexPropertiesV2000.mdb") + " .schema TableIgnoreNulls2");
  EXPECT_EQ(run.out,
            "CREATE TABLE [TableIgnoreNulls2] (\n  [row] TEXT(50),\n  [data1] TEXT(50),\n  [data2] LONG DEFAULT 0\n);\n"
            "CREATE INDEX [DataIndex] ON [TableIgnoreNulls2] ([data1], [data2]) WITH IGNORE NULL;\n"
            "CREATE UNIQUE INDEX [PrimaryKey] ON [TableIgnoreNulls2] ([row]) WITH PRIMARY;\n");
  run = RunJetsql(ShellQuote(dir + "/access2000/testIndexPropertiesV2000.mdb") + " .schema TableUnique2_temp");
  EXPECT_NE(run.out.find("CREATE UNIQUE INDEX [DataIndex] ON [TableUnique2_temp] ([data1], [data2]);\n"),
            std::string::npos)
      << run.out;
  run = RunJetsql(ShellQuote(dir + "/access2000/fixedNumericTestV2000.mdb") + " .schema test");
  EXPECT_NE(run.out.find("[col1] MEMO,\n  [col2] DECIMAL(18,0),"), std::string::npos) << run.out;

  // Relationships follow the tables they involve, with their flags.
  run = RunJetsql(ShellQuote(dir + "/access2000/indexTestV2000.mdb") + " .schema Table3");
  EXPECT_NE(run.out.find("-- relationship [Table3Table1]: [Table1] ([otherfk2]) REFERENCES [Table3] ([id]) enforced, "
                         "ON UPDATE CASCADE\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Table2Table1"), std::string::npos) << run.out;

  run = RunJetsql(ShellQuote(dir + "/access2000/testV2000.mdb") + " .schema Nowhere");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no table named Nowhere"), std::string::npos) << run.err;
}

// An encoded database is read, from the argument and from standard input;
// writes to it are refused and leave it as it was.
TEST(JetsqlTest, ReadsAnEncodedDatabase) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string copy =
      jet::testing::EncodedCopy(dir + "/access2000/testV2000.mdb", "encoded.mdb", 4096, 0x5EED1234);
  const std::string before = ReadFile(copy);
  const std::string rows =
      "A,I\r\nabcdefg,TRUE\r\na,FALSE\r\n";
  ToolRun run = RunJetsql(ShellQuote(copy) + " \"select A, I from Table1 order by A desc\"");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, rows);
  run = RunJetsql(ShellQuote(copy), "select A, I from Table1 order by A desc\ndelete from Table1\nselect count from Table1\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, rows);
  EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
  run = RunJetsql(ShellQuote(copy) + " \"delete from Table1\"");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("encoded"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(copy), before);
}

}  // namespace

namespace {

TEST(JetsqlTest, CreatesADatabaseThatMdbtoolsReadsAndThatChecksClean) {
  const std::string file = jet::testing::TempPath("created_by_jetsql.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  const std::string script = std::string(reinterpret_cast<const char*>(
      u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('函数的定义与调用','it‘s, \"quoted\"','')\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('b','line1','x')\n"
      u8"update 知识点 set 资料链接='http://example.com/' where ID=2\n"
      u8"select * from 知识点 order by ID desc\n"));
  ToolRun run = RunJetsql(ShellQuote(file), script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(reinterpret_cast<const char*>(
                         u8"ID,标题,内容,资料链接\r\n2,b,line1,http://example.com/\r\n"
                         u8"1,函数的定义与调用,\"it‘s, \"\"quoted\"\"\",\r\n")));
  run = RunJetsql(ShellQuote(file) + " .check");
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::string exported;
  ASSERT_TRUE(jet::testing::RunCommand("mdb-export " + ShellQuote(file) + " " +
                                           ShellQuote(reinterpret_cast<const char*>(u8"知识点")),
                                       &exported));
  const auto rows = ParseCsv(exported);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1].text, reinterpret_cast<const char*>(u8"函数的定义与调用"));
  run = RunJetsql(ShellQuote(file) + " .tables");
  EXPECT_EQ(run.out, std::string(reinterpret_cast<const char*>(u8"知识点\n")));
  std::filesystem::remove(file);
}

}  // namespace
