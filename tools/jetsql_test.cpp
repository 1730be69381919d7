// jetsql end to end: every table of every Access-made sample printed by
// jetsql equals mdb-export's export of it, cell by cell; refused files and
// statements give an error on stderr and a non-zero exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>
#include <sstream>

#include "jet/database.h"
#include "jet/testing/test_support.h"

namespace {

using jet::testing::ParseCsv;
using jet::testing::ShellQuote;

// Runs the jetsql tool as a child process and checks what it prints, what it leaves on disk and
// its exit status against fixed expected text and against other readers: mdbtools, mdbcheck,
// sqlite3, psql and the node mdb-reader package. RunJetsql is the single path to the tool: it
// feeds standard input from a temp file, collects stdout through a pipe and stderr through another
// temp file, and returns all three with the exit code. Because readers print numbers, booleans and
// row order differently, cells pass through SameCell or Canonical and CanonicalRows before rows
// are compared. Most tests build a scratch database under a fixed temp name, remove any earlier
// copy first, and compare the file's bytes before and after to prove a refused change wrote
// nothing. PromptInTmux and PostgresServer wrap a tmux session and a private PostgreSQL server,
// each stopped when the object is destroyed.
std::string Jetsql() {
  // NORVANE_BIN names the build directory when set; otherwise the relative "build" directory is
  // used, so the tests expect to run from the directory that holds it.
  const char* bin = std::getenv("NORVANE_BIN");
  return std::string(bin ? bin : "build") + "/tools/jetsql";
}

// Result of one tool run; exit_code stays -1 when popen fails or the child ends without a normal
// exit, so a test that expects 0, 1 or 2 fails in either case.
struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs jetsql with `args` (already quoted) and optional standard input.
ToolRun RunJetsql(const std::string& args, const std::string& input = "") {
  // Both temp names are fixed, so every call overwrites the files of the call before it; the tests
  // here run the tool one call at a time.
  const std::string err_path = jet::testing::TempPath("jetsql_stderr.txt");
  const std::string in_path = jet::testing::TempPath("jetsql_stdin.txt");
  // Standard input always comes from this file, even when empty, so the tool never waits on a
  // terminal: an empty input is an immediate end of file.
  std::ofstream(in_path, std::ios::binary) << input;
  // stderr goes to its own file so that run.out holds standard output alone; args is pasted in as
  // it stands, so each caller shell-quotes its own pieces.
  const std::string command =
      Jetsql() + " " + args + " < " + ShellQuote(in_path) + " 2> " + ShellQuote(err_path);
  ToolRun run;
  // With "r" the pipe reads the child's standard output; a failed popen returns the default
  // ToolRun with exit_code -1 and empty texts.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // pclose waits for the child and returns its wait status; WEXITSTATUS takes the exit code from
  // it, so a status of 256 gives 1, and death by a signal gives -1.
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // stderr is read only after pclose, when the child has finished writing the file.
  std::ifstream err(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

// A text is a number only when strtod consumes all of it: "12.5" and "-2e3" pass, "12a" and "" do
// not; strtod skips leading white space, so " 12" passes as 12.
bool AsNumber(const std::string& s, double* value) {
  if (s.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// Equal as texts, or as numbers when both read as numbers (mdbtools and
// jetsql print fractions with different digits).
bool SameCell(const std::string& ours, const std::string& theirs) {
  // Identical texts match without parsing, which covers dates, empty cells and words.
  if (ours == theirs) return true;
  double a, b;
  if (!AsNumber(ours, &a) || !AsNumber(theirs, &b)) return false;
  // The tolerance is 1e-6 relative to the larger magnitude, with a floor of 1e-6 absolute: 444.555
  // against 444.5550001 differ by 1e-7, well inside 4.4e-4, so they match; 0.1 against 0.1000011
  // differ by 1.1e-6, above 1e-6, so they do not.
  return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Rows of different widths fail at once; otherwise every cell must pass SameCell in the same
// column position.
bool SameRow(const jet::testing::CsvRow& ours, const jet::testing::CsvRow& theirs) {
  if (ours.size() != theirs.size()) return false;
  for (std::size_t c = 0; c < ours.size(); ++c)
    if (!SameCell(ours[c].text, theirs[c].text)) return false;
  return true;
}

// Builds a short text for failure messages: cells joined by '|', each cut to its first 40 bytes so
// one long memo cannot flood the output.
std::string RowText(const jet::testing::CsvRow& row) {
  std::string text;
  for (const auto& cell : row) text += (text.empty() ? "" : "|") + cell.text.substr(0, 40);
  return text;
}

// One sample database; an empty password means the tool is run without --password.
struct Sample {
  std::string file;
  std::string password;
};

// Gathers every .mdb of the access2000 folder and then of access97, sorted by path within each
// folder so the order of runs and of SCOPED_TRACE output is the same each time; the two password
// samples are added last.
std::vector<Sample> SampleFiles(const std::string& dir) {
  std::vector<Sample> samples;
  for (const char* folder : {"access2000", "access97"}) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + folder))
      if (entry.path().extension() == ".mdb") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) samples.push_back({f, ""});
  }
  // The protected sample needs the password "password"; its unprotected twin checks that
  // --password is left off when none is set.
  samples.push_back({dir + "/password/V2000_with-password.mdb", "password"});
  samples.push_back({dir + "/password/V2000_no-password.mdb", ""});
  return samples;
}

// Splits text into lines, dropping a trailing CR from each and skipping empty lines:
// "a\r\n\r\nb\n" gives {"a", "b"}.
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

// For each sample, the table list of mdb-tables must equal jetsql's .tables, and each table's rows
// from "select *" must equal mdb-export's, allowing only number formatting and the order of rows
// to differ.
TEST(JetsqlSamplesTest, EveryTableEqualsMdbExport) {
  JET_SAMPLES_OR_SKIP(dir);
  int tables_compared = 0;
  for (const Sample& sample : SampleFiles(dir)) {
    SCOPED_TRACE(sample.file);
    // The option ends in a space so it can be pasted in front of the file argument; without a
    // password it is empty.
    const std::string password = sample.password.empty() ? "" : "--password " + ShellQuote(sample.password) + " ";
    std::string mdb_tables;
    ASSERT_TRUE(jet::testing::RunCommand("mdb-tables -1 " + ShellQuote(sample.file), &mdb_tables));
    const ToolRun ours_tables = RunJetsql(password + ShellQuote(sample.file) + " .tables");
    ASSERT_EQ(ours_tables.exit_code, 0) << ours_tables.err;
    // Both lists are sorted because neither tool promises an order; Lines drops empty lines and
    // CRs, so line endings do not count.
    std::vector<std::string> expected_names = Lines(mdb_tables), names = Lines(ours_tables.out);
    std::sort(expected_names.begin(), expected_names.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected_names);

    // The loop walks mdb-tables' names, so a table jetsql leaves out still fails below, when its
    // select exits non-zero.
    for (const std::string& table : expected_names) {
      SCOPED_TRACE(table);
      std::string theirs_csv;
      // Fixed date and datetime formats, TRUE/FALSE words for booleans and hex for binary data
      // make mdb-export's CSV spell values the way jetsql prints them.
      ASSERT_TRUE(jet::testing::RunCommand(
          "mdb-export -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' -B -b hex " + ShellQuote(sample.file) + " " +
              ShellQuote(table),
          &theirs_csv));
      // The table name goes in square brackets so names with spaces or reserved words still parse;
      // the statement is then shell-quoted as one argument.
      const ToolRun ours = RunJetsql(password + ShellQuote(sample.file) + " " + ShellQuote("select * from [" + table + "]"));
      ASSERT_EQ(ours.exit_code, 0) << ours.err;
      const auto theirs_rows = ParseCsv(theirs_csv);
      const auto our_rows = ParseCsv(ours.out);
      // Both counts include the header row, so a table without rows still has one.
      ASSERT_EQ(our_rows.size(), theirs_rows.size()) << "row count (with the header)";
      // Guards the header access below; the assert above already made the sizes equal.
      ASSERT_FALSE(our_rows.empty());
      EXPECT_TRUE(SameRow(our_rows[0], theirs_rows[0])) << "header";
      // Rows moved to overflow pages may come in another order: match each
      // of ours with one of theirs.
      std::vector<bool> used(theirs_rows.size(), false);
      // Each of our data rows first tries the row at the same position in mdb-export's output,
      // then the first unused row from 1 on; index 0 is the header, so match 0 means none was
      // found. If our row 2 equals their row 3, position 2 fails, the scan finds k = 3 and marks
      // it, so two identical rows of ours need two identical rows of theirs.
      for (std::size_t r = 1; r < our_rows.size(); ++r) {
        std::size_t match = 0;
        // used is indexed by mdb-export's rows; r is in range because the two row counts were
        // asserted equal.
        if (!used[r] && SameRow(our_rows[r], theirs_rows[r])) match = r;
        for (std::size_t k = 1; k < theirs_rows.size() && !match; ++k)
          if (!used[k] && SameRow(our_rows[r], theirs_rows[k])) match = k;
        EXPECT_NE(match, 0u) << "jetsql row " << r << " (" << RowText(our_rows[r]) << ") is not in mdb-export's output";
        if (match) used[match] = true;
      }
      std::string count;
      // mdb-count gives a third view of the row count; our_rows.size() - 1 leaves out the header,
      // and at(0) throws if mdb-count printed nothing.
      ASSERT_TRUE(jet::testing::RunCommand("mdb-count " + ShellQuote(sample.file) + " " + ShellQuote(table), &count));
      EXPECT_EQ(std::to_string(our_rows.size() - 1), Lines(count).at(0));
      ++tables_compared;
    }
  }
  // Makes sure the samples were really read: an empty or wrong sample directory would otherwise
  // pass with nothing compared.
  EXPECT_GT(tables_compared, 20);
}

// The stream is a temporary destroyed at the end of its statement, so the bytes are flushed and
// the file closed before the path is returned.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = jet::testing::TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JetsqlErrorsTest, UnopenableFilesAreRefusedWithAMessage) {
  JET_SAMPLES_OR_SKIP(dir);
  // A real Jet 4 sample serves as the base for the truncated and damaged copies below.
  const std::string good = ReadFile(dir + "/access2000/testV2000.mdb");
  std::string garbage = good;
  // The first 4096 bytes are kept and every byte after them is overwritten by a fixed pattern, so
  // the file is still recognised as a database and the damage shows later, as a corrupt page.
  for (std::size_t i = 4096; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  // Each message says what is wrong (and where, for a damaged file).
  struct Case {
    // Each case is a file the tool must refuse: a label for failure messages, the file, extra
    // options before it, and a text stderr must contain.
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
  // Every case is tried three ways, with a statement argument, with .tables and with no command so
  // the statement comes from standard input; each must refuse before printing anything.
  for (const Case& c : cases) {
    for (const char* command : {" \"select * from Table1\"", " .tables", ""}) {
      const ToolRun run = RunJetsql(c.args + ShellQuote(c.path) + command, "select * from Table1\n");
      EXPECT_EQ(run.exit_code, 1) << c.name << command;
      // rfind at position 0 is a prefix test: stderr must start with "jetsql: ".
      EXPECT_EQ(run.err.rfind("jetsql: ", 0), 0u) << c.name << command << ": " << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << command << ": " << run.err;
      // No output at all, not even a header, proves the refusal came before any query ran.
      EXPECT_EQ(run.out, "") << c.name << command;
    }
  }
  // The right password opens the same file, showing that the two password cases fail for the
  // password alone.
  const ToolRun right = RunJetsql("--password password " + ShellQuote(dir + "/password/V2000_with-password.mdb") +
                              " \"select * from Table1\"");
  EXPECT_EQ(right.exit_code, 0) << right.err;
  // Four CSV rows: the header and the three rows of the sample's Table1.
  EXPECT_EQ(ParseCsv(right.out).size(), 4u);  // header and three rows
}

TEST(JetsqlErrorsTest, BadStatementsFailAndNothingOfThemRuns) {
  JET_SAMPLES_OR_SKIP(dir);
  // The test works on a copy, so the delete statements below could only ever touch that copy.
  const std::string copy = jet::testing::CopyToTemp(dir + "/access97/testV1997.mdb", "statements.mdb");
  const std::string before = ReadFile(copy);
  // Two statements in one argument, a statement followed by a comment, an unknown table, an
  // unknown column, an unclosed LIKE bracket and a text compared with the LONG column E must each
  // fail with exit status 1.
  for (const char* sql : {"select * from Table1; delete from Table1", "delete from Table1; --",
                          "select * from Nowhere", "select Nope from Table1", "select * from Table1 where A like 'a['",
                          "select * from Table1 where E = 'x'"}) {
    const ToolRun run = RunJetsql(ShellQuote(copy) + " " + ShellQuote(sql));
    EXPECT_EQ(run.exit_code, 1) << sql;
    EXPECT_NE(run.err.find("jetsql: "), std::string::npos) << sql;
  }
  // The copy's bytes are unchanged, so the delete in the first two statements never ran, even
  // though it parses.
  EXPECT_EQ(ReadFile(copy), before);
  // An empty statement given as the argument is a statement, not a request
  // to read standard input.
  const ToolRun empty = RunJetsql(ShellQuote(copy) + " ''", "select A from Table1\n");
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("jetsql: "), std::string::npos);
  // Wrong argument shapes exit with status 2, unlike the status 1 of a failed statement: no file,
  // --password without a value, --create with no file or two, two statements, and .tables with an
  // extra word. a.mdb need not exist, since these are found before any file is opened.
  for (const char* usage : {"", "--password", "--create", "--create a.mdb b.mdb",
                            "a.mdb 'select 1' 'select 2'", "a.mdb .tables x"}) {
    EXPECT_EQ(RunJetsql(usage).exit_code, 2) << usage;
  }
}

TEST(JetsqlTest, QueriesSortFilterAndQuote) {
  JET_SAMPLES_OR_SKIP(dir);
  const std::string file = ShellQuote(dir + "/access97/testV1997.mdb");
  // LIKE matches without regard to case, so 'ABC%' picks "abcdefg"; no row of the sample has a
  // negative E, and the one row found is printed.
  ToolRun run = RunJetsql(file + " \"SELECT E, A FROM Table1 WHERE A LIKE 'ABC%' OR E < 0 ORDER BY E DESC\"");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // CSV rows end in CRLF, the header included.
  EXPECT_EQ(run.out, "E,A\r\n333333333,abcdefg\r\n");
  // Text sorts descending: "abcdefg" comes before "a".
  run = RunJetsql(file + " \"select A from Table1 order by A desc\"");
  EXPECT_EQ(run.out, "A\r\nabcdefg\r\na\r\n");
  // Standard input: one statement a line; a bad line is reported and the rest still runs.
  run = RunJetsql(file, "select C from Table1 where C = 2\n\nselect nothing\nselect D from Table1 where D > 1\n");
  // One failed line makes the exit status 1 although the other statements printed their rows.
  EXPECT_EQ(run.exit_code, 1);
  // Each statement prints its own header, so the two results follow each other in the output.
  EXPECT_EQ(run.out, "C\r\n2\r\nD\r\n222\r\n");
  EXPECT_NE(run.err.find("syntax error"), std::string::npos) << run.err;
}

TEST(JetsqlTest, SchemaListsColumnsTypesAndIndexes) {
  JET_SAMPLES_OR_SKIP(dir);
  // Expected .schema text of Table1: lengths in characters, AllowZeroLength and defaults as Access
  // set them, and the plain and primary-key indexes after the table.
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
    // The lowercase "table1" finds Table1, so the name is looked up without regard to case.
    const ToolRun run = RunJetsql(ShellQuote(dir + file) + " .schema table1");
    EXPECT_EQ(run.exit_code, 0) << file << ": " << run.err;
    // Both formats must print the same text, character lengths included, although they store text
    // differently.
    EXPECT_EQ(run.out, table1) << file;
  }

  // .schema without a name prints every user table.
  ToolRun run = RunJetsql(ShellQuote(dir + "/access2000/testV2000.mdb") + " .schema");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // rfind at position 0 makes Table1's text the start of the output: tables come in catalog order.
  EXPECT_EQ(run.out.rfind(table1, 0), 0u) << "every user table, in catalog order";
  // Parts of the other tables: a COUNTER column, and a GUID column with the GenGUID() default.
  for (const char* part : {"CREATE TABLE [Table2] (",
                           "CREATE TABLE [Table3] (\n  [a] COUNTER,\n  [b] TEXT(50) /* AllowZeroLength=No */\n);",
                           "CREATE TABLE [Table4] (\n  [name] TEXT(50) /* AllowZeroLength=No */,\n"
                           "  [data] GUID DEFAULT GenGUID()\n);"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  // No "MSys" anywhere in the output: system tables are left out.
  EXPECT_EQ(run.out.find("MSys"), std::string::npos) << "no system tables";

  // A two-column index that skips nulls prints WITH IGNORE NULL, and the primary key prints WITH
  // PRIMARY.
  run = RunJetsql(ShellQuote(dir + "/access2000/testIndexPropertiesV2000.mdb") + " .schema TableIgnoreNulls2");
  EXPECT_EQ(run.out,
            "CREATE TABLE [TableIgnoreNulls2] (\n  [row] TEXT(50),\n  [data1] TEXT(50),\n  [data2] LONG DEFAULT 0\n);\n"
            "CREATE INDEX [DataIndex] ON [TableIgnoreNulls2] ([data1], [data2]) WITH IGNORE NULL;\n"
            "CREATE UNIQUE INDEX [PrimaryKey] ON [TableIgnoreNulls2] ([row]) WITH PRIMARY;\n");
  // A unique index that is not the primary key prints CREATE UNIQUE INDEX with no WITH clause.
  run = RunJetsql(ShellQuote(dir + "/access2000/testIndexPropertiesV2000.mdb") + " .schema TableUnique2_temp");
  EXPECT_NE(run.out.find("CREATE UNIQUE INDEX [DataIndex] ON [TableUnique2_temp] ([data1], [data2]);\n"),
            std::string::npos)
      << run.out;
  // A memo column and a DECIMAL with its precision and scale.
  run = RunJetsql(ShellQuote(dir + "/access2000/fixedNumericTestV2000.mdb") + " .schema test");
  EXPECT_NE(run.out.find("[col1] MEMO,\n  [col2] DECIMAL(18,0),"), std::string::npos) << run.out;

  // Relationships follow the tables they involve, with their flags.
  run = RunJetsql(ShellQuote(dir + "/access2000/indexTestV2000.mdb") + " .schema Table3");
  // A relationship is printed as a comment line with its flags; Table3 is on the referenced side,
  // and the relationship is still shown with it.
  EXPECT_NE(run.out.find("-- relationship [Table3Table1]: [Table1] ([otherfk2]) REFERENCES [Table3] ([id]) enforced, "
                         "ON UPDATE CASCADE\n"),
            std::string::npos)
      << run.out;
  // Table2Table1 does not involve Table3, so it is not printed with Table3's schema.
  EXPECT_EQ(run.out.find("Table2Table1"), std::string::npos) << run.out;

  // An unknown name exits with status 1, prints nothing on stdout and names the table on stderr.
  run = RunJetsql(ShellQuote(dir + "/access2000/testV2000.mdb") + " .schema Nowhere");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no table named Nowhere"), std::string::npos) << run.err;
}

// An encoded database is read, from the argument and from standard input;
// writes to it are refused and leave it as it was.
TEST(JetsqlTest, ReadsAnEncodedDatabase) {
  JET_SAMPLES_OR_SKIP(dir);
  // A copy of the sample in its encoded form, made by the test helper; reads and refused writes
  // are both checked on it.
  const std::string copy =
      jet::testing::EncodedCopy(dir + "/access2000/testV2000.mdb", "encoded.mdb", 4096, 0x5EED1234);
  // Bytes taken before any statement runs, to prove below that the refused deletes wrote nothing.
  const std::string before = ReadFile(copy);
  const std::string rows =
      "A,I\r\nabcdefg,TRUE\r\na,FALSE\r\n";
  ToolRun run = RunJetsql(ShellQuote(copy) + " \"select A, I from Table1 order by A desc\"");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, rows);
  // Three statements on standard input: the query prints its rows, the delete is refused as
  // read-only, and the output holds only the first query's rows.
  run = RunJetsql(ShellQuote(copy), "select A, I from Table1 order by A desc\ndelete from Table1\nselect count from Table1\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, rows);
  EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
  // The same delete as an argument names the encoding in its message.
  run = RunJetsql(ShellQuote(copy) + " \"delete from Table1\"");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("encoded"), std::string::npos) << run.err;
  // Unchanged bytes prove that neither delete wrote anything.
  EXPECT_EQ(ReadFile(copy), before);
}

}  // namespace

namespace {

// Creates an empty database, runs a script of CJK-named DDL and DML on it, and checks the result
// with jetsql, with its own .check and with mdb-export.
TEST(JetsqlTest, CreatesADatabaseThatMdbtoolsReadsAndThatChecksClean) {
  const std::string file = jet::testing::TempPath("created_by_jetsql.mdb");
  // Removes any file left by an earlier run so --create starts from nothing.
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  // u8 literals are char8_t in C++20, so they are reinterpreted as char to build a std::string.
  // The typographic quote in the second value needs no SQL escaping, while its comma and double
  // quotes test CSV quoting; the update sets the last column of row 2.
  const std::string script = std::string(reinterpret_cast<const char*>(
      u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('函数的定义与调用','it‘s, \"quoted\"','')\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('b','line1','x')\n"
      u8"update 知识点 set 资料链接='http://example.com/' where ID=2\n"
      u8"select * from 知识点 order by ID desc\n"));
  ToolRun run = RunJetsql(ShellQuote(file), script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // ORDER BY ID DESC puts row 2 first; the value with a comma and quotes is wrapped in double
  // quotes with the inner quotes doubled, and the empty value prints as an empty field.
  EXPECT_EQ(run.out, std::string(reinterpret_cast<const char*>(
                         u8"ID,标题,内容,资料链接\r\n2,b,line1,http://example.com/\r\n"
                         u8"1,函数的定义与调用,\"it‘s, \"\"quoted\"\"\",\r\n")));
  // .check must exit 0 on the file jetsql wrote.
  run = RunJetsql(ShellQuote(file) + " .check");
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::string exported;
  // mdb-export reads the created file and finds the CJK table by name.
  ASSERT_TRUE(jet::testing::RunCommand("mdb-export " + ShellQuote(file) + " " +
                                           ShellQuote(reinterpret_cast<const char*>(u8"知识点")),
                                       &exported));
  const auto rows = ParseCsv(exported);
  // Three rows: the header and the two inserted rows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1].text, reinterpret_cast<const char*>(u8"函数的定义与调用"));
  run = RunJetsql(ShellQuote(file) + " .tables");
  // .tables ends names with LF alone, unlike the CRLF of CSV output.
  EXPECT_EQ(run.out, std::string(reinterpret_cast<const char*>(u8"知识点\n")));
  std::filesystem::remove(file);
}

}  // namespace

// ---- dump, import and the shell's commands ---------------------------------

namespace {

using jet::testing::RunCommand;

// Reinterprets a u8 literal as a char string; the bytes are the same UTF-8.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A cell as every reader agrees on it: numbers by value, Yes/No as 1/0.
std::string Canonical(const std::string& text) {
  // Booleans become 1 and 0, in either spelling, so readers that print TRUE, true or 1 agree.
  if (text == "TRUE" || text == "true") return "1";
  if (text == "FALSE" || text == "false") return "0";
  double number;
  if (AsNumber(text, &number)) {
    char buffer[40];
    // Numbers are reprinted with 14 significant digits: "2.50" and "2.5" both give 2.5, "-2e3"
    // gives -2000, and 0.12345678901234567 gives 0.12345678901235, which hides differences in
    // printed precision.
    std::snprintf(buffer, sizeof buffer, "%.14g", number);
    return buffer;
  }
  return text;
}

// The rows of a CSV text after its header, sorted (readers may list rows
// in different orders).
std::vector<std::string> CanonicalRows(const std::string& csv) {
  // Each row becomes one string of canonical cells, each followed by '|', so {"TRUE", "2.50", ""}
  // gives "1|2.5||".
  std::vector<std::string> rows;
  for (const auto& row : ParseCsv(csv)) {
    std::string line;
    for (const auto& cell : row) line += Canonical(cell.text) + "|";
    rows.push_back(line);
  }
  // The first row is the header; an empty CSV gives no rows and nothing to erase.
  if (!rows.empty()) rows.erase(rows.begin());
  // Sorting makes the comparison independent of the order in which a reader lists rows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> Tables(const std::string& file) {
  // The tool's exit status is not checked: a failed .tables gives an empty list.
  return Lines(RunJetsql(ShellQuote(file) + " .tables").out);
}

// One table of a SQLite file as CSV, blobs in hex as mdbcheck shows them.
std::string SqliteTable(const std::string& db, const std::string& table) {
  std::string names;
  const std::string quoted_table = "\"" + table + "\"";
  RunCommand("sqlite3 " + ShellQuote(db) + " " + ShellQuote("select name from pragma_table_info('" + table + "')"),
             &names);
  std::string select;
  for (const std::string& name : Lines(names)) {
    const std::string c = "\"" + name + "\"";
    // Each column becomes a CASE that turns blob values into lowercase hex and leaves others as
    // they are, so a column named data reads CASE WHEN typeof("data")='blob' THEN
    // lower(hex("data")) ELSE "data" END AS "data".
    select += (select.empty() ? "" : ", ") + std::string("CASE WHEN typeof(") + c + ")='blob' THEN lower(hex(" + c +
              ")) ELSE " + c + " END AS " + c;
  }
  std::string out;
  // -csv -header prints CSV with a header row, which CanonicalRows later drops.
  RunCommand("sqlite3 -csv -header " + ShellQuote(db) + " " +
                 ShellQuote("select " + select + " from " + quoted_table),
             &out);
  return out;
}

// The .mdb files of one sample folder, sorted by path so runs go in the same order each time.
std::vector<std::string> AccessSamples(const std::string& dir, const char* folder = "access2000") {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + folder))
    if (entry.path().extension() == ".mdb") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Each Jet 4 and Jet 3 sample dumped as a SQLite script must load into sqlite3 without a message,
// and every table read back must hold the rows mdbcheck reads from the sample.
TEST(JetsqlDumpTest, EverySampleDumpedToSqliteHoldsTheRowsMdbcheckReads) {
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  int tables_compared = 0;
  std::vector<std::string> files = AccessSamples(dir);
  // Jet 3 samples follow the Jet 4 ones in the same loop.
  for (const std::string& file : AccessSamples(dir, "access97")) files.push_back(file);  // Jet 3 too
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string script = jet::testing::TempPath("dump_to_sqlite.sql");
    const std::string db = jet::testing::TempPath("dump_to_sqlite.sqlite");
    // The database is removed before each load, so the script always builds into an empty file.
    std::filesystem::remove(db);
    const ToolRun dump = RunJetsql(ShellQuote(file) + " \".dump --to sqlite\" ");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    std::ofstream(script, std::ios::binary) << dump.out;
    std::string loaded;
    // -bail stops at the first error, and 2>&1 puts any message into loaded, which must stay
    // empty.
    ASSERT_TRUE(RunCommand("sqlite3 -bail " + ShellQuote(db) + " < " + ShellQuote(script) + " 2>&1", &loaded))
        << loaded;
    EXPECT_EQ(loaded, "");
    // The tables listed by jetsql are each compared with mdbcheck's dump of them.
    for (const std::string& table : Tables(file)) {
      SCOPED_TRACE(table);
      const jet::testing::OracleResult expected =
          jet::testing::RunOracle("mdbcheck", ShellQuote(file) + " --dump " + ShellQuote(table));
      ASSERT_EQ(expected.exit_code, 0) << expected.out;
      // Both sides go through CanonicalRows, so row order and the printing of numbers and booleans
      // do not matter; SqliteTable prints blobs in hex to match mdbcheck.
      EXPECT_EQ(CanonicalRows(SqliteTable(db, table)), CanonicalRows(expected.out));
      ++tables_compared;
    }
  }
  // Guards against a run that found no samples and compared nothing.
  EXPECT_GT(tables_compared, 20);
}

}  // namespace

namespace {

// Columns of `csv` without those named in `dropped`, as canonical rows.
std::vector<std::string> RowsWithout(const std::string& csv, const std::set<std::string>& dropped) {
  // Returns the data rows with the named columns left out, each row as canonical cells joined by
  // '|', sorted.
  const auto rows = ParseCsv(csv);
  std::vector<std::string> lines;
  // An empty CSV has no header, so there is nothing to return.
  if (rows.empty()) return lines;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::string line;
    // Columns are matched against the header's names; cells beyond the header's width are ignored.
    // With header A,Blob,B and dropped {Blob}, the row 1,ff,2 gives "1|2|".
    for (std::size_t c = 0; c < rows[r].size() && c < rows[0].size(); ++c)
      if (!dropped.count(rows[0][c].text)) line += Canonical(rows[r][c].text) + "|";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Through jetsql's own script into a new file: every table jetsql could make
// holds the original's rows, as mdbcheck and mdb-export read them; what the
// script could not carry is said in it and on stderr.
TEST(JetsqlDumpTest, EverySampleDumpedToJetRebuildsItsRowsInANewFile) {
  // Each Jet 4 sample goes through .dump into a freshly created file; every table the load made
  // must then hold the sample's rows as read by mdbcheck and by mdb-export.
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  int tables_compared = 0;
  for (const std::string& file : AccessSamples(dir)) {
    SCOPED_TRACE(file);
    const ToolRun dump = RunJetsql(ShellQuote(file) + " .dump");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    // Each note on stderr is a comment in the script too.
    for (const std::string& note : Lines(dump.err)) {
      ASSERT_EQ(note.rfind("jetsql: note: ", 0), 0u) << note;
      EXPECT_NE(dump.out.find("-- " + note.substr(14) + "\n"), std::string::npos) << note;
    }
    const std::string copy = jet::testing::TempPath("rebuilt.mdb");
    std::filesystem::remove(copy);
    // A fresh, empty Jet database is made for each sample to load the script into.
    ASSERT_EQ(RunJetsql("--create " + ShellQuote(copy)).exit_code, 0);
    // The script runs from standard input with no exit check; its errors are sorted out below.
    const ToolRun load = RunJetsql(ShellQuote(copy), dump.out);
    // What this engine refuses among the samples: a table whose definition
    // needs more than one page (and then the rows of it), and indexes it
    // cannot key or that would take the definition past one page.
    const std::vector<std::string> original_tables = Tables(file), tables = Tables(copy);
    std::vector<std::string> script;  // every line, empty ones too: errors name them by number
    std::istringstream script_lines(dump.out);
    // getline keeps empty lines, so script[n - 1] is the line an error reports as stdin:n.
    for (std::string l; std::getline(script_lines, l);) script.push_back(l);
    for (const std::string& error : Lines(load.err)) {
      // "no table named " is 15 characters long; such an error is allowed only when the table it
      // names is absent from the copy, because an earlier CREATE of it failed.
      const std::size_t missing = error.find("no table named ");
      const bool of_missing_table =
          missing != std::string::npos &&
          std::find(tables.begin(), tables.end(), error.substr(missing + 15)) == tables.end();
      // The number after "stdin:" (6 characters) is the script line the error comes from.
      const std::size_t line = std::strtoul(error.c_str() + error.find("stdin:") + 6, nullptr, 10);
      // A "Not supported" error is allowed only when its line is a CREATE ... INDEX statement.
      const bool index_not_supported = error.find("Not supported") != std::string::npos && line >= 1 &&
                                       line <= script.size() && script[line - 1].rfind("CREATE ", 0) == 0 &&
                                       script[line - 1].find(" INDEX ") != std::string::npos;
      // (The failed insert ends its transaction: its COMMIT then has none.)
      EXPECT_TRUE(error.find("larger than one page") != std::string::npos || of_missing_table ||
                  index_not_supported || error.find("COMMIT without BEGIN") != std::string::npos)
          << error;
    }
    // A load without a single error must have made exactly the sample's tables, in the same order.
    if (load.err.empty()) {
      EXPECT_EQ(tables, original_tables);
    }
    for (const std::string& table : tables) {
      SCOPED_TRACE(table);
      std::set<std::string> dropped;  // binary columns the script left out
      // A note such as "table Pics, column Img: binary values left out" names a column the script
      // carried without its values.
      const std::string prefix = "table " + table + ", column ";
      for (const std::string& note : Lines(dump.err)) {
        const std::size_t at = note.find(prefix);
        if (at != std::string::npos && note.find("binary values left out") != std::string::npos)
          dropped.insert(note.substr(at + prefix.size(), note.find(':', at + prefix.size()) - at - prefix.size()));
      }
      const auto expected = jet::testing::RunOracle("mdbcheck", ShellQuote(file) + " --dump " + ShellQuote(table));
      // The sample and the rebuilt copy are dumped by mdbcheck the same way, so their rows can be
      // compared directly.
      const auto rebuilt = jet::testing::RunOracle("mdbcheck", ShellQuote(copy) + " --dump " + ShellQuote(table));
      ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.out;
      std::string exported;
      ASSERT_TRUE(RunCommand("mdb-export -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' -B -b hex " + ShellQuote(copy) + " " + ShellQuote(table),
                             &exported));
      // Rows compared without the dropped binary columns, first as mdbcheck reads the copy.
      EXPECT_EQ(RowsWithout(rebuilt.out, dropped), RowsWithout(expected.out, dropped));
      // Then as mdb-export reads the copy, against the same rows from the sample.
      EXPECT_EQ(RowsWithout(exported, dropped), RowsWithout(expected.out, dropped));
      ++tables_compared;
    }
    // Each rebuilt file must pass mdbcheck's consistency check, errors of the load
    // notwithstanding.
    EXPECT_EQ(jet::testing::MdbCheck(copy).exit_code, 0);
  }
  EXPECT_GT(tables_compared, 20);
}

}  // namespace

namespace {

// Builds the benchmark corpus with the bench tool and returns the path of the file in the
// requested format, or "" when the tool is not built or fails, so callers can skip.
std::string Corpus(int notes, const std::string& format = "csv") {
  const char* bin = std::getenv("NORVANE_BIN");
  const std::string maker = std::string(bin ? bin : "build") + "/bench/norvane_corpus";
  const std::string dir = jet::testing::TempPath("import_corpus");
  // The same directory is reused and its files overwritten on every call.
  std::filesystem::create_directories(dir);
  std::string out;
  if (!std::filesystem::exists(maker) ||
      !RunCommand(maker + " --notes " + std::to_string(notes) + " --formats " + format + " --out " + ShellQuote(dir),
                  &out))
    return "";
  // The CSV form is notes.csv; any other format asked for gives data.mdb.
  return dir + (format == "csv" ? "/notes.csv" : "/data.mdb");
}

// A table read by mdb-reader (tests/node), as CSV.
bool MdbReaderCsv(const std::string& file, const std::string& table, std::string* csv) {
  // An absolute path for package.json lets createRequire resolve mdb-reader from tests/node,
  // though the script itself is written to the temp directory.
  const std::string package = std::filesystem::absolute("tests/node/package.json").string();
  // Without the installed package there is no reading; the caller decides whether that is a
  // failure.
  if (!std::filesystem::exists("tests/node/node_modules/mdb-reader")) return false;
  const std::string script = jet::testing::TempPath("read_csv.mjs");
  // The script prints the header unquoted and every value in double quotes with inner quotes
  // doubled; null and undefined print as empty fields, which ParseCsv reads back as plain text for
  // CanonicalRows.
  std::ofstream(script) << "import { readFileSync } from 'node:fs';\n"
                           "import { createRequire } from 'node:module';\n"
                           "const require = createRequire(" << "'" << package << "'" << ");\n"
                           "const MDBReader = require('mdb-reader').default ?? require('mdb-reader');\n"
                           "const [file, name] = process.argv.slice(2);\n"
                           "const table = new MDBReader(readFileSync(file)).getTable(name);\n"
                           "const columns = table.getColumnNames();\n"
                           "const q = (v) => v === null || v === undefined ? '' : '\"' + String(v).replace(/\"/g, '\"\"') + '\"';\n"
                           "const lines = [columns.join(',')];\n"
                           "for (const row of table.getData()) lines.push(columns.map((c) => q(row[c])).join(','));\n"
                           "process.stdout.write(lines.join('\\n') + '\\n');\n";
  // The result is whether node ran successfully; the CSV goes to *csv.
  return RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file) + " " + ShellQuote(table), csv);
}

// The benchmark's notes imported into the table the program uses and into a
// table .import makes: every reader gives back the CSV's rows.
TEST(JetsqlImportTest, TheBenchmarkNotesReadBackIdenticallyByEveryReader) {
  // The corpus's 1000 rows are imported twice, into a predefined table and into one .import makes,
  // and must read back the same through mdb-export, mdbcheck and mdb-reader.
  JET_ORACLES_OR_SKIP(oracles);
  const std::string csv_path = Corpus(1000);
  // Skipped rather than failed when the corpus tool is not built.
  if (csv_path.empty()) GTEST_SKIP() << "bench/norvane_corpus is not built";
  const std::string csv = ReadFile(csv_path);
  // An ASCII name: the catalog index entry of a name like 知识点 is one this
  // engine leaves out (jet/create.h), and mdbcheck looks names up there.
  const std::string table = "Notes";
  // One pass imports into a table made first with the program's columns; the other lets .import
  // make the table from the CSV header.
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "into an existing table" : "into a new table");
    const std::string file = jet::testing::TempPath("imported.mdb");
    std::filesystem::remove(file);
    ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
    if (existing) {
      const ToolRun create = RunJetsql(
          ShellQuote(file) + " " + ShellQuote(Utf8(u8"CREATE TABLE Notes (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)")));
      ASSERT_EQ(create.exit_code, 0) << create.err;
    }
    // The whole .import command is one shell-quoted argument.
    const ToolRun import = RunJetsql(ShellQuote(file) + " " + ShellQuote(".import " + csv_path + " " + table));
    ASSERT_EQ(import.exit_code, 0) << import.err;
    // A successful import prints nothing.
    EXPECT_EQ(import.out, "");
    const std::vector<std::string> expected = CanonicalRows(csv);
    // Guards that the corpus really holds 1000 data rows, so the readers' comparisons are not
    // trivially equal.
    ASSERT_EQ(expected.size(), 1000u);
    std::string exported, from_node;
    ASSERT_TRUE(RunCommand("mdb-export " + ShellQuote(file) + " " + ShellQuote(table), &exported));
    EXPECT_EQ(CanonicalRows(exported), expected) << "mdb-export";
    const auto dumped = jet::testing::RunOracle("mdbcheck", ShellQuote(file) + " --dump " + ShellQuote(table));
    EXPECT_EQ(CanonicalRows(dumped.out), expected) << "mdbcheck";
    // mdb-reader is optional on a developer machine; under CI its absence is a failure.
    if (MdbReaderCsv(file, table, &from_node)) {
      EXPECT_EQ(CanonicalRows(from_node), expected) << "mdb-reader";
    } else if (jet::testing::RunningUnderCi()) {
      ADD_FAILURE() << "mdb-reader missing in tests/node (npm ci)";
    }
    // Both mdbcheck and jetsql's own .check must find the imported file consistent.
    const auto check = jet::testing::MdbCheck(file);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(RunJetsql(ShellQuote(file) + " .check").exit_code, 0);
  }
}

// Any fault, wherever it lies in the file, leaves the database as it was,
// and the message names the line.
TEST(JetsqlImportTest, AFaultyFileChangesNothingAndItsLineIsNamed) {
  const std::string file = jet::testing::TempPath("import_faults.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  // Name holds at most 5 characters and ID is the key, so too-long text and repeated keys can be
  // tested.
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " 'CREATE TABLE T (ID LONG PRIMARY KEY, Name TEXT(5), Seen DATETIME)'").exit_code, 0);
  // Row 7 already exists, for the "a key already there" case.
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " \"INSERT INTO T (ID, Name) VALUES (7, 'seven')\"").exit_code, 0);
  // Every case below is compared with these bytes.
  const std::string before = ReadFile(file);
  const std::string good = "ID,Name,Seen\n1,one,2024-05-01 10:00:00\n2,\"t,o\",\n";
  struct Case {
    const char* name;
    std::string csv;
    const char* message;
  } cases[] = {
      {"a value that is no number", good + "x,three,\n", "line 4, column ID"},
      {"a text too long", good + "3,thirty,\n", "line 4, column Name"},
      {"a date that is none", good + "3,c,someday\n", "line 4, column Seen"},
      {"too few fields", good + "3,c\n", "line 4: 2 fields where the header has 3"},
      {"an unclosed quote", good + "3,\"c,\n4,d,\n", "line 4: a quoted field is not closed"},
      {"a key already there", good + "7,again,\n", "line 4"},
      {"a key twice in the file", good + "1,again,\n", "line 4"},
      {"a column the table lacks", "ID,Nickname\n1,x\n", "line 1: table T has no column Nickname"},
      {"a column named twice", "ID,id\n1,2\n", "line 1: the header names id twice"},
      {"an empty file", "", "the file is empty"},
  };
  for (const Case& c : cases) {
    const std::string csv = jet::testing::TempPath("fault.csv");
    std::ofstream(csv, std::ios::binary) << c.csv;
    const ToolRun run = RunJetsql(ShellQuote(file) + " .import " + ShellQuote(csv) + " T");
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(ReadFile(file), before) << c.name;
  }
  // A fault in a file meant for a new table: no table is made.
  const std::string csv = jet::testing::TempPath("fault.csv");
  std::ofstream(csv, std::ios::binary) << "A,B\n1,2\n3\n";
  // The .import command and its path go in one double-quoted argument, with the path in single
  // quotes inside it.
  const ToolRun run = RunJetsql(ShellQuote(file) + " \".import '" + csv + "' Fresh\"");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(file), before);
}

// Fields become values as SQL literals would: numbers, dates, NULL for an
// empty field, an empty text for "", quotes and line breaks kept.
TEST(JetsqlImportTest, FieldsBecomeTheValuesTheySpell) {
  // Each CSV field becomes the value it spells, as a SQL literal would, checked through JSON
  // output.
  const std::string file = jet::testing::TempPath("import_values.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file) +
                      " 'CREATE TABLE T (ID COUNTER PRIMARY KEY, N DOUBLE, D DATETIME, B BIT, S TEXT(20), M MEMO)'")
                .exit_code,
            0);
  const std::string csv = jet::testing::TempPath("values.csv");
  // The file starts with a UTF-8 byte order mark, which must be skipped so the first header name
  // is "s"; header names are lowercase and in another order than the table's columns. Row 1 has ""
  // (an empty text), a decimal, a date, TRUE and a quoted memo with CRLF and doubled quotes; row 2
  // has empty fields (NULL), -2e3 and 0.
  std::ofstream(csv, std::ios::binary) << "\xEF\xBB\xBFs,n,d,b,m\r\n"
                                          "\"\",1.5,2024-05-01 10:30:00,TRUE,\"line 1\r\nline \"\"2\"\"\"\r\n"
                                          ",-2e3,,0,\r\n";
  const ToolRun import = RunJetsql(ShellQuote(file) + " .import " + ShellQuote(csv) + " T");
  ASSERT_EQ(import.exit_code, 0) << import.err;
  // JSON output shows types: numbers bare, booleans as true and false, empty fields as null.
  const ToolRun rows = RunJetsql("--mode json " + ShellQuote(file) + " 'select * from T order by ID'");
  EXPECT_EQ(rows.out,
            "[\n{\"ID\":1,\"N\":1.5,\"D\":\"2024-05-01 10:30:00\",\"B\":true,\"S\":\"\",\"M\":\"line 1\\r\\nline \\\"2\\\"\"},\n"
            "{\"ID\":2,\"N\":-2000,\"D\":null,\"B\":false,\"S\":null,\"M\":null}\n]\n");
  // Only row 1 equals '', so "" was stored as an empty text and the empty field of row 2 as NULL.
  const ToolRun empty_text = RunJetsql(ShellQuote(file) + " \"select ID from T where S = ''\"");
  EXPECT_EQ(empty_text.out, "ID\r\n1\r\n");
}

// .import into a new table is one statement: a row that cannot be stored
// (the file itself sound, so the table's design was made) leaves the file
// byte for byte as it was and no table; a sound file gives the table and
// all its rows at once.
TEST(JetsqlImportTest, ANewTableAppearsWithAllItsRowsOrNotAtAll) {
  // .import into a new table is all or nothing: a row that cannot be stored leaves no table and
  // the file byte for byte as before.
  const std::string file = jet::testing::TempPath("import_new_table.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  // T exists first, so .tables must still list only it after each failed import.
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " 'CREATE TABLE T (ID LONG)'").exit_code, 0);
  const std::string before = ReadFile(file);
  std::string wide_header, wide_row;
  for (int c = 1; c <= 20; ++c) {
    wide_header += (c > 1 ? ",C" : "C") + std::to_string(c);
    wide_row += (c > 1 ? "," : "") + std::string(255, 'w');
  }
  struct Case {
    const char* name;
    std::string csv;
    const char* message;
  } cases[] = {
      {"a row too wide for a page", wide_header + "\n" + std::string(19, ',') + "\n" + wide_row + "\n", "line 3"},
      {"a text that is not UTF-8", "A,B\n1,abcdef\n2,\xff\n", "line 3"},
  };
  const std::string csv = jet::testing::TempPath("new_table.csv");
  for (const Case& c : cases) {
    std::ofstream(csv, std::ios::binary) << c.csv;
    const ToolRun run = RunJetsql(ShellQuote(file) + " .import " + ShellQuote(csv) + " Fresh");
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    // The message states that nothing was imported, on top of naming the line.
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << c.name << ": " << run.err;
    // EXPECT_TRUE with == keeps two copies of the file out of the failure message.
    EXPECT_TRUE(ReadFile(file) == before) << c.name;
    EXPECT_EQ(RunJetsql(ShellQuote(file) + " .tables").out, "T\n") << c.name;
  }
  // A sound file: a quoted comma in row 2 and an empty B in row 3.
  std::ofstream(csv, std::ios::binary) << "A,B\n1,one\n2,\"t,wo\"\n3,\n";
  const ToolRun import = RunJetsql(ShellQuote(file) + " .import " + ShellQuote(csv) + " Fresh");
  ASSERT_EQ(import.exit_code, 0) << import.err;
  // Fresh is listed after T, in the order the tables were made.
  EXPECT_EQ(RunJetsql(ShellQuote(file) + " .tables").out, "T\nFresh\n");
  EXPECT_EQ(Lines(RunJetsql(ShellQuote(file) + " 'select A, B from Fresh order by A'").out),
            (std::vector<std::string>{"A,B", "1,one", "2,\"t,wo\"", "3,"}));
  // .check prints "ok" for a consistent file.
  EXPECT_EQ(RunJetsql(ShellQuote(file) + " .check").out, "ok\n");
  // The checks above need only jetsql; mdbcheck's run is skipped when the oracles are unavailable.
  JET_ORACLES_OR_SKIP(oracles);
  const auto check = jet::testing::MdbCheck(file);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("Fresh: "), std::string::npos) << check.out;
}

}  // namespace

namespace {

// A jetsql prompt in a tmux pane: keys typed in, the screen read back.
class PromptInTmux {
 public:
  // The socket name carries the process id, so separate test processes use separate tmux servers.
  // JETSQL_HISTORY points the prompt's history at a temp file, and the session runs detached at
  // 100 by 30 in the current directory.
  explicit PromptInTmux(const std::string& args) : socket_("jetsql_test_" + std::to_string(getpid())) {
    const std::string command = "env JETSQL_HISTORY=" + ShellQuote(History()) + " " +
                                std::filesystem::absolute(Jetsql()).string() + " " + args;
    std::string out;
    started_ = RunCommand(Tmux() + " new-session -d -x 100 -y 30 -c " +
                              ShellQuote(std::filesystem::current_path().string()) + " " + ShellQuote(command),
                          &out);
  }
  // Killing the private server ends the session and the jetsql inside it, if it still runs.
  ~PromptInTmux() {
    std::string out;
    RunCommand(Tmux() + " kill-server 2>/dev/null", &out);
  }
  bool started() const { return started_; }
  // The history file is shared by the constructor and by the test that reads it after the prompt
  // quits.
  static std::string History() { return jet::testing::TempPath("jetsql_history"); }

  void Type(std::string keys) {
    // tmux reads a ';' ending an argument as the end of its command.
    if (!keys.empty() && keys.back() == ';') keys.insert(keys.size() - 1, "\\");
    std::string out;
    // -l sends the text literally, so a word like Enter inside it is typed, not pressed; "order by
    // A;" goes out as "order by A\;".
    RunCommand(Tmux() + " send-keys -t 0 -l " + ShellQuote(keys), &out);
  }
  // Without -l, tmux reads key names such as Enter, Up, C-a and C-c as keys.
  void Press(const std::string& key) {
    std::string out;
    RunCommand(Tmux() + " send-keys -t 0 " + key, &out);
  }
  // The screen once it shows `text` (or after a few seconds: then the
  // caller's expectation fails and shows it).
  std::string ScreenWith(const std::string& text) {
    std::string screen;
    // Polls up to 50 times, 100 ms apart, about five seconds in all; each pass captures the pane
    // afresh.
    for (int i = 0; i < 50; ++i) {
      screen.clear();
      RunCommand(Tmux() + " capture-pane -p -t 0", &screen);
      if (screen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
  }
  // has-session succeeds while the session lives; it ends when jetsql exits.
  bool Running() {
    std::string out;
    return RunCommand(Tmux() + " has-session 2>/dev/null", &out);
  }

 private:
  // -L selects the private socket, so these commands never reach the user's own tmux server.
  std::string Tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
  bool started_ = false;
};

// Drives the interactive prompt through tmux: continuation lines, table output, history recall
// with editing keys, an error, Ctrl-C dropping a statement, and .quit.
TEST(JetsqlPromptTest, AStatementTypedOverTwoLinesShowsItsRowsAndIsRemembered) {
  JET_SAMPLES_OR_SKIP(dir);
  std::string out;
  // Under CI a missing tmux is a failure; elsewhere the test is skipped.
  if (!RunCommand("command -v tmux", &out)) {
    if (jet::testing::RunningUnderCi()) FAIL() << "tmux is missing (scripts/common.sh install_test_tools)";
    GTEST_SKIP() << "tmux is missing";
  }
  // Removes history from earlier runs, so the check at the end sees only this run's lines.
  std::filesystem::remove(PromptInTmux::History());
  // Works on a copy, so the delete typed below could only reach that copy.
  const std::string file = jet::testing::CopyToTemp(dir + "/access2000/testV2000.mdb", "prompt.mdb");
  {
    PromptInTmux prompt(ShellQuote(file));
    ASSERT_TRUE(prompt.started());
    EXPECT_NE(prompt.ScreenWith("jetsql>").find("jetsql>"), std::string::npos);
    prompt.Type("select A, C from Table1");
    prompt.Press("Enter");
    // With no ';' yet the statement goes on, and the prompt turns into "...>".
    EXPECT_NE(prompt.ScreenWith("...>").find("   ...>"), std::string::npos);  // the statement goes on
    prompt.Type("order by A;");
    prompt.Press("Enter");
    // Waits for the last row; on a terminal the query is drawn as a boxed table.
    const std::string screen = prompt.ScreenWith("| abcdefg |");
    // On a terminal a query shows as a table.
    EXPECT_NE(screen.find("+---------+---+\n| A       | C |\n+---------+---+\n| a       | 0 |\n| abcdefg | 2 |\n"
                          "+---------+---+"),
              std::string::npos)
        << screen;
    // Line editing: the line typed last comes back with the Up key.
    prompt.Type(".mode csv");
    prompt.Press("Enter");
    // Up recalls ".mode csv" and C-a moves to its start; the text typed there goes in front of it,
    // and C-k deletes what follows the cursor, so the line sent is ".headers off;" and the ';' is
    // read as part of its argument.
    prompt.Press("Up");
    prompt.Press("C-a");
    prompt.Type(".headers off;");  // the old line is ".headers off;.mode csv": an error naming it
    prompt.Press("C-k");
    prompt.Press("Enter");
    EXPECT_NE(prompt.ScreenWith("takes on or off").find("jetsql: .headers takes on or off, not 'off;'"),
              std::string::npos);
    prompt.Type("select nope from Table1;");
    prompt.Press("Enter");
    // An unknown column gives a "jetsql: " error and the prompt stays.
    EXPECT_NE(prompt.ScreenWith("nope").find("jetsql: "), std::string::npos);
    // Ctrl-C drops the statement being typed, and the prompt stays.
    prompt.Type("delete from");
    // Without a ';' this starts a statement that continues on the next line.
    prompt.Press("Enter");
    // The pause lets the continuation prompt appear, so "Table1" is typed into it and not into the
    // input buffer ahead of time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next prompt, not typeahead
    prompt.Type("Table1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Ctrl-C drops the unfinished "delete from Table1".
    prompt.Press("C-c");
    prompt.Type(".indexes Table1");
    prompt.Press("Enter");
    const std::string after = prompt.ScreenWith("PrimaryKey");
    // The terminal echoes Ctrl-C as ^C right after the dropped text.
    EXPECT_NE(after.find("Table1^C"), std::string::npos) << after;
    // .indexes lists Table1's indexes one per line.
    EXPECT_NE(after.find("\nB\nPrimaryKey\n"), std::string::npos) << after;
    EXPECT_TRUE(prompt.Running());
    prompt.Type(".quit");
    prompt.Press("Enter");
    // .quit should end the process; waits up to about five seconds for the session to go.
    for (int i = 0; i < 50 && prompt.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(prompt.Running());
  }
  // Nothing was deleted.
  EXPECT_EQ(RunJetsql(ShellQuote(file) + " 'select A from Table1 order by A'").out,
            "A\r\na\r\nabcdefg\r\n");
  const std::string history = ReadFile(PromptInTmux::History());
  EXPECT_NE(history.find("order\\040by\\040A;"), std::string::npos) << history;  // libedit's escapes
}

}  // namespace

namespace {

// The shell-quoted path of the Jet 4 sample used by the command tests.
std::string Sample(const std::string& dir) { return ShellQuote(dir + "/access2000/testV2000.mdb"); }

// A command and its arguments in one string or in several give the same.
TEST(JetsqlCommandsTest, ArgumentsInOneStringOrSeveralAreTheSame) {
  JET_SAMPLES_OR_SKIP(dir);
  struct Case {
    const char* one;
    const char* several;
    const char* expected_start;
  } cases[] = {
      {"'.schema Table3'", ".schema Table3", "CREATE TABLE [Table3] ("},
      {"'.schema [Table3]'", ".schema Table3", "CREATE TABLE [Table3] ("},
      {"'.indexes Table3'", ".indexes Table3", "id\nPrimaryKey\n"},
      {"'.dump Table3 --to sqlite'", ".dump Table3 --to sqlite", "PRAGMA foreign_keys=OFF;\n"},
      {"'.dump --to=postgres Table3'", ".dump --to postgres Table3", "\\set ON_ERROR_STOP on\n"},
  };
  // Each command as one argument and as separate arguments must print the same and start with the
  // expected text; brackets around a table name and --to=value are accepted too.
  for (const Case& c : cases) {
    const ToolRun one = RunJetsql(Sample(dir) + " " + c.one);
    const ToolRun several = RunJetsql(Sample(dir) + " " + c.several);
    EXPECT_EQ(one.exit_code, 0) << c.one << one.err;
    EXPECT_EQ(one.out, several.out) << c.one;
    EXPECT_EQ(one.out.rfind(c.expected_start, 0), 0u) << c.one << ": " << one.out;
  }
  // Usage errors are found before the file is opened: exit status 2.
  for (const char* usage : {"'.tables x'", ".mode", "'.mode yaml'", "'.headers maybe'", ".nonsense",
                            "'.schema \"Table'", "'.dump --to oracle'", "'.import a.csv'"}) {
    // Malformed commands exit with status 2 and a "jetsql: " message, found before the file is
    // opened.
    const ToolRun run = RunJetsql(Sample(dir) + " " + usage);
    EXPECT_EQ(run.exit_code, 2) << usage;
    EXPECT_EQ(run.err.rfind("jetsql: ", 0), 0u) << usage << run.err;
  }
  // A well-formed command naming an unknown table is a runtime error: status 1.
  const ToolRun missing = RunJetsql(Sample(dir) + " '.schema Nowhere'");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no table named Nowhere"), std::string::npos) << missing.err;
}

// Scripts: statements end at ';' (not one inside quotes or brackets), span
// lines, and every error names its file and line; the script goes on.
TEST(JetsqlCommandsTest, ScriptsSplitAtSemicolonsAndNameTheLineOfAnError) {
  // Runs a script with .read and checks statement splitting, redirection, the insert output mode
  // and the line an error names.
  const std::string file = jet::testing::TempPath("script.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  const std::string script = jet::testing::TempPath("script.sql");
  const std::string output = jet::testing::TempPath("script_out.csv");
  // Script lines: 1 a comment, 2 two statements with ';' inside brackets and quotes, 3 to 5 one
  // statement whose value spans a line and holds '--', 6 the failing select, then .output to a
  // file, a query, .output back to stdout, .mode insert with table name Copy, and a final
  // statement without ';'.
  std::ofstream(script, std::ios::binary)
      << "-- a comment line\n"
         "CREATE TABLE [a;b] (ID LONG, Note MEMO);  INSERT INTO [a;b] VALUES (1, 'one; two');\n"
         "INSERT INTO [a;b]\n  VALUES (2, 'multi\nline -- not a comment');\n"
         "select Nope from [a;b];\n"
         ".output " + output + "\n"
         "select * from [a;b] order by ID;\n"
         ".output\n"
         ".mode insert Copy\n"
         "select * from [a;b] where ID = 1\n";  // the last statement needs no ';'
  const ToolRun run = RunJetsql(ShellQuote(file) + " " + ShellQuote(".read " + script));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind("jetsql: " + script + ":6: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("Nope"), std::string::npos) << run.err;
  // Exactly one error line: no other statement failed.
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  // Only the last query reaches stdout, as INSERT statements for table Copy; the earlier select
  // went to the file.
  EXPECT_EQ(run.out, "INSERT INTO [Copy] ([ID], [Note]) VALUES (1, 'one; two');\n");
  // The file holds the CSV of both rows, the multi-line value quoted with its line break and "--"
  // kept.
  EXPECT_EQ(ReadFile(output), "ID,Note\r\n1,one; two\r\n2,\"multi\nline -- not a comment\"\r\n");
  // Piped lines run one a line as ever, and errors name the line.
  const ToolRun piped = RunJetsql(ShellQuote(file), "select ID from [a;b] where ID = 2;\nselect x from y\n");
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.out, "ID\r\n2\r\n");
  EXPECT_EQ(piped.err.rfind("jetsql: stdin:2: ", 0), 0u) << piped.err;
  // A script that reads itself stops, and says why.
  const std::string loop = jet::testing::TempPath("loop.sql");
  // A script that reads itself nests without end; the tool stops at a depth limit with a message.
  std::ofstream(loop) << ".read " << loop << "\n";
  const ToolRun looped = RunJetsql(ShellQuote(file) + " .read " + ShellQuote(loop));
  EXPECT_EQ(looped.exit_code, 1);
  // Only the first 300 characters of stderr are shown if this fails.
  EXPECT_NE(looped.err.find("nested more than"), std::string::npos) << looped.err.substr(0, 300);
}

TEST(JetsqlCommandsTest, OutputModesShowTheSameRows) {
  JET_SAMPLES_OR_SKIP(dir);
  // The same query in every mode: text, short, double and BIT columns, sorted so "abcdefg" comes
  // first.
  const std::string query = " \"select A, D, F, I from Table1 order by A desc\"";
  struct Case {
    const char* mode;
    const char* expected;
  } cases[] = {
      {"csv", "A,D,F,I\r\nabcdefg,222,444.555,TRUE\r\na,0,0,FALSE\r\n"},
      {"table",
       "+---------+-----+---------+-------+\n| A       | D   | F       | I     |\n+---------+-----+---------+-------+\n"
       "| abcdefg | 222 | 444.555 | TRUE  |\n| a       |   0 |       0 | FALSE |\n+---------+-----+---------+-------+\n"},
      {"markdown", "| A | D | F | I |\n|---|---:|---:|---|\n| abcdefg | 222 | 444.555 | TRUE |\n| a | 0 | 0 | FALSE |\n"},
      {"json", "[\n{\"A\":\"abcdefg\",\"D\":222,\"F\":444.555,\"I\":true},\n{\"A\":\"a\",\"D\":0,\"F\":0,\"I\":false}\n]\n"},
      {"insert",
       "INSERT INTO [table] ([A], [D], [F], [I]) VALUES ('abcdefg', 222, 444.555, TRUE);\n"
       "INSERT INTO [table] ([A], [D], [F], [I]) VALUES ('a', 0, 0, FALSE);\n"},
  };
  for (const Case& c : cases) {
    // --mode sets the output mode for the whole run.
    const ToolRun run = RunJetsql("--mode " + std::string(c.mode) + " " + Sample(dir) + query);
    EXPECT_EQ(run.exit_code, 0) << c.mode << run.err;
    EXPECT_EQ(run.out, c.expected) << c.mode;
  }
  // .headers off from standard input applies to the statements after it.
  const ToolRun headless = RunJetsql(Sample(dir), ".headers off\nselect A from Table1 where C = 2\n");
  EXPECT_EQ(headless.out, "abcdefg\r\n");
  // A table lines up wide characters by the columns they take.
  const std::string file = jet::testing::TempPath("wide.mdb");
  std::filesystem::remove(file);
  // A new file with a CJK column name and values, for display width.
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file),
                      Utf8(u8"CREATE TABLE T (标题 TEXT(10))\nINSERT INTO T VALUES ('知识点')\nINSERT INTO T VALUES ('ab|c')\n"))
                .exit_code,
            0);
  // Each CJK character takes two terminal columns, so the three-character value is six columns
  // wide; the two-character header takes four and gets two spaces of padding, and "ab|c" gets two.
  EXPECT_EQ(RunJetsql("--mode table " + ShellQuote(file) + " 'select * from T'").out,
            Utf8(u8"+--------+\n| 标题   |\n+--------+\n| 知识点 |\n| ab|c   |\n+--------+\n"));
  // Markdown does no padding, and escapes the '|' inside a cell as "\|".
  EXPECT_EQ(RunJetsql("--mode markdown " + ShellQuote(file) + " 'select * from T'").out,
            Utf8(u8"| 标题 |\n|---|\n| 知识点 |\n| ab\\|c |\n"));
}

}  // namespace

namespace {

// Half of the benchmark's notes deleted, then compacted: the new file holds
// the other half as every reader sees it, is no larger than a fresh load of
// them, and the original stays as it was.
TEST(JetsqlCompactTest, AfterDeletingHalfTheNotesTheCopyIsAsSmallAsAFreshLoad) {
  // Half of 1000 notes are deleted; .compact must then write a smaller file, no larger than a
  // fresh load of the same 500 notes, leave the source untouched and refuse an existing target.
  JET_ORACLES_OR_SKIP(oracles);
  const std::string csv_path = Corpus(1000);
  if (csv_path.empty()) GTEST_SKIP() << "bench/norvane_corpus is not built";
  const std::string create =
      ShellQuote(Utf8(u8"CREATE TABLE Notes (ID COUNTER PRIMARY KEY, 标题 MEMO, 内容 MEMO, 资料链接 MEMO)"));
  // Each load makes a new file, creates the Notes table with the program's columns and imports a
  // CSV into it.
  auto load = [&](const std::string& file, const std::string& csv) {
    std::filesystem::remove(file);
    ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
    ASSERT_EQ(RunJetsql(ShellQuote(file) + " " + create).exit_code, 0);
    const ToolRun import = RunJetsql(ShellQuote(file) + " .import " + ShellQuote(csv) + " Notes");
    ASSERT_EQ(import.exit_code, 0) << import.err;
  };
  const std::string full = jet::testing::TempPath("compact_full.mdb");
  load(full, csv_path);
  // Deletes the rows whose ID is above 500.
  ASSERT_EQ(RunJetsql(ShellQuote(full) + " 'delete from Notes where ID > 500'").exit_code, 0);
  // The remaining notes, loaded afresh.
  const auto all = ParseCsv(ReadFile(csv_path));
  std::string half_csv = Utf8(u8"ID,标题,内容,资料链接\n");
  // Rebuilds a CSV of the first 500 data rows, every field in double quotes with inner quotes
  // doubled, so a value say "x" becomes "say ""x""".
  for (std::size_t r = 1; r < all.size() && r <= 500; ++r) {
    for (std::size_t c = 0; c < all[r].size(); ++c)
      half_csv += (c ? "," : "") + std::string("\"") + [&] {
        std::string t;
        for (char ch : all[r][c].text) t += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return t;
      }() + "\"";
    half_csv += "\n";
  }
  const std::string half_path = jet::testing::TempPath("half.csv");
  std::ofstream(half_path, std::ios::binary) << half_csv;
  const std::string fresh = jet::testing::TempPath("compact_fresh.mdb");
  load(fresh, half_path);

  const std::string before = ReadFile(full);
  const std::string compacted = jet::testing::TempPath("compacted.mdb");
  std::filesystem::remove(compacted);
  // .compact writes to a new path and leaves the source file as it was.
  const ToolRun run = RunJetsql(ShellQuote(full) + " .compact " + ShellQuote(compacted));
  // Everything is carried: the table, its rows, its key and its properties.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The summary counts what was carried: one table, 500 rows and one index, on a single line.
  EXPECT_NE(run.out.find("1 tables, 500 rows, 1 indexes"), std::string::npos) << run.out;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
  // The source's bytes are unchanged by .compact.
  EXPECT_EQ(ReadFile(full), before);

  const auto size = [](const std::string& f) { return std::filesystem::file_size(f); };
  // The three sizes are printed for the log, whatever the outcome.
  std::cout << "[ figures  ] after deleting half: " << size(full) << " bytes; compacted: " << size(compacted)
            << "; fresh load of the rest: " << size(fresh) << "\n";
  EXPECT_LT(size(compacted), size(full));
  // No larger than a fresh load of the same rows: the deleted rows' space is not carried over.
  EXPECT_LE(size(compacted), size(fresh));

  const std::vector<std::string> expected = CanonicalRows(half_csv);
  ASSERT_EQ(expected.size(), 500u);
  std::string exported, from_node;
  ASSERT_TRUE(RunCommand("mdb-export " + ShellQuote(compacted) + " Notes", &exported));
  EXPECT_EQ(CanonicalRows(exported), expected) << "mdb-export";
  EXPECT_EQ(CanonicalRows(jet::testing::RunOracle("mdbcheck", ShellQuote(compacted) + " --dump Notes").out), expected)
      << "mdbcheck";
  if (MdbReaderCsv(compacted, "Notes", &from_node)) {
    EXPECT_EQ(CanonicalRows(from_node), expected) << "mdb-reader";
  }
  const auto check = jet::testing::MdbCheck(compacted);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  // The primary key index was rebuilt with 500 entries.
  EXPECT_NE(check.out.find("PrimaryKey[PK,U]=500"), std::string::npos) << check.out;  // rebuilt

  // A file already there is never written over.
  const std::string kept = ReadFile(fresh);
  // An existing target is refused, with its bytes unchanged.
  const ToolRun refused = RunJetsql(ShellQuote(full) + " .compact " + ShellQuote(fresh));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("exists already"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(fresh), kept);
}

}  // namespace

namespace {

// Texts that a script's lines could bend: line ends inside a value (CRLF,
// a lone CR, LF), quotes, ';' and '--' come back from .dump byte for byte.
TEST(JetsqlDumpTest, TextsWithLineEndsAndQuotesComeBackByteForByte) {
  // Texts with CRLF, a lone CR, LF, quotes, ';' and '--' must come back from .dump byte for byte.
  const std::string file = jet::testing::TempPath("awkward.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " 'CREATE TABLE T (ID COUNTER PRIMARY KEY, M MEMO, S TEXT(50))'").exit_code, 0);
  // In the SQL literal "it''s" stores it's; the empty text and the single space are kept as they
  // are. Seven texts give IDs 1 to 7.
  const std::string texts[] = {"a\r\nb\r\n", "lone\rcr", "lf\nonly\n\n", "it''s; -- not a comment", "\"[x]\"", "", " "};
  for (const std::string& text : texts) {
    const ToolRun insert = RunJetsql(ShellQuote(file) + " " + ShellQuote("INSERT INTO T (M, S) VALUES ('" + text + "', 'x')"));
    ASSERT_EQ(insert.exit_code, 0) << insert.err;
  }
  const std::string original = RunJetsql(ShellQuote(file) + " 'select * from T order by ID'").out;
  const ToolRun dump = RunJetsql(ShellQuote(file) + " .dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  const std::string script = jet::testing::TempPath("awkward.sql");
  std::ofstream(script, std::ios::binary) << dump.out;
  // The script is loaded once piped on standard input and once through .read; both must give the
  // same rows.
  for (const char* way : {"piped", "read"}) {
    const std::string copy = jet::testing::TempPath("awkward_copy.mdb");
    std::filesystem::remove(copy);
    ASSERT_EQ(RunJetsql("--create " + ShellQuote(copy)).exit_code, 0);
    const ToolRun load = std::string(way) == "piped" ? RunJetsql(ShellQuote(copy), dump.out)
                                                     : RunJetsql(ShellQuote(copy) + " .read " + ShellQuote(script));
    ASSERT_EQ(load.exit_code, 0) << way << load.err;
    // Compared with the source's query output, so a changed line ending in any value fails.
    EXPECT_EQ(RunJetsql(ShellQuote(copy) + " 'select * from T order by ID'").out, original) << way;
    // The AutoNumber counter goes on after the copied values.
    ASSERT_EQ(RunJetsql(ShellQuote(copy) + " \"INSERT INTO T (M) VALUES ('next')\"").exit_code, 0);
    // The copy's counter continues after the seven copied IDs, so the next insert gets 8.
    EXPECT_EQ(RunJetsql(ShellQuote(copy) + " " + ShellQuote("select ID from T where M = 'next'")).out, "ID\r\n8\r\n")
        << way;
  }
}

// The benchmark's notes (multi-line memos, quotes, wide characters) through
// jetsql's own script into a new file: mdb-export reads the same bytes.
TEST(JetsqlDumpTest, TheBenchmarkNotesComeBackThroughAJetScript) {
  // The corpus in database form, with long memos, quotes and wide characters.
  const std::string original = Corpus(1000, "mdb");
  if (original.empty()) GTEST_SKIP() << "bench/norvane_corpus is not built";
  const ToolRun dump = RunJetsql(ShellQuote(original) + " .dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  // No notes: the script carries everything in this file.
  EXPECT_EQ(dump.err, "");
  const std::string copy = jet::testing::TempPath("notes_copy.mdb");
  std::filesystem::remove(copy);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(copy)).exit_code, 0);
  const ToolRun load = RunJetsql(ShellQuote(copy), dump.out);
  ASSERT_EQ(load.exit_code, 0) << load.err;
  std::string expected, got;
  const std::string table = ShellQuote(Utf8(u8"知识点"));
  ASSERT_TRUE(RunCommand("mdb-export " + ShellQuote(original) + " " + table, &expected));
  ASSERT_TRUE(RunCommand("mdb-export " + ShellQuote(copy) + " " + table, &got));
  // Guards that the export holds real data, more than a megabyte, so the comparison is not
  // trivially equal.
  EXPECT_GT(expected.size(), 1000000u);
  // EXPECT_TRUE keeps the two large exports out of the failure message.
  EXPECT_TRUE(got == expected) << "the copy's notes differ";
  EXPECT_EQ(RunJetsql(ShellQuote(copy) + " .check").out, "ok\n");
}

// BEGIN ... COMMIT makes one transaction of many statements; an error in it
// takes all of it back; ROLLBACK and the end of the input too.
TEST(JetsqlCommandsTest, TransactionsCommitWholeOrNotAtAll) {
  // Runs transactions on one file; each case's IDs build on the cases before it.
  const std::string file = jet::testing::TempPath("transactions.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " 'CREATE TABLE T (ID LONG PRIMARY KEY, S TEXT(5))'").exit_code, 0);
  // Lists the IDs as one string, the header included: two rows give "ID 1 2 ".
  auto ids = [&] {
    std::string all;
    for (const std::string& line : Lines(RunJetsql(ShellQuote(file) + " 'select ID from T order by ID'").out))
      all += line + " ";
    return all;
  };
  struct Case {
    const char* name;
    const char* input;
    int exit_code;
    const char* ids_after;
    const char* message;
  } cases[] = {
      {"committed", "BEGIN TRANSACTION\nINSERT INTO T VALUES (1, 'a')\nINSERT INTO T VALUES (2, 'b')\nCOMMIT\n", 0,
       "ID 1 2 ", ""},
      {"an error inside", "begin\nINSERT INTO T VALUES (3, 'c')\nINSERT INTO T VALUES (4, 'toolong')\n"
                          "INSERT INTO T VALUES (5, 'e')\ncommit\n",
       1, "ID 1 2 5 ", "stdin:3: "},
      {"a key twice inside", "BEGIN WORK\nINSERT INTO T VALUES (6, 'f')\nINSERT INTO T VALUES (1, 'g')\nCOMMIT WORK\n", 1,
       "ID 1 2 5 ", "(the transaction was rolled back)"},
      {"rolled back", "BEGIN\nDELETE FROM T\nselect count(*) from T\nROLLBACK\n", -1, "ID 1 2 5 ", ""},
      {"left open", "BEGIN\nDELETE FROM T\n", 1, "ID 1 2 5 ", "the transaction left open was rolled back"},
      {"a table made inside, then a row refused", "BEGIN\nCREATE TABLE U (A LONG)\nINSERT INTO U VALUES (1)\n"
                                                  "INSERT INTO T VALUES (9, 'toolong')\nCOMMIT\n",
       1, "ID 1 2 5 ", "(the transaction was rolled back)"},
      {"twice begun", "BEGIN\nBEGIN\nROLLBACK\n", 1, "ID 1 2 5 ", "a transaction is open already"},
      {"commit alone", "COMMIT\n", 1, "ID 1 2 5 ", "COMMIT without BEGIN"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunJetsql(ShellQuote(file), c.input);
    // An exit code of -1 means the case does not check it.
    if (c.exit_code >= 0) {
      EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.err;
    }
    EXPECT_EQ(ids(), c.ids_after) << c.name;
    // An empty expected message matches any stderr.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
  // U was created inside a rolled-back transaction, so only T remains.
  EXPECT_EQ(RunJetsql(ShellQuote(file) + " .tables").out, "T\n") << "U went with its transaction";
}

// Inside BEGIN ... COMMIT a table made, dropped or given a column is what
// the next statements see; ROLLBACK (or an error) takes the file back byte
// for byte, COMMIT keeps all of it.
TEST(JetsqlCommandsTest, TablesChangedInsideATransactionAreSeenByItsStatements) {
  // Within a transaction, tables made, dropped or altered are what the next statements see; a
  // rollback or error restores the file's bytes exactly and COMMIT keeps every change.
  const std::string file = jet::testing::TempPath("transaction_tables.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " 'CREATE TABLE Old (ID LONG PRIMARY KEY, A TEXT(5))'").exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " \"INSERT INTO Old VALUES (1, 'a')\"").exit_code, 0);
  struct Case {
    const char* name;
    const char* input;
    int exit_code;
    const char* shown;   // what the transaction's last query printed
    bool kept;           // the file changed (else byte for byte as before)
    const char* tables;  // .tables afterwards, sorted
  } cases[] = {
      {"made, filled, indexed, rolled back",
       "BEGIN\nCREATE TABLE U (K LONG, S TEXT(9))\nINSERT INTO U VALUES (1, 'x')\nCREATE UNIQUE INDEX ByS ON U (S)\n"
       "INSERT INTO U VALUES (2, 'y')\nselect count(*) as n from U\nROLLBACK\n",
       0, "n\r\n2\r\n", false, "Old "},
      {"made, then a key twice", "BEGIN\nCREATE TABLE U (K LONG PRIMARY KEY)\nINSERT INTO U VALUES (1)\n"
       "INSERT INTO U VALUES (1)\nCOMMIT\n", 1, "", false, "Old "},
      {"dropped and made again, rolled back",
       "BEGIN\nDROP TABLE Old\nCREATE TABLE Old (X TEXT(3))\nINSERT INTO Old VALUES ('new')\nselect * from Old\n"
       "ROLLBACK\n",
       0, "X\r\nnew\r\n", false, "Old "},
      {"a column added and filled, rolled back",
       "BEGIN\nALTER TABLE Old ADD COLUMN N LONG\nUPDATE Old SET N = 5\nselect ID, N from Old\nROLLBACK\n", 0,
       "ID,N\r\n1,5\r\n", false, "Old "},
      {"made, filled, indexed, committed",
       "BEGIN\nCREATE TABLE U (K LONG, S TEXT(9))\nINSERT INTO U VALUES (1, 'x')\nCREATE UNIQUE INDEX ByS ON U (S)\n"
       "INSERT INTO U VALUES (2, 'y')\nselect count(*) as n from U\nCOMMIT\n",
       0, "n\r\n2\r\n", true, "Old U "},
      {"dropped and made again, committed",
       "BEGIN\nDROP TABLE Old\nCREATE TABLE Old (X TEXT(3))\nINSERT INTO Old VALUES ('new')\nCOMMIT\n"
       "select * from Old\n",
       0, "X\r\nnew\r\n", true, "Old U "},
  };
  // Each case starts from the file the cases before left.
  for (const Case& c : cases) {
    const std::string before = ReadFile(file);
    const ToolRun run = RunJetsql(ShellQuote(file), c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.shown) << c.name;
    // A rolled-back case must leave the bytes identical; a committed one must change them.
    EXPECT_EQ(ReadFile(file) != before, c.kept) << c.name;
    std::vector<std::string> tables = Lines(RunJetsql(ShellQuote(file) + " .tables").out);
    std::sort(tables.begin(), tables.end());
    std::string listed;
    for (const std::string& t : tables) listed += t + " ";
    EXPECT_EQ(listed, c.tables) << c.name;
  }
  // The file must be consistent after all the cases.
  EXPECT_EQ(RunJetsql(ShellQuote(file) + " .check").out, "ok\n");
  JET_ORACLES_OR_SKIP(oracles);
  const auto check = jet::testing::MdbCheck(file);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  // Both committed tables are listed by mdbcheck.
  EXPECT_NE(check.out.find("U: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("Old: "), std::string::npos) << check.out;
}

}  // namespace

namespace {

// A private PostgreSQL server in a temporary directory, for as long as the
// object lives; started() is false where none can run (no server
// installed, no user to run it as).
class PostgresServer {
 public:
  // Finds the newest installed server's bin directory under /usr/lib/postgresql; sort -V orders
  // version numbers naturally. Any failed step leaves started_ false and the test skips.
  PostgresServer() {
    std::string bin;
    if (!RunCommand("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1", &bin) || bin.empty()) return;
    bin_ = Lines(bin).front();
    dir_ = jet::testing::TempPath("postgres");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string out;
    // The server refuses to run as root.
    if (geteuid() == 0) {
      if (!RunCommand("id postgres >/dev/null 2>&1 && chown postgres " + ShellQuote(dir_), &out)) return;
      as_ = "runuser -u postgres -- ";
    }
    // A port from 40000 to 59999 derived from the process id: pid 12345 gives 52345.
    port_ = std::to_string(40000 + getpid() % 20000);
    // initdb with trust authentication, UTF-8 and the postgres superuser; pg_ctl -w waits for
    // startup. -k puts the socket in dir_, and an empty listen_addresses opens no TCP socket.
    started_ = RunCommand(as_ + bin_ + "/initdb -D " + ShellQuote(dir_ + "/data") + " -A trust -E UTF8 -U postgres >/dev/null 2>&1",
                          &out) &&
               RunCommand(as_ + bin_ + "/pg_ctl -w -D " + ShellQuote(dir_ + "/data") + " -l " + ShellQuote(dir_ + "/log") +
                              " -o " + ShellQuote("-k " + dir_ + " -p " + port_ + " -c listen_addresses=''") +
                              " start >/dev/null 2>&1",
                          &out);
  }
  ~PostgresServer() {
    std::string out;
    // Stops the server quickly, and only if it was started.
    if (started_) RunCommand(as_ + bin_ + "/pg_ctl -w -D " + ShellQuote(dir_ + "/data") + " stop -m fast >/dev/null 2>&1", &out);
  }
  bool started() const { return started_; }
  // psql on `database` with further arguments (already quoted).
  std::string Psql(const std::string& database, const std::string& args) const {
    // -X skips any psqlrc and -q quiets notices; -h with a directory connects through the socket
    // in it.
    return "psql -X -q -h " + ShellQuote(dir_) + " -p " + port_ + " -U postgres -d " + database + " " + args;
  }

 private:
  std::string bin_, dir_, port_, as_;
  bool started_ = false;
};

// The rows of PostgreSQL's CSV as CanonicalRows gives mdbcheck's: booleans
// t/f as 1/0, bytea without its \x.
std::vector<std::string> PostgresRows(const std::string& csv) {
  std::vector<std::string> rows;
  for (const auto& row : ParseCsv(csv)) {
    std::string line;
    for (const auto& cell : row) {
      std::string text = cell.text;
      // t and f become 1 and 0, and a bytea value loses its \x prefix, leaving the hex digits
      // mdbcheck prints.
      if (text == "t") text = "1";
      else if (text == "f") text = "0";
      else if (text.rfind("\\x", 0) == 0) text = text.substr(2);
      line += Canonical(text) + "|";
    }
    rows.push_back(line);
  }
  // The header row is dropped and the rows sorted, as CanonicalRows does.
  if (!rows.empty()) rows.erase(rows.begin());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Each Jet 4 sample dumped for PostgreSQL must load into its own database without a message and
// hold the rows mdbcheck reads.
TEST(JetsqlDumpTest, EverySampleDumpedToPostgresHoldsTheRowsMdbcheckReads) {
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  PostgresServer server;
  if (!server.started()) GTEST_SKIP() << "no PostgreSQL server can run here";
  int tables_compared = 0, database = 0;
  for (const std::string& file : AccessSamples(dir)) {
    SCOPED_TRACE(file);
    // A new database per sample, named sample0, sample1 and so on, so tables of different samples
    // never meet.
    const std::string name = "sample" + std::to_string(database++);
    std::string out;
    ASSERT_TRUE(RunCommand(server.Psql("postgres", "-c " + ShellQuote("CREATE DATABASE " + name)) + " 2>&1", &out)) << out;
    const ToolRun dump = RunJetsql(ShellQuote(file) + " '.dump --to postgres'");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    const std::string script = jet::testing::TempPath("dump_to_postgres.sql");
    std::ofstream(script, std::ios::binary) << dump.out;
    std::string loaded;
    // psql -f runs the script; stderr goes into loaded and stdout is discarded, so any message
    // makes loaded non-empty.
    ASSERT_TRUE(RunCommand(server.Psql(name, "-f " + ShellQuote(script)) + " 2>&1 >/dev/null", &loaded)) << loaded;
    EXPECT_EQ(loaded, "");
    for (const std::string& table : Tables(file)) {
      SCOPED_TRACE(table);
      const auto expected = jet::testing::RunOracle("mdbcheck", ShellQuote(file) + " --dump " + ShellQuote(table));
      ASSERT_EQ(expected.exit_code, 0) << expected.out;
      std::string quoted = "\"";
      // The table name as a quoted identifier, inner double quotes doubled.
      for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      quoted += "\"";
      std::string rows;
      // COPY ... TO STDOUT as CSV with a header gives rows in the form PostgresRows expects.
      ASSERT_TRUE(RunCommand(server.Psql(name, "-c " + ShellQuote("COPY (SELECT * FROM " + quoted +
                                                                  ") TO STDOUT WITH (FORMAT csv, HEADER)")),
                             &rows));
      EXPECT_EQ(PostgresRows(rows), CanonicalRows(expected.out));
      ++tables_compared;
    }
  }
  EXPECT_GT(tables_compared, 20);
}

}  // namespace

namespace {

// The line mdbcheck prints for `table`, or "" when it does not list it
// (it finds tables through the catalog's ParentIdName index, as Jet does).
std::string MdbCheckLine(const std::string& out, const std::string& table) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A table's line starts with its name and ": ", so a name that is a prefix of another does not
    // match.
    if (line.rfind(table + ": ", 0) == 0) return line;
  }
  return "";
}

// The CJK table name shared by the two tests below.
const std::string kKnowledge = reinterpret_cast<const char*>(u8"知识点");

TEST(JetsqlTest, TheKnowledgeTableOfACreatedDatabaseIsFoundAndConsistent) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::string file = jet::testing::TempPath("knowledge_by_jetsql.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  // An indexed TEXT column with two equal titles and one missing title: four rows that the
  // non-unique index must hold.
  const std::string script = std::string(reinterpret_cast<const char*>(
      u8"CREATE TABLE 知识点 (ID COUNTER PRIMARY KEY, 标题 TEXT(255), 内容 MEMO, 资料链接 MEMO)\n"
      u8"CREATE INDEX 标题 ON 知识点 (标题)\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('函数的定义与调用','内容','')\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('Été','x','http://a.example/')\n"
      u8"INSERT INTO 知识点 (标题,内容,资料链接) VALUES ('函数的定义与调用','again','')\n"
      u8"INSERT INTO 知识点 (内容) VALUES ('no title')\n"));
  ToolRun run = RunJetsql(ShellQuote(file), script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = RunJetsql(ShellQuote(file) + " .check");
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const jet::testing::OracleResult check = jet::testing::MdbCheck(file);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  const std::string line = MdbCheckLine(check.out, kKnowledge);
  // mdbcheck must find the table through the catalog with all four rows.
  EXPECT_NE(line.find("rows=4"), std::string::npos) << check.out;
  // The line must end in "OK"; a line shorter than two characters compares "" and fails.
  EXPECT_EQ(line.size() >= 2 ? line.substr(line.size() - 2) : "", "OK") << check.out;
  std::filesystem::remove(file);
}

TEST(JetsqlTest, TheDemoDatabaseListsItsKnowledgeTable) {
  JET_ORACLES_OR_SKIP(oracles);
  const char* bin = std::getenv("NORVANE_BIN");
  // The demo maker lives in the same build directory as jetsql; the test is skipped when it is not
  // built.
  const std::string makedemo = std::string(bin ? bin : "build") + "/tools/makedemo";
  if (!std::filesystem::exists(makedemo)) GTEST_SKIP() << makedemo << " not built";
  const std::string file = jet::testing::TempPath("demo.mdb");
  std::filesystem::remove(file);
  std::string out;
  ASSERT_TRUE(jet::testing::RunCommand(makedemo + " tools/demo-notes.txt " + ShellQuote(file) + " 2>&1", &out)) << out;
  // --system also lists system tables, so MSysObjects gets a line of its own.
  const jet::testing::OracleResult check = jet::testing::MdbCheck(file, "--system");
  EXPECT_EQ(check.exit_code, 0) << check.out;
  const std::string line = MdbCheckLine(check.out, kKnowledge);
  EXPECT_EQ(line.size() >= 2 ? line.substr(line.size() - 2) : "", "OK") << check.out;
  EXPECT_NE(MdbCheckLine(check.out, "MSysObjects").find("OK"), std::string::npos) << check.out;
  std::filesystem::remove(file);
}

}  // namespace

namespace {

// What a copy of a sample carries, as mdbcheck --schema shows it: tables,
// columns with their properties, indexes with their flags, every row, and
// the relationships.  The schema is one line per table head, column, index,
// row and relationship; each line of the original the copy lacks, or the
// copy has in its place, must be one that the copier said it could not
// carry.
struct SchemaLine {
  std::string table;  // "" for a relationship
  std::string kind;   // "table", "column", "index", "row", "relationship"
  std::string name;   // of the table, column, index or relationship; "" for a row
  bool fk = false;    // an index of a relationship
  // The line as compared: ItemText's output without the list brackets around it.
  std::string text;
};

// Returns the value of the first "name" field, up to the next double quote: a line with
// {"name":"T" gives T, and a line without one gives "".
std::string JsonName(const std::string& line) {
  const std::size_t at = line.find("{\"name\":\"");
  if (at == std::string::npos) return "";
  const std::size_t end = line.find('"', at + 9);
  return line.substr(at + 9, end - at - 9);
}

// The line without the brackets that close or open the lists around it.
std::string ItemText(std::string line, bool relationship) {
  // A table's head line is kept whole, opening brackets included.
  if (!relationship && line.rfind(" {\"name\":", 0) == 0) return line;  // a table's head
  // Repeats until a pass changes nothing: trailing ], } and commas are dropped, then an opening
  // ,"indexes":[ or ,"rows":[. The same item may end its list in one file and not in the other, so
  // only the item itself is compared.
  for (std::size_t before = 0; before != line.size();) {
    before = line.size();
    while (!line.empty() && std::string("]},").find(line.back()) != std::string::npos) line.pop_back();
    for (const char* opening : {",\"indexes\":[", ",\"rows\":["}) {
      const std::string o = opening;
      if (line.size() >= o.size() && line.compare(line.size() - o.size(), o.size(), o) == 0)
        line.resize(line.size() - o.size());
    }
  }
  return line;
}

// Reads mdbcheck's --schema output line by line: a table head switches to columns, a line ending
// in "indexes":[ switches to indexes, one ending in "rows":[ to rows, and the "relationships" line
// to relationships.
std::vector<SchemaLine> SchemaLines(const std::string& json) {
  std::vector<SchemaLine> lines;
  std::string table, kind = "table";
  bool relationships = false;
  for (const std::string& line : Lines(json)) {
    if (line.rfind("\"relationships\"", 0) == 0) {
      relationships = true;
      continue;
    }
    // The opening line of the document is no item.
    if (line.rfind("{\"tables\"", 0) == 0) continue;
    SchemaLine l;
    l.text = ItemText(line, relationships);
    if (relationships) {
      l.kind = "relationship";
      l.name = JsonName(line);
    } else if (line.rfind(" {\"name\":", 0) == 0) {
      table = JsonName(line);
      l.kind = "table";
      l.name = table;
      kind = "column";
    } else {
      l.kind = kind;
      // Rows have no name; columns and indexes take theirs from the line.
      if (kind != "row") l.name = JsonName(line);
      l.fk = kind == "index" && line.find("\"fk\":true") != std::string::npos;
    }
    l.table = relationships ? "" : table;
    // The kind changes after the line is recorded, so the line that opens a list still counts as
    // the kind before it.
    if (line.size() >= 11 && line.compare(line.size() - 11, 11, "\"indexes\":[") == 0) kind = "index";
    if (line.size() >= 8 && line.compare(line.size() - 8, 8, "\"rows\":[") == 0) kind = "row";
    lines.push_back(std::move(l));
  }
  return lines;
}

// The text must be followed by the end or by a space, ':', ',' or ')': "table T" does not match in
// "table T2: ...", and the search goes on to later places.
bool Mentions(const std::string& note, const std::string& what) {
  for (std::size_t at = note.find(what); at != std::string::npos; at = note.find(what, at + 1)) {
    const std::size_t after = at + what.size();
    if (after == note.size() || std::string(" :,)").find(note[after]) != std::string::npos) return true;
  }
  return false;
}

// A relationship needs a note naming it; a relationship index is covered by any note that starts
// with "relationship ". Other lines are covered by a note on the whole table and its rows, and
// columns and indexes also by a note naming both the table and the item.
bool Explained(const SchemaLine& line, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    if (line.kind == "relationship") {
      if (Mentions(note, "relationship " + line.name)) return true;
      continue;
    }
    if (line.fk) {
      if (note.rfind("relationship ", 0) == 0) return true;
      continue;
    }
    if (Mentions(note, "table " + line.table + " and its rows")) return true;
    if (line.kind == "table" || line.kind == "row") continue;
    if (Mentions(note, "table " + line.table) && Mentions(note, line.kind + " " + line.name)) return true;
  }
  return false;
}

// Each line of either schema not in the other, unless `notes` account for it.
void ExpectSchemaCarried(const std::string& original, const std::string& copy, const std::vector<std::string>& notes,
                         int* lines_compared) {
  // Lines are keyed by table and text, so equal rows of different tables never stand in for one
  // another.
  const std::vector<SchemaLine> from = SchemaLines(original), to = SchemaLines(copy);
  std::multiset<std::string> from_texts, to_texts;
  for (const SchemaLine& l : from) from_texts.insert(l.table + "\n" + l.text);
  for (const SchemaLine& l : to) to_texts.insert(l.table + "\n" + l.text);
  for (const SchemaLine& l : from) {
    // Presence is checked, not how often a line occurs.
    if (to_texts.count(l.table + "\n" + l.text)) ++*lines_compared;
    else EXPECT_TRUE(Explained(l, notes)) << "lost: " << l.text;
  }
  // Lines the copy has that the source lacks are changes, and must be explained the same way.
  for (const SchemaLine& l : to)
    if (!from_texts.count(l.table + "\n" + l.text)) {
      EXPECT_TRUE(Explained(l, notes)) << "changed: " << l.text;
    }
}

// The notes of a jetsql script's load: each error made one of what its
// line names (a table, an index) not carried.
std::vector<std::string> LoadNotes(const std::string& script, const std::string& errors) {
  // Each error is matched to its script line through the number after "stdin:", as in the rebuild
  // test.
  std::vector<std::string> lines, notes;
  std::istringstream in(script);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (const std::string& error : Lines(errors)) {
    const std::size_t at = error.find("stdin:");
    if (at == std::string::npos) continue;
    const std::size_t number = std::strtoul(error.c_str() + at + 6, nullptr, 10);
    if (number < 1 || number > lines.size()) continue;
    const std::string& line = lines[number - 1];
    // Returns the text between the first '[' at or after from and the ']' after it.
    const auto bracketed = [&](std::size_t from) {
      const std::size_t open = line.find('[', from), close = line.find(']', open);
      return line.substr(open + 1, close - open - 1);
    };
    // A failed CREATE TABLE [X] gives "table X and its rows: ...", which Explained accepts for
    // every line of X.
    if (line.rfind("CREATE TABLE [", 0) == 0) notes.push_back("table " + bracketed(0) + " and its rows: " + error);
    const std::size_t index = line.find(" INDEX [");
    // A failed CREATE ... INDEX [I] ON [X] gives "table X: index I: ...", which Explained accepts
    // for that index line.
    if (line.rfind("CREATE ", 0) == 0 && index != std::string::npos)
      notes.push_back("table " + bracketed(line.find(" ON [")) + ": index " + bracketed(index) + ": " + error);
  }
  return notes;
}

// Every Access sample (Jet 3 ones too) through .compact and through .dump
// into a new file:
// mdbcheck reads the same tables, columns, properties, indexes, rows and
// relationships in each copy as in the original, but for what the copier
// listed as not carried; and the compacted copy is consistent.
TEST(JetsqlCompactTest, EverySampleKeepsItsSchemaIndexesPropertiesAndRows) {
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  // lines_compared counts schema lines found in the copies; indexes_rebuilt sums .compact's index
  // counts.
  int lines_compared = 0, indexes_rebuilt = 0;
  std::vector<std::string> files = AccessSamples(dir);
  // Jet 3 samples too, copied into Jet 4 files.
  for (const std::string& file : AccessSamples(dir, "access97")) files.push_back(file);  // into Jet 4 files
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto original = jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(file));
    ASSERT_EQ(original.exit_code, 0) << original.out;

    const std::string compacted = jet::testing::TempPath("carried_compact.mdb");
    std::filesystem::remove(compacted);
    // .compact and its target form one double-quoted argument.
    const ToolRun compact = RunJetsql(ShellQuote(file) + " \".compact " + compacted + "\"");
    // The compacted file must exist even when some parts were not carried.
    ASSERT_TRUE(std::filesystem::exists(compacted)) << compact.err;
    std::vector<std::string> compact_notes;
    for (const std::string& line : Lines(compact.out)) {
      // "not carried: " is 13 characters; the rest is the note Explained reads.
      if (line.rfind("not carried: ", 0) == 0) compact_notes.push_back(line.substr(13));
      const std::size_t rows = line.find(" rows, ");
      // The number after " rows, " is the index count: "3 tables, 40 rows, 5 indexes" adds 5.
      if (rows != std::string::npos) indexes_rebuilt += std::atoi(line.c_str() + rows + 7);
    }
    // The exit status is 1 exactly when something was not carried.
    EXPECT_EQ(compact.exit_code, compact_notes.empty() ? 0 : 1) << compact.err;
    const auto copy = jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(compacted));
    ASSERT_EQ(copy.exit_code, 0) << copy.out;
    {
      SCOPED_TRACE(".compact");
      ExpectSchemaCarried(original.out, copy.out, compact_notes, &lines_compared);
    }
    const auto check = jet::testing::MdbCheck(compacted);
    EXPECT_EQ(check.exit_code, 0) << check.out;

    const ToolRun dump = RunJetsql(ShellQuote(file) + " .dump");
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    const std::string rebuilt = jet::testing::TempPath("carried_dump.mdb");
    std::filesystem::remove(rebuilt);
    ASSERT_EQ(RunJetsql("--create " + ShellQuote(rebuilt)).exit_code, 0);
    const ToolRun load = RunJetsql(ShellQuote(rebuilt), dump.out);
    // The load's errors become notes, as do the dump's own notes after their "note: " prefix.
    std::vector<std::string> dump_notes = LoadNotes(dump.out, load.err);
    for (const std::string& note : Lines(dump.err)) dump_notes.push_back(note.substr(note.find("note: ") + 6));
    const auto loaded = jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(rebuilt));
    ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
    SCOPED_TRACE(".dump --to jet");
    ExpectSchemaCarried(original.out, loaded.out, dump_notes, &lines_compared);
  }
  std::cout << "[ figures  ] schema lines carried over: " << lines_compared << "; indexes rebuilt by .compact: "
            << indexes_rebuilt << "\n";
  // Guards against a run that compacted almost nothing.
  EXPECT_GT(indexes_rebuilt, 20);
  EXPECT_GT(lines_compared, 400);
}

// The relationships and relationship indexes mdbcheck --schema reads.
std::string RelationshipSchema(const std::string& file) {
  const auto schema = jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(file));
  EXPECT_EQ(schema.exit_code, 0) << schema.out;
  std::string out;
  // Keeps the index lines marked "fk":true and everything from "relationships" on, or "(none)"
  // when there is no such section.
  for (const std::string& line : Lines(schema.out))
    if (line.find(R"("fk":true)") != std::string::npos) out += line + "\n";
  const std::size_t at = schema.out.find(R"("relationships")");
  return out + (at == std::string::npos ? "(none)" : schema.out.substr(at));
}

// An Access file's relationships, in the copies .compact and .dump make:
// the same relationships with the same flags and the same indexes, with
// nothing reported as not carried, and Jet-side readers enforce them.
TEST(JetsqlCompactTest, RelationshipsAreCarried) {
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  // A sample with relationships, among them Table2Table1.
  const std::string file = dir + "/access2000/indexTestV2000.mdb";
  const std::string original = RelationshipSchema(file);
  ASSERT_NE(original.find("Table2Table1"), std::string::npos) << original;

  const std::string compacted = jet::testing::TempPath("relationships_compact.mdb");
  std::filesystem::remove(compacted);
  const ToolRun compact = RunJetsql(ShellQuote(file) + " \".compact " + compacted + "\"");
  // .compact reports no relationship as not carried, and counts two.
  EXPECT_EQ(compact.out.find("not carried: relationship"), std::string::npos) << compact.out;
  EXPECT_NE(compact.out.find(", 2 relationships"), std::string::npos) << compact.out;
  EXPECT_EQ(RelationshipSchema(compacted), original);

  const ToolRun dump = RunJetsql(ShellQuote(file) + " \".dump --to jet\"");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  // The Jet script states the relationship as an ALTER TABLE ... FOREIGN KEY with its cascade
  // flag.
  EXPECT_NE(dump.out.find("ALTER TABLE [Table1] ADD CONSTRAINT [Table3Table1] FOREIGN KEY ([otherfk2]) REFERENCES "
                          "[Table3] ([id]) ON UPDATE CASCADE;\n"),
            std::string::npos)
      << dump.out;
  const std::string rebuilt = jet::testing::TempPath("relationships_dump.mdb");
  std::filesystem::remove(rebuilt);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(rebuilt)).exit_code, 0);
  const ToolRun load = RunJetsql(ShellQuote(rebuilt), dump.out);
  // The script loads without an error.
  EXPECT_EQ(load.exit_code, 0) << load.err;
  EXPECT_EQ(RelationshipSchema(rebuilt), original);

  // Jet-side: an orphan is refused, a cascade runs.
  for (const std::string& copy : {compacted, rebuilt}) {
    SCOPED_TRACE(copy);
    // In each copy an insert with an unmatched foreign key is refused, and a delete in Table2
    // succeeds as the relationship's cascade allows.
    const auto applied = jet::testing::JetApply(copy, R"({"op":"insert","table":"Table1","values":{"id":9001,"otherfk1":424242}}
{"op":"delete","table":"Table2","where":{"id":0}}
)");
    // The first result line is the refusal.
    EXPECT_EQ(applied.out.rfind("REFUSED", 0), 0u) << applied.out;
    EXPECT_NE(applied.out.find("\nOK"), std::string::npos) << applied.out;
    EXPECT_EQ(jet::testing::MdbCheck(copy).exit_code, 0);
  }
}

// A table with Decimal columns (made by the independent implementation)
// is carried by .compact and by .dump --to jet with its precisions, scales
// and rows; only its index over a Decimal column, whose keys this engine
// does not build, is reported, and the table is still consistent.  The
// other dialects get their own NUMERIC(p,s).
TEST(JetsqlCompactTest, DecimalTablesAreCarried) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::string file = jet::testing::TempPath("decimal_original.mdb");
  // A table with three Decimal columns: 10,2; E with no precision given; and 28,28. ByD is an
  // index over D.
  const auto made = jet::testing::JetApply(file, R"({"op":"create_table","table":"T","columns":[{"name":"ID","type":"COUNTER"},{"name":"D","type":"NUMERIC","precision":10,"scale":2},{"name":"E","type":"NUMERIC"},{"name":"F","type":"NUMERIC","precision":28,"scale":28},{"name":"N","type":"TEXT","length":20}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},{"name":"ByD","columns":["D"]}]}
{"op":"insert","table":"T","values":{"D":"12345678.91","E":"123","F":"0.1234567890123456789012345678","N":"a"}}
{"op":"insert","table":"T","values":{"D":"-0.01","E":"-999999999999999999","F":"-0.5","N":"b"}}
{"op":"insert","table":"T","values":{"D":null,"E":"0","F":null,"N":"c"}}
)", /*create_new=*/true);
  ASSERT_EQ(made.exit_code, 0) << made.out;
  // --null NULL prints nulls as a word, so a null and an empty text differ.
  const auto rows = [](const std::string& f) {
    return jet::testing::RunOracle("mdbcheck", ShellQuote(f) + " --dump T --null NULL").out;
  };
  const auto columns = [](const std::string& f) {
    std::string out;
    for (const std::string& line : Lines(jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(f)).out))
      if (line.find(R"("type":"NUMERIC")") != std::string::npos) out += line + "\n";
    return out;
  };
  const std::string original_rows = rows(file), original_columns = columns(file);
  // The second row, with the negative values of each column.
  ASSERT_NE(original_rows.find("2,-0.01,-999999999999999999,-0.5,b"), std::string::npos) << original_rows;

  const std::string compacted = jet::testing::TempPath("decimal_compact.mdb");
  std::filesystem::remove(compacted);
  const ToolRun compact = RunJetsql(ShellQuote(file) + " \".compact " + compacted + "\"");
  std::vector<std::string> notes;
  for (const std::string& line : Lines(compact.out))
    if (line.rfind("not carried: ", 0) == 0) notes.push_back(line.substr(13));
  // Exactly one note: the index over the Decimal column.
  ASSERT_EQ(notes.size(), 1u) << compact.out << compact.err;
  EXPECT_EQ(notes[0], "table T: index ByD not rebuilt: column D: this engine does not build index keys of Decimal columns");
  // Only the primary key is rebuilt; ByD is not.
  EXPECT_NE(compact.out.find("1 tables, 3 rows, 1 indexes"), std::string::npos) << compact.out;

  const ToolRun dump = RunJetsql(ShellQuote(file) + " \".dump --to jet\"");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  // E is written as DECIMAL(18,0), the precision and scale it was given by default.
  EXPECT_NE(dump.out.find("[D] DECIMAL(10,2), [E] DECIMAL(18,0), [F] DECIMAL(28,28)"), std::string::npos) << dump.out;
  EXPECT_EQ(dump.err.find("Decimal"), std::string::npos) << dump.err;
  const std::string rebuilt = jet::testing::TempPath("decimal_dump.mdb");
  std::filesystem::remove(rebuilt);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(rebuilt)).exit_code, 0);
  const ToolRun load = RunJetsql(ShellQuote(rebuilt), dump.out);
  // The load reports the same index as not built.
  EXPECT_NE(load.err.find("does not build index keys of Decimal columns"), std::string::npos) << load.err;  // ByD alone

  for (const std::string& copy : {compacted, rebuilt}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(rows(copy), original_rows);
    EXPECT_EQ(columns(copy), original_columns);
    std::unique_ptr<jet::Database> db;
    // Opens the copy through the engine itself; columns 1 to 3 are D, E and F, in creation order
    // after ID.
    ASSERT_TRUE(jet::Database::Open(copy, jet::OpenOptions{}, &db).ok());
    std::shared_ptr<const jet::TableDef> t;
    ASSERT_TRUE(db->GetTable("T", &t).ok());
    // Precision times 100 plus scale packs both into one number: 10,2 gives 1002, 18,0 gives 1800
    // and 28,28 gives 2828.
    EXPECT_EQ(int{t->columns[1].precision} * 100 + t->columns[1].scale, 1002);
    EXPECT_EQ(int{t->columns[2].precision} * 100 + t->columns[2].scale, 1800);
    EXPECT_EQ(int{t->columns[3].precision} * 100 + t->columns[3].scale, 2828);
    const auto check = jet::testing::MdbCheck(copy);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("T: rows=3"), std::string::npos) << check.out;
  }

  // The SQLite and PostgreSQL scripts use NUMERIC with the same precision and scale.
  for (const char* dialect : {"sqlite", "postgres"}) {
    const ToolRun other = RunJetsql(ShellQuote(file) + " \".dump --to " + dialect + "\"");
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_NE(other.out.find("NUMERIC(10,2), "), std::string::npos) << other.out;
    EXPECT_NE(other.out.find("NUMERIC(28,28), "), std::string::npos) << other.out;
  }
  // The three files are removed so later runs start clean.
  for (const std::string& f : {file, compacted, rebuilt}) std::filesystem::remove(f);
}

}  // namespace

namespace {

// The .property lines of a script: the properties that .dump writes as commands of their own.
std::vector<std::string> PropertyLines(const std::string& script) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(script))
    if (line.rfind(".property ", 0) == 0) lines.push_back(line);
  return lines;
}

// A file with every kind of rule and index the engine can make: the copies
// .compact and .dump make of it read back the same, carry the captions and
// descriptions too, and refuse and take the same rows.
TEST(JetsqlCompactTest, RulesIndexesAndDescriptionsHoldInEveryCopy) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::string original = jet::testing::TempPath("rules_original.mdb");
  // Two tables with required columns, captions and descriptions, allow-zero-length, a format, an
  // input mask, defaults, column and table validation rules with texts, and indexes that are
  // primary, unique, descending, null-ignoring and required.
  const std::string design = Utf8(
      u8R"J({"op":"create_table","table":"科目","columns":[{"name":"编号","type":"LONG","props":{"Required":true,"Caption":"科目编号","Description":"the subject's number"}},{"name":"名称","type":"TEXT","length":40,"props":{"Required":true,"AllowZeroLength":false,"Format":">"}}],"indexes":[{"name":"PrimaryKey","columns":["编号"],"primary":true},{"name":"名称","columns":["名称"],"unique":true}]}
{"op":"create_table","table":"知识点","props":{"ValidationRule":"[开始]<=[结束]","ValidationText":"开始不能晚于结束"},"columns":[{"name":"ID","type":"COUNTER"},{"name":"标题","type":"TEXT","length":100,"props":{"Required":true,"AllowZeroLength":false,"Description":"标题's text"}},{"name":"分数","type":"LONG","props":{"DefaultValue":"0","ValidationRule":"Between 0 And 100","ValidationText":"分数必须在0到100之间"}},{"name":"科目","type":"LONG"},{"name":"开始","type":"DATETIME"},{"name":"结束","type":"DATETIME","props":{"DefaultValue":"Date()"}},{"name":"备注","type":"MEMO","props":{"AllowZeroLength":true}},{"name":"标签","type":"TEXT","length":20,"props":{"DefaultValue":"\"无'\"","InputMask":"CCCC"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true},{"name":"标题分数","columns":["标题","分数 DESC"],"unique":true},{"name":"标签","columns":["标签"],"ignore_nulls":true},{"name":"科目","columns":["科目"],"required":true},{"name":"开始","columns":["开始 DESC"]}]}
{"op":"insert","table":"科目","values":{"编号":1,"名称":"数学"}}
{"op":"insert","table":"科目","values":{"编号":2,"名称":"语文"}}
{"op":"insert","table":"知识点","values":{"标题":"函数","分数":90,"科目":1,"开始":"2024-01-02 00:00:00","结束":"2024-02-01 00:00:00","备注":""}}
{"op":"insert","table":"知识点","values":{"标题":"Abc","分数":5,"科目":2,"开始":"2024-03-02 10:00:00","结束":"2024-03-02 11:00:00","备注":"x","标签":"甲"}}
)J");
  const auto made = jet::testing::JetApply(original, design, true);
  // The oracle must accept every step of the design.
  ASSERT_EQ(made.out.find("REFUSED"), std::string::npos) << made.out;

  const std::string compacted = jet::testing::TempPath("rules_compacted.mdb");
  std::filesystem::remove(compacted);
  const ToolRun compact = RunJetsql(ShellQuote(original) + " \".compact " + compacted + "\"");
  EXPECT_EQ(compact.exit_code, 0) << compact.out << compact.err;
  // Two indexes in the first table and five in the second make seven; two rows each make four.
  EXPECT_NE(compact.out.find("2 tables, 4 rows, 7 indexes"), std::string::npos) << compact.out;
  const ToolRun dump = RunJetsql(ShellQuote(original) + " .dump");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  const std::string rebuilt = jet::testing::TempPath("rules_rebuilt.mdb");
  std::filesystem::remove(rebuilt);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(rebuilt)).exit_code, 0);
  const ToolRun load = RunJetsql(ShellQuote(rebuilt), dump.out);
  EXPECT_EQ(load.exit_code, 0) << load.err;
  // The load must produce no message at all.
  EXPECT_EQ(load.err, "");

  const auto schema = [](const std::string& file) {
    return jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(file)).out;
  };
  const std::string expected_schema = schema(original);
  ASSERT_NE(expected_schema.find("\"validationRule\":\"Between 0 And 100\""), std::string::npos) << expected_schema;
  // jetsql's own .schema shows the descending index columns.
  const std::string our_schema = RunJetsql(ShellQuote(original) + " .schema").out;  // shows DESC, which mdbcheck does not
  ASSERT_NE(our_schema.find(" DESC"), std::string::npos) << our_schema;
  const std::vector<std::string> properties = PropertyLines(dump.out);
  // At least 18 .property lines are expected from the dump.
  ASSERT_GE(properties.size(), 18u) << dump.out;
  for (const std::string& copy : {compacted, rebuilt}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(schema(copy), expected_schema);
    EXPECT_EQ(RunJetsql(ShellQuote(copy) + " .schema").out, our_schema);
    // Captions, descriptions, formats and input masks, which mdbcheck does
    // not show, as the copy's own dump gives them.
    EXPECT_EQ(PropertyLines(RunJetsql(ShellQuote(copy) + " .dump").out), properties);
  }

  // The rules hold in each copy as in the original: the same rows refused
  // and taken, by Jet's rules as the oracle applies them.
  const std::string writes = Utf8(
      u8R"J({"op":"insert","table":"知识点","values":{"标题":"越界","分数":200,"科目":1,"开始":"2024-06-01 00:00:00","结束":"2024-06-02 00:00:00"}}
{"op":"insert","table":"知识点","values":{"标题":"ABC","分数":5,"科目":1,"开始":"2024-06-01 00:00:00","结束":"2024-06-02 00:00:00"}}
{"op":"insert","table":"知识点","values":{"标题":"","分数":5,"科目":1,"开始":"2024-06-01 00:00:00","结束":"2024-06-02 00:00:00"}}
{"op":"insert","table":"知识点","values":{"标题":"无科目","分数":5,"开始":"2024-06-01 00:00:00","结束":"2024-06-02 00:00:00"}}
{"op":"insert","table":"知识点","values":{"标题":"倒序","科目":1,"开始":"2024-05-02 00:00:00","结束":"2024-05-01 00:00:00"}}
{"op":"insert","table":"科目","values":{"编号":3,"名称":"数学"}}
{"op":"insert","table":"知识点","values":{"标题":"ABC","分数":6,"科目":2,"开始":"2024-06-01 00:00:00","结束":"2024-06-02 00:00:00"}}
)J");
  std::string expected_verdicts;
  // Each file is copied to a scratch file first, so the writes never change the files compared
  // above.
  for (const std::string& file : {original, compacted, rebuilt}) {
    const std::string scratch = jet::testing::TempPath("rules_scratch.mdb");
    std::filesystem::copy_file(file, scratch, std::filesystem::copy_options::overwrite_existing);
    std::string verdicts;
    for (const std::string& line : Lines(jet::testing::JetApply(scratch, writes).out))
      if (line.rfind("OK", 0) == 0 || line.rfind("REFUSED", 0) == 0) verdicts += line.substr(0, line.find(':')) + "\n";
    // The source file's verdicts are checked against the expected list and then required of both
    // copies.
    if (expected_verdicts.empty()) {
      expected_verdicts = verdicts;
      EXPECT_EQ(verdicts, "REFUSED\nREFUSED\nREFUSED\nREFUSED\nREFUSED\nREFUSED\nOK\n");
    } else {
      EXPECT_EQ(verdicts, expected_verdicts) << file;
    }
  }
  // And in jetsql itself on the copy.
  const ToolRun refused = RunJetsql(ShellQuote(compacted) + " " +
                                    ShellQuote(Utf8(u8"INSERT INTO 知识点 (标题, 分数, 科目) VALUES ('越界', 200, 1)")));
  EXPECT_EQ(refused.exit_code, 1);
  // jetsql shows the column's validation text when the rule refuses the row.
  EXPECT_NE(refused.err.find(Utf8(u8"分数必须在0到100之间")), std::string::npos) << refused.err;
}

// .property sets one property of a table or column, and refuses what does
// not fit, changing nothing then.
TEST(JetsqlCommandsTest, PropertySetsOnePropertyAndRefusesWhatDoesNotFit) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::string file = jet::testing::TempPath("property.mdb");
  std::filesystem::remove(file);
  ASSERT_EQ(RunJetsql("--create " + ShellQuote(file)).exit_code, 0);
  ASSERT_EQ(RunJetsql(ShellQuote(file) + " 'CREATE TABLE T (a LONG, b TEXT(10))'").exit_code, 0);
  // Properties of a column and of the table itself, typed memo, yesno or text; '' inside the
  // quoted value is one quote, so the default is the literal "it's" with its double quotes.
  const ToolRun set = RunJetsql(ShellQuote(file),
                                ".property T a ValidationRule memo '>0 Or Is Null'\n"
                                ".property T b DefaultValue memo '\"it''s\"'\n"
                                ".property T b AllowZeroLength yesno False\n"
                                ".property T ValidationText text 'a''s rule'\n");
  EXPECT_EQ(set.exit_code, 0) << set.err;
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {".property T a Required yesno maybe", "True or False"},
      {".property T a DecimalPlaces byte 300", "no 8-bit number"},
      {".property T a Caption float 1", "no property type"},
      {".property T nosuch Caption text x", "no column nosuch"},
      {".property Nosuch Caption text x", "Nosuch"},
  };
  // Taken after the valid properties were set, so each refused command must leave these bytes.
  const std::string before = ReadFile(file);
  for (const Case& c : cases) {
    const ToolRun run = RunJetsql(ShellQuote(file), std::string(c.command) + "\n");
    EXPECT_EQ(run.exit_code, 1) << c.command;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.command << ": " << run.err;
  }
  // In a transaction a failed one takes the others with it.
  const ToolRun grouped = RunJetsql(ShellQuote(file), "BEGIN;\n.property T a Caption text kept\n"
                                                      ".property T a Required yesno maybe\nCOMMIT;\n");
  EXPECT_EQ(grouped.exit_code, 1);
  EXPECT_NE(grouped.err.find("the transaction was rolled back"), std::string::npos) << grouped.err;
  EXPECT_EQ(ReadFile(file), before);
  const std::string schema = jet::testing::RunOracle("mdbcheck", "--schema " + ShellQuote(file)).out;
  EXPECT_NE(schema.find("\"validationRule\":\">0 Or Is Null\""), std::string::npos) << schema;
  // mdbcheck reads the new rules: AllowZeroLength false and the quoted default.
  EXPECT_NE(schema.find("\"allowZeroLength\":false,\"default\":\"\\\"it's\\\"\""), std::string::npos) << schema;
  // The rule holds from then on.
  const ToolRun refused = RunJetsql(ShellQuote(file) + " 'INSERT INTO T (a, b) VALUES (-1, \"x\")'");
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  // An empty text is refused now that AllowZeroLength is False.
  const ToolRun empty_text = RunJetsql(ShellQuote(file) + " \"INSERT INTO T (a, b) VALUES (1, '')\"");
  EXPECT_EQ(empty_text.exit_code, 1) << empty_text.err;
  // Without a value for b, the default fills in it's.
  const ToolRun defaulted = RunJetsql(ShellQuote(file), "INSERT INTO T (a) VALUES (1);\nSELECT b FROM T;\n");
  EXPECT_EQ(defaulted.exit_code, 0) << defaulted.err;
  EXPECT_NE(defaulted.out.find("it's"), std::string::npos) << defaulted.out;
}

}  // namespace
