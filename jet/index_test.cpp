// Index keys and index pages against what Access wrote: for every index of
// the sample databases whose keys this engine produces, decoding Access's
// index pages and recomputing every entry from the table's rows must give
// the same bytes.  Then the engine's own upkeep: many inserts and deletes
// (page splits included) keep the tree equal to the rows.
#include "jet/format/index_page.h"
#include "jet/index_maintainer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/format/index_key.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }
using Entries = std::vector<std::vector<std::uint8_t>>;

std::string Hex(const std::vector<std::uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

Column KeyColumn(ColumnType type) {
  Column c;
  c.name = "c";
  c.type = type;
  if (type == ColumnType::kText || type == ColumnType::kMemo) c.sort_order = 0x0409;
  return c;
}

std::string FirstDifference(const Entries& actual, const Entries& expected) {
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    std::string a = i < actual.size() ? Hex(actual[i]) : "(none)";
    std::string e = i < expected.size() ? Hex(expected[i]) : "(none)";
    if (a != e) {
      return "entry " + std::to_string(i) + " of " + std::to_string(actual.size()) + "/" +
             std::to_string(expected.size()) + ": index has " + a + ", rows give " + e;
    }
  }
  return "equal";
}

// The entries an index should hold, recomputed from the rows; false in
// *complete when some row's key is unknown to the engine.
Status ExpectedEntries(Database& db, const TableDef& t, const RealIndex& index, Entries* out, bool* complete) {
  out->clear();
  *complete = true;
  Status failure;
  Status s = db.Scan(t, ScanOptions{}, [&](RowId id, const Row& row) {
    if (index.ignore_nulls() && KeyAllNull(t, index, row)) return true;
    std::vector<std::uint8_t> key;
    Status k = EncodeIndexKey(t, index, row, &key);
    if (k.code() == Status::Code::kNotSupported) {
      *complete = false;
      return false;
    }
    if (!k.ok()) {
      failure = k;
      return false;
    }
    out->push_back(LeafEntry(key, id));
    return true;
  });
  JET_RETURN_IF_ERROR(s);
  JET_RETURN_IF_ERROR(failure);
  std::sort(out->begin(), out->end());
  return Status::Ok();
}

TEST(IndexKeysTest, RecomputedEntriesEqualTheIndexesAccessWrote) {
  JET_SAMPLES_OR_SKIP(samples);
  // Every Access 2000 sample, text indexes included: each carries the
  // General sort order.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(samples + "/access2000")) {
    if (e.path().extension() == ".mdb") files.push_back(e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  int verified = 0, numeric = 0, entries = 0, text_entries = 0;
  for (const std::string& f : files) {
    const std::string path = samples + "/access2000/" + f;
    std::unique_ptr<Database> db;
    { Status o = Database::Open(path, OpenOptions{}, &db); ASSERT_TRUE(o.ok()) << path << ": " << o.ToString(); }
    ASSERT_TRUE(db->BeginRead().ok());
    std::vector<std::string> names = db->TableNames();
    for (const char* system : {"MSysObjects", "MSysRelationships", "MSysQueries", "MSysACEs", "MSysAccessXML"}) {
      names.push_back(system);
    }
    for (const std::string& name : names) {
      std::shared_ptr<const TableDef> t;
      if (name.rfind("MSys", 0) == 0 && !db->GetTable(name, &t).ok()) continue;  // not every file has it
      ASSERT_TRUE(db->GetTable(name, &t).ok()) << name;
      for (const RealIndex& index : t->real_indexes) {
        bool has_text = false, known = true;
        for (const IndexColumn& c : index.columns) {
          const Column& col = t->columns[c.column_position];
          has_text |= col.type == ColumnType::kText;
          known &= CanKeyColumn(col).ok();
          if (col.type == ColumnType::kText) {
            EXPECT_TRUE(CanKeyColumn(col).ok()) << f << " " << name << "." << col.name << ": " << CanKeyColumn(col).message();
          }
        }
        if (!known) continue;
        Entries expected, actual;
        bool complete = false;
        ASSERT_TRUE(ExpectedEntries(*db, *t, index, &expected, &complete).ok());
        EXPECT_TRUE(complete) << f << " " << name << ": a key could not be computed";
        if (!complete) continue;
        Status s = ReadIndexEntries(db->pager(), index.first_page, &actual);
        ASSERT_TRUE(s.ok()) << f << " " << name << ": " << s.ToString();
        EXPECT_TRUE(actual == expected) << f << " table " << name << " index on page " << index.first_page << ": "
                                        << FirstDifference(actual, expected);
        ++verified;
        numeric += has_text ? 0 : 1;
        entries += static_cast<int>(actual.size());
        text_entries += has_text ? static_cast<int>(actual.size()) : 0;
      }
    }
    db->EndRead();
  }
  EXPECT_GE(numeric, 8);
  EXPECT_GE(text_entries, 432) << "every text index entry Access wrote in the samples";
  RecordProperty("indexes_verified", verified);
  RecordProperty("entries_verified", entries);
  std::printf("verified %d indexes (%d without text columns), %d entries (%d in text indexes)\n", verified, numeric,
              entries, text_entries);
}

// A page's entries share one buffer; every change must leave each entry's
// bytes as a list of separate entries would, and a page must read back as
// it was written.
TEST(IndexPagesTest, EntriesKeepTheirBytesThroughEveryChangeAndAPageRoundTrip) {
  std::mt19937 random(7);
  auto some_entry = [&] {
    std::vector<std::uint8_t> e(5 + random() % 12);
    for (auto& b : e) b = static_cast<std::uint8_t>(random());
    return e;
  };
  auto same = [](const IndexEntries& actual, const Entries& model) {
    if (actual.size() != model.size()) return false;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (!std::ranges::equal(actual[i], model[i])) return false;
    }
    return true;
  };
  IndexPage page;
  Entries model;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t at = model.empty() ? 0 : random() % model.size();
    switch (model.size() < 4 ? 0 : random() % 5) {
      case 0:
      case 1: {
        const std::size_t where = random() % (model.size() + 1);
        auto e = some_entry();
        page.entries.Insert(where, e);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(where), e);
        break;
      }
      case 2:
        page.entries.Erase(at);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 3: {  // replaced by another entry of the same buffer
        const std::size_t from = random() % model.size();
        page.entries.Replace(at, page.entries[from]);
        model[at] = model[from];
        break;
      }
      case 4: {
        IndexEntries front;
        const std::size_t n = at;
        page.entries.MoveFront(n, &front);
        Entries model_front(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_TRUE(same(front, model_front)) << "step " << step;
        break;
      }
    }
    ASSERT_TRUE(same(page.entries, model)) << "step " << step;
    std::size_t bytes = 0;
    for (const auto& e : model) bytes += e.size();
    ASSERT_EQ(page.entries.bytes(), bytes);
    if (bytes > IndexPageCapacity(4096)) {
      IndexEntries front;
      page.entries.MoveFront(page.entries.size() / 2, &front);
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
    }
  }

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(BuildIndexPage(page, 4096, &bytes));
  IndexPage read;
  ASSERT_TRUE(ParseIndexPage(bytes, 9, &read).ok());
  EXPECT_TRUE(same(read.entries, model));
  EXPECT_FALSE(ParseIndexPage(std::vector<std::uint8_t>(8192, 4), 9, &read).ok()) << "a page of the wrong size";
}

TEST(IndexKeysTest, NumericKeysSortLikeTheirValues) {
  struct Case {
    ColumnType type;
    std::vector<Value> ascending;
  };
  const Case cases[] = {
      {ColumnType::kLong, {std::int64_t{-2147483647 - 1}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2147483647}}},
      {ColumnType::kInteger, {std::int64_t{-32768}, std::int64_t{-2}, std::int64_t{0}, std::int64_t{300}}},
      {ColumnType::kDouble, {-1e300, -2.5, -0.0001, 0.0, 1e-300, 3.25, 1e300}},
      {ColumnType::kDateTime, {DateTime{-700.5}, DateTime{0}, DateTime{36526.25}, DateTime{73050}}},
      {ColumnType::kCurrency, {Currency{-50000}, Currency{0}, Currency{1}, Currency{922337203685477}}},
  };
  for (const Case& c : cases) {
    for (bool asc : {true, false}) {
      std::vector<std::vector<std::uint8_t>> keys;
      keys.push_back({});
      ASSERT_TRUE(AppendKeyColumn(KeyColumn(c.type), std::monostate{}, asc, &keys.back()).ok());
      for (const Value& v : c.ascending) {
        keys.push_back({});
        ASSERT_TRUE(AppendKeyColumn(KeyColumn(c.type), v, asc, &keys.back()).ok());
      }
      for (std::size_t i = 1; i < keys.size(); ++i) {
        // NULL sorts first ascending, last descending.
        EXPECT_EQ(keys[i - 1] < keys[i], asc) << "type " << int(c.type) << " position " << i;
      }
    }
  }
  std::vector<std::uint8_t> key;
  EXPECT_EQ(AppendKeyColumn(KeyColumn(ColumnType::kMemo), std::string("a"), true, &key).code(), Status::Code::kNotSupported);
}

TEST(IndexKeysTest, TextKeysOnlyInTheGeneralSortOrder) {
  std::vector<std::uint8_t> key;
  ASSERT_TRUE(AppendKeyColumn(KeyColumn(ColumnType::kText), std::string("abc"), true, &key).ok());
  EXPECT_EQ(Hex(key), "7f4a4c4d0100");
  key.clear();
  ASSERT_TRUE(AppendKeyColumn(KeyColumn(ColumnType::kText), std::string("abc"), false, &key).ok());
  EXPECT_EQ(Hex(key), "80b5b3b2feff00");
  key.clear();
  ASSERT_TRUE(AppendKeyColumn(KeyColumn(ColumnType::kText), std::monostate{}, false, &key).ok());
  EXPECT_EQ(Hex(key), "ff");

  Column prc = KeyColumn(ColumnType::kText);
  prc.name = "title";
  prc.sort_order = 0x0804;  // Chinese PRC
  key.clear();
  Status s = AppendKeyColumn(prc, std::string("abc"), true, &key);
  EXPECT_EQ(s.code(), Status::Code::kNotSupported);
  EXPECT_NE(s.message().find("0x0804"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("title"), std::string::npos) << s.message();
  EXPECT_EQ(CanKeyColumn(prc).code(), Status::Code::kNotSupported);
  Column newer = KeyColumn(ColumnType::kText);
  newer.sort_version = 1;  // the later General order of newer formats
  EXPECT_EQ(AppendKeyColumn(newer, std::string("abc"), true, &key).code(), Status::Code::kNotSupported);
}

class IndexUpkeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("index_test_" + std::to_string(::getpid()) + ".mdb")).string();
    fs::remove(path_);
    ASSERT_TRUE(CreateDatabase(path_).ok());
    OpenOptions o;
    o.read_only = false;
    o.sync = false;
    ASSERT_TRUE(Database::Open(path_, o, &db_).ok());
    InstallIndexMaintainer(*db_);
    TableDesign design{"Notes", {{"ID", ColumnType::kLong, 255, true}, {"N", ColumnType::kLong}, {"Body", ColumnType::kMemo}}, {"ID"}};
    ASSERT_TRUE(CreateTable(*db_, design).ok());
  }
  void TearDown() override {
    db_.reset();
    fs::remove(path_);
  }
  std::shared_ptr<const TableDef> Table() {
    std::shared_ptr<const TableDef> t;
    EXPECT_TRUE(db_->GetTable("Notes", &t).ok());
    return t;
  }
  void ExpectIndexMatchesRows() {
    ASSERT_TRUE(db_->BeginRead().ok());
    auto t = Table();
    Entries expected, actual;
    bool complete;
    ASSERT_TRUE(ExpectedEntries(*db_, *t, t->real_indexes[0], &expected, &complete).ok());
    Status s = ReadIndexEntries(db_->pager(), t->real_indexes[0].first_page, &actual);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(actual, expected);
    db_->EndRead();
  }
  std::vector<std::uint8_t> FileBytes() {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string path_;
  std::unique_ptr<Database> db_;
};

TEST_F(IndexUpkeepTest, ThousandsOfInsertsAndDeletesKeepTheTreeEqualToTheRows) {
  std::mt19937 random(4);
  std::vector<RowId> ids;
  for (int batch = 0; batch < 6; ++batch) {
    ASSERT_TRUE(db_->BeginWrite().ok());
    auto t = Table();
    for (int i = 0; i < 1000; ++i) {
      Row row{std::monostate{}, std::int64_t(random() % 100), std::string("x")};
      RowId id;
      Status s = db_->InsertRow(*t, &row, &id);
      ASSERT_TRUE(s.ok()) << s.ToString();
      ids.push_back(id);
    }
    for (int i = 0; i < 300; ++i) {
      std::size_t k = random() % ids.size();
      ASSERT_TRUE(db_->DeleteRow(*t, ids[k]).ok());
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(k));
    }
    ASSERT_TRUE(db_->Commit().ok());
    ExpectIndexMatchesRows();
  }
  std::vector<std::uint32_t> pages;
  Entries actual;
  ASSERT_TRUE(db_->BeginRead().ok());
  ASSERT_TRUE(ReadIndexEntries(db_->pager(), Table()->real_indexes[0].first_page, &actual, &pages).ok());
  db_->EndRead();
  EXPECT_EQ(actual.size(), ids.size());
  EXPECT_GT(pages.size(), 3u);  // the root split
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckDatabase(*db_, &problems).ok());
  for (const auto& p : problems) ADD_FAILURE() << p;
}

// An update that keeps a row's key leaves the index's pages untouched; one
// that changes the key moves its entry, and a key already taken is refused.
TEST_F(IndexUpkeepTest, UpdatesMoveAnEntryOnlyWhenTheKeyChanges) {
  std::vector<RowId> ids;
  ASSERT_TRUE(db_->BeginWrite().ok());
  for (int i = 0; i < 2000; ++i) {
    Row row{std::monostate{}, std::int64_t(i), std::string("body")};
    RowId id;
    ASSERT_TRUE(db_->InsertRow(*Table(), &row, &id).ok());
    ids.push_back(id);
  }
  ASSERT_TRUE(db_->Commit().ok());
  const auto index_pages = [&] {
    std::vector<std::uint32_t> numbers;
    Entries entries;
    EXPECT_TRUE(db_->BeginRead().ok());
    EXPECT_TRUE(ReadIndexEntries(db_->pager(), Table()->real_indexes[0].first_page, &entries, &numbers).ok());
    std::vector<std::vector<std::uint8_t>> bytes;
    for (std::uint32_t n : numbers) {
      PageBytes page;
      EXPECT_TRUE(db_->pager().Read(n, &page).ok());
      bytes.push_back(*page);
    }
    db_->EndRead();
    return bytes;
  };
  const auto update = [&](RowId id, std::int64_t key, const char* body) {
    Row row;
    EXPECT_TRUE(db_->ReadRow(*Table(), id, &row).ok());
    row[0] = key;
    row[2] = std::string(body);
    return db_->UpdateRow(*Table(), id, row);
  };

  const auto before = index_pages();
  ASSERT_TRUE(db_->BeginWrite().ok());
  for (std::size_t i = 0; i < ids.size(); i += 7) ASSERT_TRUE(update(ids[i], std::int64_t(i + 1), "a longer body").ok());
  ASSERT_TRUE(db_->Commit().ok());
  EXPECT_EQ(index_pages(), before);

  ASSERT_TRUE(db_->BeginWrite().ok());
  for (std::size_t i = 0; i < ids.size(); i += 5) ASSERT_TRUE(update(ids[i], std::int64_t(100000 + i), "moved").ok());
  ASSERT_TRUE(db_->Commit().ok());
  ExpectIndexMatchesRows();

  ASSERT_TRUE(db_->BeginWrite().ok());
  const Status taken = update(ids[1], 100000, "duplicate");
  EXPECT_EQ(taken.code(), Status::Code::kInvalidArgument) << taken.ToString();
  db_->Rollback();
  ExpectIndexMatchesRows();
}

TEST_F(IndexUpkeepTest, ADuplicatePrimaryKeyIsRefusedAndTheFileStaysAsItWas) {
  ASSERT_TRUE(db_->BeginWrite().ok());
  auto t = Table();
  Row row{std::int64_t{7}, std::int64_t{1}, std::string("a")};
  ASSERT_TRUE(db_->InsertRow(*t, &row, nullptr).ok());
  ASSERT_TRUE(db_->Commit().ok());
  const std::vector<std::uint8_t> before = FileBytes();

  ASSERT_TRUE(db_->BeginWrite().ok());
  Row again{std::int64_t{7}, std::int64_t{2}, std::string("b")};
  Status s = db_->InsertRow(*Table(), &again, nullptr);
  EXPECT_EQ(s.code(), Status::Code::kInvalidArgument);
  EXPECT_NE(s.message().find("duplicate"), std::string::npos) << s.message();
  db_->Rollback();
  EXPECT_EQ(FileBytes(), before);
  ExpectIndexMatchesRows();
}

// Every index of a table with text keys (primary key, compound, unique,
// descending) stays equal to its rows through inserts, updates and deletes
// of Chinese, accented, mixed-case and long texts; the checker agrees.
TEST_F(IndexUpkeepTest, TextIndexesFollowInsertsUpdatesAndDeletes) {
  TableDesign design{U8(u8"知识点"),
                   {{"ID", ColumnType::kLong, 255, true}, {U8(u8"标题"), ColumnType::kText, 255}, {"N", ColumnType::kLong}},
                   {U8(u8"标题")}};
  ASSERT_TRUE(CreateTable(*db_, design).ok());
  const std::vector<std::string> words = {U8(u8"函数"), U8(u8"极限"), "Apple", U8(u8"Été"), U8(u8"アイウ"), "a-b",
                                          std::string(250, 'z'), U8(u8"ﬁn"), U8(u8"知识点 "), "x\x01y"};
  std::mt19937 random(11);
  std::map<RowId, Row> rows;
  int duplicates = 0;
  for (int round = 0; round < 400; ++round) {
    ASSERT_TRUE(db_->BeginWrite().ok());
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(db_->GetTable(U8(u8"知识点"), &t).ok());
    std::string title = words[random() % words.size()] + std::to_string(random() % 60);
    if (random() % 3 == 0) std::transform(title.begin(), title.end(), title.begin(), ::toupper);
    const int action = rows.empty() ? 0 : static_cast<int>(random() % 3);
    Status s;
    if (action == 0) {
      Row row{std::monostate{}, title, std::int64_t(round)};
      RowId id;
      s = db_->InsertRow(*t, &row, &id);
      if (s.ok()) rows[id] = row;
    } else {
      auto it = std::next(rows.begin(), static_cast<long>(random() % rows.size()));
      if (action == 1) {
        s = db_->DeleteRow(*t, it->first);
        if (s.ok()) rows.erase(it);
      } else {
        Row after = it->second;
        after[1] = title;
        s = db_->UpdateRow(*t, it->first, after);
        if (s.ok()) it->second = after;
      }
    }
    if (s.ok()) {
      ASSERT_TRUE(db_->Commit().ok());
    } else {
      // The primary key takes texts that differ only in case as duplicates.
      ASSERT_NE(s.message().find("duplicate"), std::string::npos) << s.ToString();
      ++duplicates;
      db_->Rollback();
    }
  }
  EXPECT_GT(duplicates, 0);
  std::vector<std::string> problems;
  ASSERT_TRUE(CheckDatabase(*db_, &problems).ok());
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

TEST_F(IndexUpkeepTest, KeysIgnoreCaseSoAUniqueTextIndexRefusesABCAfterAbc) {
  TableDesign design{"Words", {{"W", ColumnType::kText, 50}}, {"W"}};
  ASSERT_TRUE(CreateTable(*db_, design).ok());
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db_->BeginWrite().ok());
  ASSERT_TRUE(db_->GetTable("Words", &t).ok());
  Row abc{std::string("abc")};
  ASSERT_TRUE(db_->InsertRow(*t, &abc, nullptr).ok());
  Row abc_again{std::string("ABC")};
  Status s = db_->InsertRow(*t, &abc_again, nullptr);
  EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << s.ToString();
  Row other{std::string("abd")};
  EXPECT_TRUE(db_->InsertRow(*t, &other, nullptr).ok());
  ASSERT_TRUE(db_->Commit().ok());
  ASSERT_TRUE(db_->BeginRead().ok());
  ASSERT_TRUE(db_->GetTable("Words", &t).ok());
  std::vector<std::uint8_t> key;
  ASSERT_TRUE(EncodeIndexKey(*t, t->real_indexes[0], Row{std::string("AbC")}, &key).ok());
  std::vector<RowId> found;
  ASSERT_TRUE(FindRowsWithKey(db_->pager(), t->real_indexes[0].first_page, key, &found).ok());
  EXPECT_EQ(found.size(), 1u) << "a look-up by key finds the row whatever the case";
  db_->EndRead();
}

// A text index in a sort order this engine does not key (here Chinese
// PRC, 0x0804): every write to the table is refused, naming the sort
// order, and the file stays as it was.
TEST_F(IndexUpkeepTest, ATextIndexInAnotherSortOrderIsRefusedNamingIt) {
  TableDesign design{"Words", {{"W", ColumnType::kText, 50}, {"N", ColumnType::kLong}}, {"W"}};
  ASSERT_TRUE(CreateTable(*db_, design).ok());
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db_->GetTable("Words", &t).ok());
  const std::uint32_t tdef = t->tdef_page;
  db_.reset();
  {
    // The first column's descriptor follows the header and the one real
    // index's 12 bytes; its sort order sits 11 bytes in.
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(tdef) * 4096 + 0x3F + 12 + 11);
    const char prc[2] = {0x04, 0x08};
    f.write(prc, 2);
  }
  const std::vector<std::uint8_t> before = FileBytes();
  OpenOptions o;
  o.read_only = false;
  ASSERT_TRUE(Database::Open(path_, o, &db_).ok());
  InstallIndexMaintainer(*db_);
  ASSERT_TRUE(db_->BeginWrite().ok());
  ASSERT_TRUE(db_->GetTable("Words", &t).ok());
  ASSERT_EQ(t->columns[0].sort_order, 0x0804);
  Row row{std::string("abc"), std::int64_t{1}};
  Status s = db_->InsertRow(*t, &row, nullptr);
  EXPECT_EQ(s.code(), Status::Code::kNotSupported);
  EXPECT_NE(s.message().find("0x0804"), std::string::npos) << s.message();
  db_->Rollback();
  db_.reset();
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace jet
