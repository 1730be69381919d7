// New databases and tables, as the engine makes them, read back by the
// engine, by mdbtools and by mdb-reader; the checker on them, clean and
// damaged.
#include "jet/create.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "jet/check.h"
#include "jet/format/index_key.h"
#include "jet/format/index_page.h"
#include "jet/index_create.h"
#include "jet/index_maintainer.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

// Views a UTF-8 u8 literal (char8_t in C++20) as a std::string, so non-ASCII table and column
// names can be written as literals and compared with what the engine and the outside tools return.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Runs a command through the shell and collects only its standard output. It returns an empty
// string when popen fails, and when status is given it stores pclose's raw wait status, not the
// bare exit code.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child, so the status is known only after all its output has been read.
  int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

// Asks the shell whether a tool is on PATH; its output is discarded, so only the exit status
// decides.
bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Tests skip when an outside reader is absent, but with CI set to exactly "true" they fail
// instead, so a machine without the tools cannot pass by skipping.
bool CiMode() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Reads the whole file as raw bytes. Tests compare these vectors to show that a refused or
// rolled-back operation left the file unchanged. A missing file gives an empty vector.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory, named from the process id and the test name, so tests and
    // parallel runs share no files; remove_all first clears what an interrupted earlier run left.
    dir_ = fs::temp_directory_path() / ("create_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "data.mdb").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opening failures are only EXPECTed, so the caller gets a null pointer and must check it. The
  // index maintainer is installed on every database opened here before any rows are inserted.
  std::unique_ptr<Database> OpenForWriting() {
    OpenOptions o;
    o.read_only = false;
    std::unique_ptr<Database> db;
    Status s = Database::Open(path_, o, &db);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (db) InstallIndexMaintainer(*db);
    return db;
  }

  // The fourth initializer of ID sets autonumber, and 255 there is only the text width that comes
  // before it. The other three columns are Memo, all names are CJK, and ID is the primary key.
  static TableDesign KnowledgeTable() {
    return TableDesign{U8(u8"知识点"),
                     {{"ID", ColumnType::kLong, 255, true},
                      {U8(u8"标题"), ColumnType::kMemo},
                      {U8(u8"内容"), ColumnType::kMemo},
                      {U8(u8"资料链接"), ColumnType::kMemo}},
                     {"ID"}};
  }

  // A failure of the checker itself fails the test; the problems it finds are returned so each
  // test can judge them.
  std::vector<std::string> Check(Database& db) {
    std::vector<std::string> problems;
    Status s = CheckDatabase(db, &problems);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return problems;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(CreateTest, ANewDatabaseHoldsJetsSystemTablesAndNothingElse) {
  ASSERT_TRUE(CreateDatabase(path_).ok());
  auto db = OpenForWriting();
  ASSERT_TRUE(db);
  // TableNames lists user tables only, so the four system tables opened below do not appear in it.
  EXPECT_TRUE(db->TableNames().empty());
  for (const char* system : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}) {
    std::shared_ptr<const TableDef> t;
    EXPECT_TRUE(db->GetTable(system, &t).ok()) << system;
  }
  EXPECT_EQ(db->info().jet_version, 4);
  EXPECT_FALSE(db->info().has_password);
  EXPECT_TRUE(Check(*db).empty());
  if (!Have("mdb-tables")) {
    if (CiMode()) FAIL() << "mdbtools missing";
    GTEST_SKIP() << "mdbtools missing; skipping the independent reader";
  }
  // -S includes system tables and -1 prints one name per line; the independent reader must list
  // exactly the four system tables, in this order.
  EXPECT_EQ(Shell("mdb-tables -S -1 " + path_), "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
  EXPECT_EQ(Shell("mdb-ver " + path_), "JET4\n");
  // Creating over an existing file is refused and leaves it alone.
  const auto before = FileBytes(path_);
  // This refusal check runs only when mdbtools is present, because GTEST_SKIP above returns from
  // the test first.
  EXPECT_EQ(CreateDatabase(path_).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(CreateTest, TheKnowledgeTableIsReadAlikeByAllThreeReaders) {
  ASSERT_TRUE(CreateDatabase(path_).ok());
  auto db = OpenForWriting();
  ASSERT_TRUE(CreateTable(*db, KnowledgeTable()).ok());
  ASSERT_EQ(db->TableNames(), std::vector<std::string>{U8(u8"知识点")});
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db->GetTable(U8(u8"知识点"), &t).ok());
  ASSERT_EQ(t->indexes.size(), 1u);
  EXPECT_TRUE(t->indexes[0].primary());
  // ID's AutoNumber flag comes from KnowledgeTable's fourth initializer.
  EXPECT_TRUE(t->columns[0].autonumber());

  struct Note {
    std::string title, content, link;
  };
  // 20000 characters is far more than one row can hold, so this value must be written to
  // long-value pages and read back whole.
  const std::string long_text(20000, 'x');
  const Note notes[] = {{U8(u8"函数的定义与调用"), U8(u8"定义‘函数’时"), "http://a.example/1"},
                        {U8(u8"emoji 😀"), "", ""},
                        {"plain", long_text, U8(u8"资料")}};
  ASSERT_TRUE(db->BeginWrite().ok());
  for (const Note& n : notes) {
    // ID is left null so the AutoNumber assigns 1, 2, 3 in insert order, as the exported lines
    // below expect. An empty content becomes a null Value, while an empty link stays an empty
    // string, so row 2 shows null for 内容 and "" for 资料链接.
    Row row{std::monostate{}, n.title, n.content.empty() ? Value{} : Value{n.content}, n.link};
    ASSERT_TRUE(db->InsertRow(*t, &row, nullptr).ok());
  }
  ASSERT_TRUE(db->Commit().ok());
  for (const std::string& p : Check(*db)) ADD_FAILURE() << p;

  if (!Have("mdb-export")) {
    if (CiMode()) FAIL() << "mdbtools missing";
    GTEST_SKIP() << "mdbtools missing; skipping the independent readers";
  }
  std::string csv = Shell("mdb-export " + path_ + " " + U8(u8"知识点"));
  std::istringstream lines(csv);
  std::string line;
  // The first line is the header; after it, mdb-export quotes text values but not numbers.
  std::getline(lines, line);
  EXPECT_EQ(line, U8(u8"ID,标题,内容,资料链接"));
  std::getline(lines, line);
  EXPECT_EQ(line, U8(u8"1,\"函数的定义与调用\",\"定义‘函数’时\",\"http://a.example/1\""));
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("2,\"emoji ", 0), 0u) << line;  // mdbtools prints characters beyond UCS-2 as ??
  std::getline(lines, line);
  // The exact comparison shows the 20000-character memo comes back whole through the long-value
  // pages.
  EXPECT_EQ(line, "3,\"plain\",\"" + long_text + U8(u8"\",\"资料\""));

  // The path is relative, so this part runs only from a working directory where tests/node is
  // reachable.
  if (!fs::exists("tests/node/node_modules/mdb-reader")) {
    if (CiMode()) FAIL() << "mdb-reader missing in tests/node (npm ci)";
    GTEST_SKIP() << "mdb-reader missing in tests/node; skipping it";
  }
  std::string json = Shell("node tests/node/read_table.mjs " + path_ + " " + U8(u8"知识点"));
  std::istringstream rows(json);
  std::getline(rows, line);
  // The script prints one JSON object per row, with keys in column order.
  EXPECT_EQ(line, U8(u8"{\"ID\":1,\"标题\":\"函数的定义与调用\",\"内容\":\"定义‘函数’时\",\"资料链接\":\"http://a.example/1\"}"));
  std::getline(rows, line);
  EXPECT_EQ(line, U8(u8"{\"ID\":2,\"标题\":\"emoji 😀\",\"内容\":null,\"资料链接\":\"\"}"));
  std::getline(rows, line);
  EXPECT_NE(line.find(long_text), std::string::npos);
}

TEST_F(CreateTest, BadTableDesignsAreRefusedAndLeaveTheFileAsItWas) {
  ASSERT_TRUE(CreateDatabase(path_).ok());
  auto db = OpenForWriting();
  ASSERT_TRUE(CreateTable(*db, KnowledgeTable()).ok());
  // The snapshot is taken after the first table exists. Each refused design must leave the file
  // byte-identical to it.
  const auto before = FileBytes(path_);
  struct Case {
    const char* name;
    TableDesign design;
    Status::Code code;
  };
  // "column twice" shows that column names clash regardless of case. AutoNumber is accepted only
  // on a Long. TEXT is limited to 255 characters. A key on Memo or Yes/No is a valid design the
  // engine cannot key, so it returns NotSupported rather than InvalidArgument.
  const Case cases[] = {
      {"existing name, other case", TableDesign{U8(u8"知识点"), {{"A", ColumnType::kLong}}, {}}, Status::Code::kInvalidArgument},
      {"no columns", TableDesign{"T", {}, {}}, Status::Code::kInvalidArgument},
      {"column twice", TableDesign{"T", {{"a", ColumnType::kLong}, {"A", ColumnType::kText}}, {}}, Status::Code::kInvalidArgument},
      {"counter on text", TableDesign{"T", {{"a", ColumnType::kText, 10, true}}, {}}, Status::Code::kInvalidArgument},
      {"text too wide", TableDesign{"T", {{"a", ColumnType::kText, 300}}, {}}, Status::Code::kInvalidArgument},
      {"key not a column", TableDesign{"T", {{"a", ColumnType::kLong}}, {"b"}}, Status::Code::kInvalidArgument},
      {"key on a memo", TableDesign{"T", {{"a", ColumnType::kMemo}}, {"a"}}, Status::Code::kNotSupported},
      {"key on a Yes/No", TableDesign{"T", {{"a", ColumnType::kBoolean}}, {"a"}}, Status::Code::kNotSupported},
  };
  // All cases run on the same database, one after another, so a case that wrote anything before
  // refusing would also show in the byte compare of every later case.
  for (const Case& c : cases) {
    EXPECT_EQ(CreateTable(*db, c.design).code(), c.code) << c.name;
    EXPECT_EQ(FileBytes(path_), before) << c.name;
  }
}

// Every table gets its entries in every catalog index whatever its name's
// characters: a reader that finds tables through ParentIdName, as Jet
// does, lists them all.
TEST_F(CreateTest, EveryNewTableIsFoundThroughTheCatalogsNameIndex) {
  JET_ORACLES_OR_SKIP(oracles);
  ASSERT_TRUE(CreateDatabase(path_).ok());
  // The names mix CJK, accented and other non-ASCII Latin letters, a hyphen and kana, so that
  // entries are needed for names beyond plain ASCII.
  const std::vector<std::string> names = {U8(u8"知识点"), U8(u8"Ünïcode Ǆ-名"), "a-b", U8(u8"ノート")};
  {
    auto db = OpenForWriting();
    ASSERT_TRUE(CreateTable(*db, KnowledgeTable()).ok());
    for (std::size_t i = 1; i < names.size(); ++i) {
      // These tables are keyed on the text column T rather than on the AutoNumber, so each also
      // gets a text-keyed primary index.
      ASSERT_TRUE(CreateTable(*db, TableDesign{names[i], {{"ID", ColumnType::kLong, 255, true}, {"T", ColumnType::kText, 40}}, {"T"}}).ok())
          << names[i];
    }
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckDatabase(*db, &problems).ok());
    for (const std::string& p : problems) ADD_FAILURE() << p;
  }
  const testing::OracleResult r = testing::MdbCheck(path_, "--system");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // A table counts as found only when a line starts with "name: " and ends in "| OK". A table
  // missing from the output gives false, so a table the name index hides fails here.
  auto listed_ok = [&](const std::string& name) {
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(name + ": ", 0) == 0) return line.size() >= 4 && line.compare(line.size() - 4, 4, "| OK") == 0;
    }
    return false;
  };
  for (const std::string& name : names) EXPECT_TRUE(listed_ok(name)) << name << "\n" << r.out;
  // MSysObjects itself must also be listed as OK.
  EXPECT_TRUE(listed_ok("MSysObjects")) << r.out;
}

// `.check` recomputes every text index entry from its row: an entry whose
// key bytes differ from the row's key (here one sort byte of a title) is
// reported, as a missing entry and a stray one.
TEST_F(CreateTest, TheCheckerComparesTextEntriesWithTheirRowsKeys) {
  ASSERT_TRUE(CreateDatabase(path_).ok());
  auto db = OpenForWriting();
  ASSERT_TRUE(CreateTable(*db, TableDesign{"T", {{"Title", ColumnType::kText, 100}}, {"Title"}}).ok());
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db->GetTable("T", &t).ok());
  ASSERT_TRUE(db->BeginWrite().ok());
  // Three titles with different sort keys; they all fit in the single root leaf whose bytes are
  // patched below.
  for (const char8_t* title : {u8"知识点", u8"Été", u8"abc"}) {
    Row row{U8(title)};
    ASSERT_TRUE(db->InsertRow(*t, &row, nullptr).ok());
  }
  ASSERT_TRUE(db->Commit().ok());
  ASSERT_TRUE(Check(*db).empty());
  const std::uint32_t root = t->real_indexes[0].first_page;
  // The patch goes through the pager directly, in its own write, so the row stays as it was and
  // only the stored key of its index entry changes.
  ASSERT_TRUE(db->pager().BeginWrite().ok());
  PageBytes bytes;
  ASSERT_TRUE(db->pager().Read(root, &bytes).ok());
  std::vector<std::uint8_t> changed = *bytes;
  // These asserts confirm the expected bytes before anything is changed, so a change in the key
  // encoding stops the test instead of corrupting a different byte.
  ASSERT_EQ(changed[0x1E0], 0x7F);      // the first entry's flag byte: "abc" sorts first
  ASSERT_EQ(changed[0x1E1], 0x4A);      // its first sort byte, "a"
  changed[0x1E1] = 0x4C;                // now "b"
  ASSERT_TRUE(db->pager().Write(root, changed).ok());
  ASSERT_TRUE(db->pager().Commit().ok());
  // One changed key byte shows up twice: the row finds no entry under its recomputed key, and the
  // altered entry matches no row.
  const auto problems = Check(*db);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_NE(all.find("1 rows have no index entry"), std::string::npos) << all;
  EXPECT_NE(all.find("1 index entries match no row"), std::string::npos) << all;
}

// A file written before every name had its ParentIdName entry: the entry
// of 知识点 is taken out (as such files lack it), the checkers see it
// missing, and AddMissingCatalogEntries puts it back.
TEST_F(CreateTest, MissingCatalogEntriesAreAddedBack) {
  JET_ORACLES_OR_SKIP(oracles);
  ASSERT_TRUE(CreateDatabase(path_).ok());
  {
    auto db = OpenForWriting();
    ASSERT_TRUE(CreateTable(*db, KnowledgeTable()).ok());
    std::shared_ptr<const TableDef> msys, table;
    ASSERT_TRUE(db->GetTable("MSysObjects", &msys).ok());
    ASSERT_TRUE(db->GetTable(U8(u8"知识点"), &table).ok());
    ASSERT_TRUE(db->BeginWrite().ok());
    // The catalog row of 知识点, and its entry in ParentIdName (real index 0).
    RowId row_id;
    Row catalog_row;
    // The callback returns false to stop the scan at the catalog row of 知识点, keeping its RowId and
    // values.
    ASSERT_TRUE(db->Scan(*msys, ScanOptions{}, [&](RowId id, const Row& row) {
                    const auto* name = std::get_if<std::string>(&row[msys->FindColumn("Name")]);
                    if (name && *name == U8(u8"知识点")) {
                      row_id = id;
                      catalog_row = row;
                      return false;
                    }
                    return true;
                  }).ok());
    const RealIndex& parent_id_name = msys->real_indexes[0];
    std::vector<std::uint8_t> key;
    // The key is recomputed with the engine's own encoder, so RemoveIndexEntry finds exactly that
    // leaf entry.
    ASSERT_TRUE(EncodeIndexKey(*msys, parent_id_name, catalog_row, &key).ok());
    IndexPageChanges changes;
    // RemoveIndexEntry changes only index pages. Page 2, MSysObjects' definition, keeps an entry
    // count for the index, which the next lines lower by one to match.
    ASSERT_TRUE(RemoveIndexEntry(db->pager(), parent_id_name.first_page, LeafEntry(key, row_id), &changes).ok());
    PageBytes tdef;
    ASSERT_TRUE(db->pager().Read(2, &tdef).ok());
    std::vector<std::uint8_t> bytes = *tdef;
    bytes[0x3F + 4] -= 1;  // its entry count
    ASSERT_TRUE(db->pager().Write(2, bytes).ok());
    ASSERT_TRUE(db->Commit().ok());
    EXPECT_FALSE(Check(*db).empty());
  }
  testing::OracleResult r = testing::MdbCheck(path_);
  // With the entry gone, the outside checker, which finds tables through ParentIdName, no longer
  // lists the table at all.
  EXPECT_EQ(r.out.find(U8(u8"知识点: ")), std::string::npos) << "the table should be hidden now:\n" << r.out;
  {
    auto db = OpenForWriting();
    int added = -1;
    ASSERT_TRUE(AddMissingCatalogEntries(*db, &added).ok());
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(Check(*db).empty());
    // The second call adds nothing, so running the repair twice is harmless.
    ASSERT_TRUE(AddMissingCatalogEntries(*db, &added).ok());
    EXPECT_EQ(added, 0) << "nothing left to add";
  }
  r = testing::MdbCheck(path_, "--system");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(U8(u8"知识点: ")), std::string::npos) << r.out;
}

TEST_F(CreateTest, TheCheckerFindsAWrongRowCountAndAMissingIndexEntry) {
  ASSERT_TRUE(CreateDatabase(path_).ok());
  auto db = OpenForWriting();
  ASSERT_TRUE(CreateTable(*db, TableDesign{"T", {{"ID", ColumnType::kLong, 255, true}, {"V", ColumnType::kDouble}}, {"ID"}}).ok());
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db->GetTable("T", &t).ok());
  ASSERT_TRUE(db->BeginWrite().ok());
  // 50 rows, with IDs 1..50 assigned by the AutoNumber and V values 0, 0.5, … 24.5.
  for (int i = 0; i < 50; ++i) {
    Row row{std::monostate{}, 0.5 * i};
    ASSERT_TRUE(db->InsertRow(*t, &row, nullptr).ok());
  }
  ASSERT_TRUE(db->Commit().ok());
  ASSERT_TRUE(Check(*db).empty());

  // Damage one thing at a time in the pages, through the pager.
  const std::uint32_t tdef = t->tdef_page, root = t->real_indexes[0].first_page;
  // Each damage is made in its own pager write. An ASSERT failing inside this lambda returns only
  // from the lambda, not from the test.
  auto patch = [&](std::uint32_t page, std::size_t offset, std::uint8_t value) {
    ASSERT_TRUE(db->pager().BeginWrite().ok());
    PageBytes bytes;
    ASSERT_TRUE(db->pager().Read(page, &bytes).ok());
    std::vector<std::uint8_t> changed = *bytes;
    changed[offset] = value;
    ASSERT_TRUE(db->pager().Write(page, changed).ok());
    ASSERT_TRUE(db->pager().Commit().ok());
  };
  // The original definition page is kept so the row count can be restored and the second damage
  // checked on its own.
  PageBytes original;
  ASSERT_TRUE(db->pager().BeginRead().ok());
  ASSERT_TRUE(db->pager().Read(tdef, &original).ok());
  db->pager().EndRead();
  // Lowering the stored count to 49 against the 50 rows inserted must give exactly one problem,
  // naming both numbers.
  patch(tdef, 0x10, 49);  // the row count
  auto problems = Check(*db);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("counts 49 rows, the pages hold 50"), std::string::npos) << problems[0];
  patch(tdef, 0x10, (*original)[0x10]);

  // The first leaf entry's row number points at a row that does not exist.
  ASSERT_TRUE(db->pager().BeginRead().ok());
  PageBytes leaf;
  ASSERT_TRUE(db->pager().Read(root, &leaf).ok());
  db->pager().EndRead();
  // The first-entry offset patched below is valid only when the root page is itself the single
  // leaf, so the test stops otherwise.
  const bool single_leaf = (*leaf)[0] == 0x04;
  ASSERT_TRUE(single_leaf);
  // Overwriting one byte of the first entry's row number leaves its row unreferenced and the entry
  // pointing nowhere, which gives the two problems expected.
  patch(root, 0x1E0 + 8, 0xEE);
  problems = Check(*db);
  ASSERT_EQ(problems.size(), 2u) << (problems.empty() ? "" : problems[0]);
  EXPECT_NE(problems[0].find("1 rows have no index entry"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("1 index entries match no row"), std::string::npos) << problems[1];
}

// ---- Tables made inside a write transaction --------------------------------

TableDesign NotesTable() {
  return TableDesign{"Notes",
                   {{"ID", ColumnType::kLong, 255, true}, {"Title", ColumnType::kText, 40}, {"Body", ColumnType::kMemo}},
                   {"ID"}};
}

// Looks the table up on every call, so it works on a table created or remade earlier in the same
// transaction. For example, i=3 gives a 3000-character body of 'd', and i=4 gives 20 characters of
// 'e'.
Status InsertNote(Database& db, const std::string& table, int i) {
  std::shared_ptr<const TableDef> t;
  JET_RETURN_IF_ERROR(db.GetTable(table, &t));
  // Every third body is too long for the row: it goes to long-value pages.
  Row row{std::monostate{}, "note " + std::to_string(i), std::string(i % 3 == 0 ? 3000 : 20, 'a' + i % 26)};
  return db.InsertRow(*t, &row, nullptr);
}

// mdbcheck's verdict on `table`: true when it lists it as OK.
bool ListedOk(const std::string& out, const std::string& table) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(table + ": ", 0) == 0) return line.size() >= 4 && line.compare(line.size() - 4, 4, "| OK") == 0;
  // False when no line names the table.
  return false;
}

// Inside one write transaction a new table is found, takes rows (data,
// long-value and usage-map pages), a second index and rows after it; the
// commit shows all of it to every reader.
TEST_F(CreateTest, ATableMadeInsideAWriteTakesRowsAndIndexesBeforeItsCommit) {
  ASSERT_TRUE(CreateDatabase(path_).ok());
  constexpr int kRows = 300;
  {
    auto db = OpenForWriting();
    // The write transaction is opened first, so CreateTable, the inserts and CreateIndex all join
    // it.
    ASSERT_TRUE(db->BeginWrite().ok());
    ASSERT_TRUE(CreateTable(*db, NotesTable()).ok());
    EXPECT_EQ(db->TableNames(), std::vector<std::string>{"Notes"});
    // 299 rows go in before the index and one after it, so both the indexing of existing rows and
    // the index update on a later insert are covered.
    for (int i = 0; i < kRows - 1; ++i) ASSERT_TRUE(InsertNote(*db, "Notes", i).ok()) << i;
    IndexDesign by_title{"Notes", "ByTitle", {{"Title"}}, true};
    ASSERT_TRUE(CreateIndex(*db, by_title).ok());
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(db->GetTable("Notes", &t).ok());
    EXPECT_EQ(t->indexes.size(), 2u);
    ASSERT_TRUE(InsertNote(*db, "Notes", kRows - 1).ok());
    ASSERT_TRUE(db->Commit().ok());
    for (const std::string& p : Check(*db)) ADD_FAILURE() << p;
  }
  // A freshly opened Database reads the count and indexes from the file, not from the first
  // handle's state.
  auto db = OpenForWriting();
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db->GetTable("Notes", &t).ok());
  std::uint32_t rows = 0;
  ASSERT_TRUE(db->RowCount(*t, &rows).ok());
  EXPECT_EQ(rows, std::uint32_t{kRows});
  EXPECT_EQ(t->indexes.size(), 2u);

  JET_ORACLES_OR_SKIP(oracles);
  const testing::OracleResult r = testing::MdbCheck(path_);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(ListedOk(r.out, "Notes")) << r.out;
  if (!Have("mdb-export")) {
    if (CiMode()) FAIL() << "mdbtools missing";
    GTEST_SKIP() << "mdbtools missing; skipping the independent reader";
  }
  const std::string csv = Shell("mdb-export " + path_ + " Notes");
  // One header line plus one line per row gives kRows + 1 newlines; this holds only because no
  // exported value contains a newline.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kRows + 1);
  EXPECT_NE(csv.find("\"note 299\""), std::string::npos);
}

// Whatever a transaction did to the catalog, Rollback leaves the file byte
// for byte as it was and the Database's catalog with it: the tables it
// lists and their definitions; the same change can then be made again.
TEST_F(CreateTest, RollingBackATransactionThatChangedTablesLeavesNoTrace) {
  struct Case {
    const char* name;
    std::function<void(Database&)> change;
  };
  const Case cases[] = {
      {"a new table with rows and an index",
       [](Database& db) {
         ASSERT_TRUE(CreateTable(db, NotesTable()).ok());
         for (int i = 0; i < 40; ++i) ASSERT_TRUE(InsertNote(db, "Notes", i).ok());
         ASSERT_TRUE(CreateIndex(db, IndexDesign{"Notes", "ByTitle", {{"Title"}}}).ok());
         // Tables are listed in the order they were made.
         EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"Old", "Notes"}));
       }},
      {"a table dropped and made again under its name",
       [](Database& db) {
         // The table is dropped and made again under its name in one transaction. After rollback,
         // expect_as_before checks that "Old" again resolves to its original definition page.
         ASSERT_TRUE(DropTable(db, "Old").ok());
         std::shared_ptr<const TableDef> gone;
         EXPECT_EQ(db.GetTable("Old", &gone).code(), Status::Code::kNotFound);
         TableDesign again = NotesTable();
         again.name = "Old";
         ASSERT_TRUE(CreateTable(db, again).ok());
         ASSERT_TRUE(InsertNote(db, "Old", 1).ok());
         std::shared_ptr<const TableDef> t;
         ASSERT_TRUE(db.GetTable("Old", &t).ok());
         EXPECT_EQ(t->columns.size(), 3u);
       }},
      {"a column added and written",
       [](Database& db) {
         // Old's ID is not an AutoNumber, so the row below gives it explicitly, along with a value
         // for the new third column.
         ASSERT_TRUE(AddColumn(db, "Old", ColumnDesign{"Extra", ColumnType::kLong}).ok());
         std::shared_ptr<const TableDef> t;
         ASSERT_TRUE(db.GetTable("Old", &t).ok());
         ASSERT_EQ(t->columns.size(), 3u);
         Row row{std::int64_t{2}, std::string("two"), std::int64_t{22}};
         ASSERT_TRUE(db.InsertRow(*t, &row, nullptr).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed for each case, because CreateDatabase refuses an existing path.
    std::filesystem::remove(path_);
    ASSERT_TRUE(CreateDatabase(path_).ok());
    auto db = OpenForWriting();
    ASSERT_TRUE(CreateTable(*db, TableDesign{"Old", {{"ID", ColumnType::kLong}, {"A", ColumnType::kText, 10}}, {"ID"}}).ok());
    std::shared_ptr<const TableDef> old;
    ASSERT_TRUE(db->GetTable("Old", &old).ok());
    ASSERT_TRUE(db->BeginWrite().ok());
    Row first{std::int64_t{1}, std::string("one")};
    ASSERT_TRUE(db->InsertRow(*old, &first, nullptr).ok());
    ASSERT_TRUE(db->Commit().ok());
    // The snapshot is taken after the committed first row. Rollback must return the file to
    // exactly these bytes.
    const auto before = FileBytes(path_);
    // What the Database shows, outside a transaction and inside a new one.
    auto expect_as_before = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(db->TableNames(), std::vector<std::string>{"Old"});
      std::shared_ptr<const TableDef> t;
      EXPECT_EQ(db->GetTable("Notes", &t).code(), Status::Code::kNotFound);
      ASSERT_TRUE(db->GetTable("Old", &t).ok());
      EXPECT_EQ(t->columns.size(), 2u);
      EXPECT_EQ(t->tdef_page, old->tdef_page);
    };

    ASSERT_TRUE(db->BeginWrite().ok());
    c.change(*db);
    // An ASSERT failing inside the case's lambda only returns from the lambda, so this check stops
    // the test instead of rolling back or committing a half-made change.
    if (HasFatalFailure()) return;
    db->Rollback();
    EXPECT_EQ(FileBytes(path_), before);
    expect_as_before("after the rollback");
    // A new read transaction must not see anything of the rolled-back change either.
    ASSERT_TRUE(db->BeginRead().ok());
    expect_as_before("in the next read");
    db->EndRead();

    // Making the same change again must succeed and commit, which shows the rollback left nothing
    // in its way, such as a name still taken.
    ASSERT_TRUE(db->BeginWrite().ok());
    c.change(*db);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(db->Commit().ok());
    for (const std::string& p : Check(*db)) ADD_FAILURE() << p;
    // The committed change must have reached the file.
    EXPECT_NE(FileBytes(path_), before);
  }
}

}  // namespace
}  // namespace jet
