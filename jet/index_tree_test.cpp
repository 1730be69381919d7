// The shape of index trees through inserts and deletes: pages emptied by
// deletes leave the tree and its maps, intermediate pages carry tails as
// Access's do, and after long seeded runs the independent implementation's
// B-tree check and look-ups by key pass, our checker is clean and the rows
// are what mdbtools reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/format/index_page.h"
#include "jet/format/usage_map.h"
#include "jet/index_maintainer.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

// The pages of an index tree, level by level, each level in key order.
struct TreeShape {
  std::vector<std::vector<std::uint32_t>> levels;
  std::map<std::uint32_t, IndexPage> pages;

  std::size_t depth() const { return levels.size(); }
  std::set<std::uint32_t> all() const {
    std::set<std::uint32_t> s;
    for (const auto& [n, p] : pages) s.insert(n);
    return s;
  }
};

Status ReadPage(Database& db, std::uint32_t number, IndexPage* page) {
  PageBytes bytes;
  JET_RETURN_IF_ERROR(db.pager().Read(number, &bytes));
  return ParseIndexPage(*bytes, number, page);
}

// REQUIRES: inside a read.
TreeShape ShapeOf(Database& db, std::uint32_t root) {
  TreeShape shape;
  std::vector<std::uint32_t> level{root};
  while (!level.empty() && shape.depth() < 10) {
    shape.levels.push_back(level);
    std::vector<std::uint32_t> below;
    for (std::uint32_t n : level) {
      IndexPage page;
      Status s = ReadPage(db, n, &page);
      EXPECT_TRUE(s.ok()) << s.ToString();
      if (!page.leaf()) {
        for (std::size_t i = 0; i < page.entries.size(); ++i) below.push_back(IndexPage::Child(page.entries[i]));
        if (page.tail != 0) below.push_back(page.tail);
      }
      shape.pages.emplace(n, std::move(page));
    }
    level = std::move(below);
  }
  return shape;
}

std::set<std::uint32_t> MapPages(Database& db, RowId map) {
  class Pages final : public PageSource {
   public:
    explicit Pages(Pager& p) : p_(p) {}
    int jet_version() const override { return 4; }
    std::uint32_t page_size() const override { return p_.page_size(); }
    std::uint32_t page_count() const override { return p_.page_count(); }
    Status ReadPage(std::uint32_t n, PageBytes* page) override { return p_.Read(n, page); }
    Status WritePage(std::uint32_t, std::vector<std::uint8_t>) override { return Status::NotSupported("read only"); }
    Status AllocatePage(std::uint32_t*) override { return Status::NotSupported("read only"); }

   private:
    Pager& p_;
  } pages(db.pager());
  std::vector<std::uint32_t> set;
  EXPECT_TRUE(ReadUsageMap(pages, map, &set).ok());
  return std::set<std::uint32_t>(set.begin(), set.end());
}

std::vector<std::string> CheckProblems(Database& db) {
  std::vector<std::string> problems;
  Status s = CheckDatabase(db, &problems);
  if (!s.ok()) problems.push_back(s.ToString());
  return problems;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class IndexTreeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    db_.reset();
    for (const auto& p : made_) fs::remove(p);
  }

  void OpenForWrites(const std::string& path) {
    OpenOptions o;
    o.read_only = false;
    o.sync = false;
    ASSERT_TRUE(Database::Open(path, o, &db_).ok());
    InstallIndexMaintainer(*db_);
    path_ = path;
  }

  // A new database with one table, T, of `columns`, its primary key `key`.
  void NewDatabase(const std::string& name, std::vector<ColumnDesign> columns, std::vector<std::string> key) {
    const std::string path = testing::TempPath(name);
    fs::remove(path);
    made_.push_back(path);
    ASSERT_TRUE(CreateDatabase(path).ok());
    OpenForWrites(path);
    ASSERT_TRUE(CreateTable(*db_, TableDesign{"T", std::move(columns), std::move(key)}).ok());
  }

  std::shared_ptr<const TableDef> Table(const std::string& name = "T") {
    std::shared_ptr<const TableDef> t;
    EXPECT_TRUE(db_->GetTable(name, &t).ok());
    return t;
  }

  TreeShape Shape(const std::string& table = "T", std::size_t index = 0) {
    EXPECT_TRUE(db_->BeginRead().ok());
    TreeShape shape = ShapeOf(*db_, Table(table)->real_indexes[index].first_page);
    db_->EndRead();
    return shape;
  }

  std::set<std::uint32_t> IndexMap(const std::string& table = "T", std::size_t index = 0) {
    EXPECT_TRUE(db_->BeginRead().ok());
    auto pages = MapPages(*db_, Table(table)->real_indexes[index].used_pages);
    db_->EndRead();
    return pages;
  }

  std::set<std::uint32_t> FreePages() {
    EXPECT_TRUE(db_->BeginRead().ok());
    auto pages = MapPages(*db_, kFreePageMap);
    db_->EndRead();
    return pages;
  }

  // Inserts rows (key, 0) into T, whose first column is its key; ids_
  // keeps their row ids by key.
  void InsertLongs(const std::vector<std::int64_t>& keys) {
    ASSERT_TRUE(db_->BeginWrite().ok());
    auto t = Table();
    for (std::int64_t k : keys) {
      Row row{k, std::int64_t{0}};
      RowId id;
      Status s = db_->InsertRow(*t, &row, &id);
      ASSERT_TRUE(s.ok()) << s.ToString();
      ids_[k] = id;
    }
    ASSERT_TRUE(db_->Commit().ok());
  }

  // Deletes the rows of T whose key lies in [from, to).
  void DeleteLongs(std::int64_t from, std::int64_t to) {
    ASSERT_TRUE(db_->BeginWrite().ok());
    auto t = Table();
    for (auto it = ids_.lower_bound(from); it != ids_.end() && it->first < to;) {
      Status s = db_->DeleteRow(*t, it->second);
      ASSERT_TRUE(s.ok()) << s.ToString();
      it = ids_.erase(it);
    }
    ASSERT_TRUE(db_->Commit().ok());
  }

  std::string path_;
  std::unique_ptr<Database> db_;
  std::vector<std::string> made_;
  std::map<std::int64_t, RowId> ids_;
};

const std::vector<ColumnDesign> kIdAndN = {{"ID", ColumnType::kLong}, {"N", ColumnType::kLong}};

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> v;
  for (std::int64_t k = from; k < to; ++k) v.push_back(k);
  return v;
}

// Rows of two Long columns are small enough for more than 256 of them to
// fit a page, but a row pointer names the row in one byte: a page takes 255
// rows at most, so every index entry names its own row.
TEST_F(IndexTreeTest, APageHoldsNoMoreRowsThanARowPointerCanName) {
  NewDatabase("tree-small-rows.mdb", kIdAndN, {"ID"});
  InsertLongs(Range(0, 1000));
  std::map<std::uint32_t, int> per_page;
  for (const auto& [k, id] : ids_) {
    ++per_page[id.page];
    EXPECT_LT(id.row, 255) << "key " << k;
  }
  for (const auto& [page, rows] : per_page) EXPECT_LE(rows, 255) << "page " << page;
  ASSERT_TRUE(db_->BeginRead().ok());
  std::vector<std::vector<std::uint8_t>> entries;
  ASSERT_TRUE(ReadIndexEntries(db_->pager(), Table()->real_indexes[0].first_page, &entries).ok());
  db_->EndRead();
  ASSERT_EQ(entries.size(), ids_.size());
  auto it = ids_.begin();
  for (const auto& e : entries) EXPECT_EQ(EntryRow(e), (it++)->second);
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");
}

// A leaf emptied by deletes leaves its level's chain, its parent, the
// index's page map, and is marked free in the file's free-page map; the
// last leaf's going moves its parent's tail to the leaf before it; the last
// row's going leaves the root an empty leaf and frees every other page.
TEST_F(IndexTreeTest, AnEmptiedLeafLeavesTheChainTheParentAndThePageMap) {
  NewDatabase("tree-emptied-leaf.mdb", kIdAndN, {"ID"});
  InsertLongs(Range(0, 3000));
  const TreeShape before = Shape();
  ASSERT_EQ(before.depth(), 2u);
  const std::vector<std::uint32_t> leaves = before.levels[1];
  ASSERT_GE(leaves.size(), 5u);

  // Empty the third leaf: the keys it holds.
  const std::uint32_t victim = leaves[2];
  const IndexPage& page = before.pages.at(victim);
  std::vector<std::int64_t> keys;
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    for (const auto& [k, id] : ids_) {
      if (EntryRow(page.entries[i]) == id) keys.push_back(k);
    }
  }
  ASSERT_EQ(keys.size(), page.entries.size());
  const std::size_t rows = ids_.size();
  DeleteLongs(*std::min_element(keys.begin(), keys.end()), *std::max_element(keys.begin(), keys.end()) + 1);
  ASSERT_EQ(ids_.size(), rows - keys.size());

  TreeShape after = Shape();
  std::vector<std::uint32_t> expected = leaves;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(after.levels[1], expected);
  EXPECT_EQ(after.pages.at(leaves[1]).next, leaves[3]);
  EXPECT_EQ(after.pages.at(leaves[3]).prev, leaves[1]);
  EXPECT_FALSE(IndexMap().count(victim));
  EXPECT_TRUE(FreePages().count(victim));
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");

  // The last leaf is the root's tail: the leaf before it takes its place.
  const std::uint32_t last = leaves.back(), before_last = leaves[leaves.size() - 2];
  ASSERT_EQ(after.pages.at(before.levels[0][0]).tail, last);
  DeleteLongs(ids_.rbegin()->first - static_cast<std::int64_t>(after.pages.at(last).entries.size()) + 1, 1 << 30);
  after = Shape();
  EXPECT_EQ(after.levels[1].back(), before_last);
  EXPECT_EQ(after.pages.at(before.levels[0][0]).tail, before_last);
  EXPECT_EQ(after.pages.at(before_last).next, 0u);
  EXPECT_TRUE(FreePages().count(last));
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");

  // Down to the first leaf: the root's lone child is its one entry, with
  // no tail.
  DeleteLongs(static_cast<std::int64_t>(before.pages.at(leaves[0]).entries.size()), 1 << 30);
  after = Shape();
  ASSERT_EQ(after.depth(), 2u);
  EXPECT_EQ(after.levels[1], std::vector<std::uint32_t>{leaves[0]});
  EXPECT_EQ(after.pages.at(before.levels[0][0]).entries.size(), 1u);
  EXPECT_EQ(after.pages.at(before.levels[0][0]).tail, 0u);
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");

  DeleteLongs(0, 1 << 30);
  after = Shape();
  ASSERT_EQ(after.depth(), 1u);
  EXPECT_TRUE(after.pages.begin()->second.leaf());
  EXPECT_TRUE(after.pages.begin()->second.entries.empty());
  const std::set<std::uint32_t> mapped = IndexMap(), free = FreePages();
  EXPECT_EQ(mapped, std::set<std::uint32_t>{before.levels[0][0]});
  for (std::uint32_t leaf : leaves) EXPECT_TRUE(free.count(leaf)) << "page " << leaf;
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");
}

// Access's intermediate page (compIndexTestV2000.mdb, page 29) has one entry
// for its first leaf and the second leaf in its tail.  Ours take that form
// at every level; a page without a tail where one belongs (as this engine
// wrote them before) is reported, and takes the form when next written.
TEST_F(IndexTreeTest, IntermediatePagesKeepTheirLastChildInTheTailAsAccessDoes) {
  JET_SAMPLES_OR_SKIP(dir);
  {
    std::unique_ptr<Database> access;
    ASSERT_TRUE(Database::Open(dir + "/access2000/compIndexTestV2000.mdb", {}, &access).ok());
    ASSERT_TRUE(access->BeginRead().ok());
    std::shared_ptr<const TableDef> t;
    ASSERT_TRUE(access->GetTable("Table1", &t).ok());
    const TreeShape shape = ShapeOf(*access, t->real_indexes[0].first_page);
    std::vector<std::string> problems;
    EXPECT_TRUE(VerifyIndexTree(access->pager(), t->real_indexes[0].first_page, &problems).ok());
    access->EndRead();
    ASSERT_EQ(shape.depth(), 2u);
    const IndexPage& root = shape.pages.at(shape.levels[0][0]);
    EXPECT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.tail, shape.levels[1].back());
    EXPECT_EQ(Joined(problems), "");
  }

  // Three levels of a compound key of four numeric columns.
  NewDatabase("tree-tails.mdb",
              {{"ID", ColumnType::kLong}, {"N", ColumnType::kLong}, {"X", ColumnType::kDouble},
               {"D", ColumnType::kDateTime}, {"C", ColumnType::kCurrency}},
              {"N", "X", "D", "C"});
  std::mt19937 random(23);
  ASSERT_TRUE(db_->BeginWrite().ok());
  for (int i = 0; i < 12000; ++i) {
    Row row{std::int64_t{i}, std::int64_t(random() % 1000), double(random()) / 7.0, DateTime{double(random() % 40000)},
            Currency{std::int64_t(i)}};
    ASSERT_TRUE(db_->InsertRow(*Table(), &row, nullptr).ok());
  }
  ASSERT_TRUE(db_->Commit().ok());
  const TreeShape shape = Shape();
  ASSERT_GE(shape.depth(), 3u);
  for (std::size_t level = 0; level + 1 < shape.depth(); ++level) {
    for (std::uint32_t n : shape.levels[level]) {
      const IndexPage& p = shape.pages.at(n);
      EXPECT_NE(p.tail, 0u) << "page " << n;
      for (std::size_t i = 0; i < p.entries.size(); ++i) EXPECT_NE(IndexPage::Child(p.entries[i]), p.tail);
    }
  }
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");

  // The root as this engine used to write it: the tail child an entry.
  const std::uint32_t root_number = shape.levels[0][0];
  IndexPage root = shape.pages.at(root_number);
  std::vector<std::vector<std::uint8_t>> entries;
  ASSERT_TRUE(db_->BeginRead().ok());
  ASSERT_TRUE(ReadIndexEntries(db_->pager(), root_number, &entries).ok());
  db_->EndRead();
  std::vector<std::uint8_t> old_form(entries.back().begin(), entries.back().end());
  for (int i = 3; i >= 0; --i) old_form.push_back(static_cast<std::uint8_t>(root.tail >> (8 * i)));
  root.entries.PushBack(old_form);
  root.tail = 0;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(BuildIndexPage(root, 4096, &bytes));
  ASSERT_TRUE(db_->BeginWrite().ok());
  ASSERT_TRUE(db_->pager().Write(root_number, bytes).ok());
  ASSERT_TRUE(db_->Commit().ok());
  const std::string problems = Joined(CheckProblems(*db_));
  EXPECT_NE(problems.find("no tail pointer"), std::string::npos) << problems;

  ASSERT_TRUE(db_->BeginWrite().ok());
  Row row{std::int64_t{-1}, std::int64_t{2000}, 0.0, DateTime{0}, Currency{0}};  // after every key
  ASSERT_TRUE(db_->InsertRow(*Table(), &row, nullptr).ok());
  ASSERT_TRUE(db_->Commit().ok());
  EXPECT_EQ(Shape().pages.at(root_number).tail, shape.pages.at(root_number).tail);
  EXPECT_EQ(Joined(CheckProblems(*db_)), "");
}

// A seeded run of inserts and deletes against one table: rows come from
// `make`, and `order` gives the value of a row's first key column, so that
// whole ranges of the index can be emptied at once.
struct Workload {
  std::string table;
  std::function<Row(std::mt19937&, int)> make;
  std::function<std::int64_t(const Row&)> order;
};

class IndexTreeRunTest : public IndexTreeTest {
 protected:
  // Grows the index to `rows` rows, then empties key ranges and scatters
  // deletes and inserts: leaves and intermediate pages go, others split.
  // Keeps the shapes after the growth and at the end.
  void Run(const Workload& w, int rows, std::uint32_t seed) {
    std::mt19937 random(seed);
    int made = 0;
    auto insert = [&](int n) {
      ASSERT_TRUE(db_->BeginWrite().ok());
      auto t = Table(w.table);
      for (int i = 0; i < n; ++i) {
        Row row = w.make(random, made++);
        RowId id;
        Status s = db_->InsertRow(*t, &row, &id);
        ASSERT_TRUE(s.ok()) << s.ToString();
        rows_[id] = w.order(row);
      }
      ASSERT_TRUE(db_->Commit().ok());
    };
    // Deletes the rows whose order value lies in [from, to), and of the
    // others each with probability `share`.
    auto remove = [&](std::int64_t from, std::int64_t to, double share) {
      ASSERT_TRUE(db_->BeginWrite().ok());
      auto t = Table(w.table);
      std::uniform_real_distribution<double> coin(0, 1);
      for (auto it = rows_.begin(); it != rows_.end();) {
        const bool in_range = it->second >= from && it->second < to;
        if (!in_range && coin(random) >= share) {
          ++it;
          continue;
        }
        Status s = db_->DeleteRow(*t, it->first);
        ASSERT_TRUE(s.ok()) << s.ToString();
        it = rows_.erase(it);
      }
      ASSERT_TRUE(db_->Commit().ok());
    };

    insert(rows);
    deepest_ = Shape(w.table);
    std::vector<std::int64_t> values;
    for (const auto& [id, v] : rows_) values.push_back(v);
    std::sort(values.begin(), values.end());
    auto at = [&](double f) { return values[static_cast<std::size_t>(f * double(values.size() - 1))]; };
    // The upper 60% of the values: intermediate pages go, tails move.
    remove(at(0.40), at(1.0) + 1, 0.0);
    remove(at(0.05), at(0.15), 0.30);  // a few leaves, and a thinning everywhere
    insert(rows / 10);                 // some into the emptied range
    remove(at(0.20), at(0.25), 0.10);
    last_ = Shape(w.table);
  }

  void Report(const char* what) const {
    std::printf("%s: %zu levels, %zu pages after growth; %zu levels, %zu pages at the end; %zu intermediate pages gone\n",
                what, deepest_.depth(), deepest_.pages.size(), last_.depth(), last_.pages.size(),
                IntermediatePagesGone());
  }

  // Intermediate pages of the deepest tree that are gone from the last.
  std::size_t IntermediatePagesGone() const {
    const std::set<std::uint32_t> now = last_.all();
    std::size_t gone = 0;
    for (std::size_t level = 0; level + 1 < deepest_.depth(); ++level) {
      for (std::uint32_t n : deepest_.levels[level]) gone += now.count(n) ? 0 : 1;
    }
    return gone;
  }

  // Our checker, the independent implementation's B-tree check and
  // look-ups, and mdb-export's rows.
  void ExpectEveryReaderAgrees(const std::string& table) {
    EXPECT_EQ(Joined(CheckProblems(*db_)), "");
    EXPECT_EQ(testing::CompareWithMdbExport(*db_, path_, table), "");
    std::uint32_t count = 0;
    ASSERT_TRUE(db_->BeginRead().ok());
    ASSERT_TRUE(db_->RowCount(*Table(table), &count).ok());
    db_->EndRead();
    db_.reset();
    const testing::OracleResult check = testing::MdbCheck(path_, "--lookups 5000");
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find(table + ": rows=" + std::to_string(count)), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("RESULT: OK"), std::string::npos) << check.out;
  }

  std::map<RowId, std::int64_t> rows_;
  TreeShape deepest_, last_;
};

// compIndexTestV2000.mdb: Access's two-level descending Long index, grown
// to three levels and cut back.
TEST_F(IndexTreeRunTest, SeededInsertsAndDeletesOnAnAccessIndexPassEveryReader) {
  JET_SAMPLES_OR_SKIP(dir);
  JET_ORACLES_OR_SKIP(oracles);
  const std::string copy = testing::CopyToTemp(dir + "/access2000/compIndexTestV2000.mdb", "tree-run-access.mdb");
  made_.push_back(copy);
  OpenForWrites(copy);
  // The sample's own rows stay out of the ranges emptied: their keys are
  // all below 100000.
  const Workload w{"Table1",
                   [](std::mt19937& r, int) {
                     return Row{std::int64_t(100000 + r() % 2000000), std::string("abc"), std::string("def")};
                   },
                   [](const Row& row) { return std::get<std::int64_t>(row[0]); }};
  Run(w, 100000, 11);
  EXPECT_GE(deepest_.depth(), 3u);
  EXPECT_GT(IntermediatePagesGone(), 0u);
  Report("compIndexTestV2000 copy");
  ExpectEveryReaderAgrees("Table1");
}

// A new database, its primary key on four numeric columns of three types.
TEST_F(IndexTreeRunTest, SeededInsertsAndDeletesOnACompoundKeyPassEveryReader) {
  JET_ORACLES_OR_SKIP(oracles);
  NewDatabase("tree-run-new.mdb",
              {{"ID", ColumnType::kLong}, {"N", ColumnType::kLong}, {"X", ColumnType::kDouble},
               {"D", ColumnType::kDateTime}, {"C", ColumnType::kCurrency}},
              {"N", "X", "D", "C"});
  const Workload w{"T",
                   [](std::mt19937& r, int i) {
                     return Row{std::int64_t{i}, std::int64_t(r() % 5000) - 2500, double(r() % 1000) / 8.0,
                                DateTime{double(r() % 40000)}, Currency{std::int64_t{i}}};
                   },
                   [](const Row& row) { return std::get<std::int64_t>(row[1]); }};
  Run(w, 15000, 12);
  EXPECT_GE(deepest_.depth(), 3u);
  EXPECT_GT(IntermediatePagesGone(), 0u);
  Report("new database");
  ExpectEveryReaderAgrees("T");
}

}  // namespace
}  // namespace jet
