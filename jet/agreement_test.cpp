// Three readers agree on what the engine wrote: our engine, mdb-export
// (mdbtools, which must not warn either) and mdb-reader (node), row by row,
// in new databases and in copies of Access-made samples, after inserts,
// updates and deletes; and the checker finds nothing wrong.
//
// The large run takes its row count from NORVANE_AGREEMENT_ROWS: by default
// 100,000 under CI (about a minute) and 10,000 elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/database.h"
#include "jet/format/codec.h"
#include "jet/index_maintainer.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }
const std::string kTable = U8(u8"知识点");

// ---- mdb-reader's JSON lines -----------------------------------------------

// One flat JSON object of strings, integers and nulls (what read_table.mjs
// prints for the knowledge table); false when it is not one.
bool ParseFlatObject(const std::string& s, std::map<std::string, Value>* out) {
  std::size_t i = 0;
  auto skip = [&] { while (i < s.size() && s[i] == ' ') ++i; };
  auto string = [&](std::string* text) -> bool {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] != '\\') {
        text->push_back(s[i]);
        continue;
      }
      const char e = s[++i];
      if (e == 'n') text->push_back('\n');
      else if (e == 't') text->push_back('\t');
      else if (e == 'r') text->push_back('\r');
      else if (e == 'b') text->push_back('\b');
      else if (e == 'f') text->push_back('\f');
      else if (e != 'u') text->push_back(e);
      else {
        char32_t c = char32_t(std::stoul(s.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (c >= 0xD800 && c < 0xDC00 && s.compare(i + 1, 2, "\\u") == 0) {
          c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(std::stoul(s.substr(i + 3, 4), nullptr, 16)) - 0xDC00);
          i += 6;
        }
        AppendUtf8(c, text);
      }
    }
    ++i;
    return i <= s.size();
  };
  if (s.empty() || s[i++] != '{') return false;
  while (skip(), i < s.size() && s[i] != '}') {
    std::string key;
    if (!string(&key) || s[i++] != ':') return false;
    if (s[i] == '"') {
      std::string text;
      if (!string(&text)) return false;
      (*out)[key] = text;
    } else if (s.compare(i, 4, "null") == 0) {
      (*out)[key] = Value{};
      i += 4;
    } else {
      std::size_t used = 0;
      (*out)[key] = std::int64_t(std::stoll(s.substr(i), &used));
      i += used;
    }
    if (s[i] == ',') ++i;
  }
  return true;
}

std::string JsonPrefix(const std::string& line) { return line.substr(0, 200); }

// A value for a failure message: texts in hex, so that invisible
// differences show.
std::string Shown(const Value& v) {
  const auto* text = std::get_if<std::string>(&v);
  if (!text) return std::holds_alternative<std::monostate>(v) ? "NULL" : "a non-text value";
  static const char* kHex = "0123456789abcdef";
  std::string hex = std::to_string(text->size()) + " bytes ";
  for (unsigned char ch : text->substr(0, 120)) {
    hex += kHex[ch >> 4];
    hex += kHex[ch & 15];
  }
  return hex;
}

// ---- The three readers ------------------------------------------------------

bool HaveMdbReader() { return fs::exists("tests/node/node_modules/mdb-reader"); }

// Our rows of the knowledge table by ID: title, content, link.
std::map<std::int64_t, Row> OurNotes(Database& db) {
  std::map<std::int64_t, Row> notes;
  std::shared_ptr<const TableDef> t;
  EXPECT_TRUE(db.GetTable(kTable, &t).ok());
  if (!t) return notes;
  Status s = db.Scan(*t, {}, [&](RowId, const Row& row) {
    notes[std::get<std::int64_t>(row[0])] = Row(row.begin() + 1, row.end());
    return true;
  });
  EXPECT_TRUE(s.ok()) << s.ToString();
  return notes;
}

// "" when mdb-reader reads the knowledge table as we do, else the first
// difference.
std::string CompareWithMdbReader(Database& db, const std::string& path) {
  std::string out;
  if (!testing::RunCommand("node tests/node/read_table.mjs " + testing::ShellQuote(path) + " " + kTable, &out)) {
    return "mdb-reader failed on " + path;
  }
  std::map<std::int64_t, Row> ours = OurNotes(db);
  std::size_t seen = 0;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    std::map<std::string, Value> object;
    if (!ParseFlatObject(line, &object)) return "mdb-reader printed " + JsonPrefix(line);
    const auto* id = std::get_if<std::int64_t>(&object["ID"]);
    if (!id || !ours.count(*id)) return "mdb-reader has a row we do not: " + JsonPrefix(line);
    const Row mine = ours[*id];
    const Row theirs = {object[U8(u8"标题")], object[U8(u8"内容")], object[U8(u8"资料链接")]};
    for (std::size_t c = 0; c < mine.size(); ++c) {
      if (mine[c] == theirs[c]) continue;
      return "row " + std::to_string(*id) + " column " + std::to_string(c + 1) + " differs: ours " + Shown(mine[c]) +
             ", mdb-reader " + Shown(theirs[c]);
    }
    ++seen;
  }
  if (seen != ours.size()) return "mdb-reader read " + std::to_string(seen) + " rows, we " + std::to_string(ours.size());
  return "";
}

std::string MdbExportWarnings(const std::string& path, const std::string& table) {
  std::string out;
  testing::RunCommand("mdb-export " + testing::ShellQuote(path) + " " + testing::ShellQuote(table) + " 2>&1 >/dev/null",
                      &out);
  return out;
}

class Agreement : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    if (!testing::RunCommand("command -v mdb-export", &out) || !HaveMdbReader()) {
      if (testing::RunningUnderCi()) FAIL() << "mdbtools or mdb-reader (tests/node: npm ci) missing";
      GTEST_SKIP() << "mdbtools or mdb-reader missing; skipping the agreement tests";
    }
  }

  static std::unique_ptr<Database> Open(const std::string& path) {
    OpenOptions options;
    options.read_only = false;
    options.sync = false;
    std::unique_ptr<Database> db;
    Status s = Database::Open(path, options, &db);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (db) InstallIndexMaintainer(*db);
    return db;
  }

  static Status AddKnowledgeTable(Database& db) {
    TableDesign design;
    design.name = kTable;
    design.columns = {{"ID", ColumnType::kLong, 255, true, true},
                      {U8(u8"标题"), ColumnType::kMemo},
                      {U8(u8"内容"), ColumnType::kMemo},
                      {U8(u8"资料链接"), ColumnType::kMemo}};
    design.primary_key = {"ID"};
    return CreateTable(db, design);
  }

  template <typename F>
  static Status Write(Database& db, F body) {
    JET_RETURN_IF_ERROR(db.BeginWrite());
    Status s = body();
    if (!s.ok()) {
      db.Rollback();
      return s;
    }
    return db.Commit();
  }

  // Everything the three readers and the checker must agree on.
  static void ExpectAgreement(const std::string& path, const std::vector<std::string>& tables,
                              const std::vector<std::string>& problems_before = {}) {
    auto db = Open(path);
    ASSERT_TRUE(db);
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckDatabase(*db, &problems).ok());
    for (const auto& p : problems) {
      if (std::find(problems_before.begin(), problems_before.end(), p) == problems_before.end()) ADD_FAILURE() << p;
    }
    for (const std::string& table : tables) {
      EXPECT_EQ(testing::CompareWithMdbExport(*db, path, table), "") << table;
      EXPECT_EQ(MdbExportWarnings(path, table), "") << table;
    }
    const std::string reader = CompareWithMdbReader(*db, path);
    EXPECT_EQ(reader, "");
    // Kept for a look at the bytes: later steps change the file.
    if (!reader.empty()) fs::copy_file(path, path + ".disagreed", fs::copy_options::overwrite_existing);
  }
};

Row Note(Value title, Value content, Value link) { return Row{Value{}, std::move(title), std::move(content), std::move(link)}; }

// Inserts the awkward notes, then updates and deletes some of them.
Status ExerciseKnowledgeTable(Database& db) {
  std::shared_ptr<const TableDef> t;
  JET_RETURN_IF_ERROR(db.GetTable(kTable, &t));
  std::string five_mb;
  while (five_mb.size() < 5 * 1024 * 1024) five_mb += U8(u8"函数的定义与调用：用‘def’ 😀 0123456789\n");
  std::vector<Row> notes = {
      Note(U8(u8"函数的定义与调用"), U8(u8"用‘def’定义函数"), std::string("http://example.com/a")),
      Note(U8(u8"emoji 😀 outside GBK"), std::string(""), Value{}),
      Note(std::string("five megabytes"), five_mb, std::string("")),
      Note(Value{}, Value{}, Value{}),
      Note(std::string(300, 'x'), std::string(5000, 'y'), U8(u8"链接")),
      Note(U8(u8"将被删除"), std::string("gone soon"), Value{}),
  };
  std::vector<RowId> ids(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) JET_RETURN_IF_ERROR(db.InsertRow(*t, &notes[i], &ids[i]));
  Row grown = notes[0];
  grown[2] = std::string(3000, 'z') + U8(u8"‘");
  JET_RETURN_IF_ERROR(db.UpdateRow(*t, ids[0], grown));
  Row shrunk = notes[2];
  shrunk[2] = std::string("short now");
  JET_RETURN_IF_ERROR(db.UpdateRow(*t, ids[2], shrunk));
  return db.DeleteRow(*t, ids[5]);
}

TEST_F(Agreement, ANewDatabaseAndSampleCopiesAfterInsertsUpdatesAndDeletes) {
  {
    const std::string path = testing::TempPath("agreement-new.mdb");
    fs::remove(path);
    ASSERT_TRUE(CreateDatabase(path).ok());
    auto db = Open(path);
    ASSERT_TRUE(AddKnowledgeTable(*db).ok());
    Status s = Write(*db, [&] { return ExerciseKnowledgeTable(*db); });
    ASSERT_TRUE(s.ok()) << s.ToString();
    db.reset();
    ExpectAgreement(path, {kTable});
  }
  JET_SAMPLES_OR_SKIP(dir);
  for (const char* sample : {"testV2000.mdb", "compIndexTestV2000.mdb", "overflowTestV2000.mdb", "delTestV2000.mdb"}) {
    SCOPED_TRACE(sample);
    const std::string path = testing::CopyToTemp(dir + "/access2000/" + sample, std::string("agreement-") + sample);
    std::vector<std::string> before;
    std::vector<std::string> tables;
    {
      auto db = Open(path);
      ASSERT_TRUE(CheckDatabase(*db, &before).ok());
      tables = db->TableNames();
      ASSERT_TRUE(AddKnowledgeTable(*db).ok());
      Status s = Write(*db, [&] { return ExerciseKnowledgeTable(*db); });
      ASSERT_TRUE(s.ok()) << s.ToString();
      // Access's own tables: the first row deleted and the last rewritten
      // where the engine can keep their indexes (numeric keys).
      for (const std::string& name : tables) {
        std::shared_ptr<const TableDef> t;
        ASSERT_TRUE(db->GetTable(name, &t).ok());
        std::vector<std::pair<RowId, Row>> rows;
        ASSERT_TRUE(db->Scan(*t, {}, [&](RowId id, const Row& r) {
          rows.emplace_back(id, r);
          return true;
        }).ok());
        if (rows.size() < 2) continue;
        s = Write(*db, [&]() -> Status {
          JET_RETURN_IF_ERROR(db->DeleteRow(*t, rows.front().first));
          return db->UpdateRow(*t, rows.back().first, rows.back().second);
        });
        EXPECT_TRUE(s.ok() || s.code() == Status::Code::kNotSupported) << name << ": " << s.ToString();
      }
    }
    tables.push_back(kTable);
    ExpectAgreement(path, tables, before);
  }
}

// Memos a little longer than one LVAL row leave short tails, which share a
// page; freeing one tail must not hide the next from mdb-reader.
TEST_F(Agreement, LongValuePartsAfterAFreedPartStayReadable) {
  const std::string path = testing::TempPath("agreement-tails.mdb");
  fs::remove(path);
  ASSERT_TRUE(CreateDatabase(path).ok());
  auto db = Open(path);
  ASSERT_TRUE(AddKnowledgeTable(*db).ok());
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db->GetTable(kTable, &t).ok());
  std::vector<RowId> ids(4);
  Status s = Write(*db, [&]() -> Status {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      std::string content;
      while (content.size() < 6300) content += U8(u8"函数的定义与调用 ");  // about 4150 bytes as UTF-16
      content += std::to_string(k);
      Row row = Note(std::string("tail ") + std::to_string(k), content, Value{});
      JET_RETURN_IF_ERROR(db->InsertRow(*t, &row, &ids[k]));
    }
    return Status::Ok();
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  s = Write(*db, [&]() -> Status {
    Row row;
    JET_RETURN_IF_ERROR(db->ReadRow(*t, ids[0], &row));
    row[2] = std::string("short");
    JET_RETURN_IF_ERROR(db->UpdateRow(*t, ids[0], row));
    return db->DeleteRow(*t, ids[2]);
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  db.reset();
  ExpectAgreement(path, {kTable});
}

TEST_F(Agreement, ManyRowsWithUpdatesAndDeletesAndSpaceReused) {
  const char* env = std::getenv("NORVANE_AGREEMENT_ROWS");
  const std::size_t n = env ? std::size_t(std::stoul(env)) : testing::RunningUnderCi() ? 100000 : 10000;
  const std::string path = testing::TempPath("agreement-many.mdb");
  fs::remove(path);
  ASSERT_TRUE(CreateDatabase(path).ok());
  auto db = Open(path);
  ASSERT_TRUE(AddKnowledgeTable(*db).ok());
  std::shared_ptr<const TableDef> t;
  ASSERT_TRUE(db->GetTable(kTable, &t).ok());
  std::mt19937 random(20261211);
  auto text = [&](std::size_t most) {
    static const std::string pieces[] = {U8(u8"函数"), U8(u8"‘"), "abc ", U8(u8"😀"), U8(u8"定义与调用"), "\n"};
    std::string s;
    const std::size_t parts = random() % most;
    for (std::size_t k = 0; k < parts; ++k) s += pieces[random() % 6];
    return s;
  };
  auto insert = [&](std::size_t count, std::vector<RowId>* ids) {
    for (std::size_t done = 0; done < count;) {
      Status s = Write(*db, [&]() -> Status {
        for (std::size_t k = 0; k < 500 && done < count; ++k, ++done) {
          Row row = Note(text(20), random() % 10 == 0 ? Value{} : Value{text(400)}, text(8));
          RowId id;
          JET_RETURN_IF_ERROR(db->InsertRow(*t, &row, &id));
          ids->push_back(id);
        }
        return Status::Ok();
      });
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
  };
  std::vector<RowId> ids;
  insert(n, &ids);
  // Random updates and deletes of a tenth of the rows each.
  std::shuffle(ids.begin(), ids.end(), random);
  Status s = Write(*db, [&]() -> Status {
    for (std::size_t k = 0; k < n / 10; ++k) {
      Row row;
      JET_RETURN_IF_ERROR(db->ReadRow(*t, ids[k], &row));
      row[2] = text(800);
      JET_RETURN_IF_ERROR(db->UpdateRow(*t, ids[k], row));
    }
    for (std::size_t k = n / 10; k < n / 5; ++k) JET_RETURN_IF_ERROR(db->DeleteRow(*t, ids[k]));
    return Status::Ok();
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  ids.erase(ids.begin() + n / 10, ids.begin() + n / 5);
  db.reset();
  ExpectAgreement(path, {kTable});
  const auto size_at_n = fs::file_size(path);

  db = Open(path);
  ASSERT_TRUE(db->GetTable(kTable, &t).ok());
  const std::size_t half = ids.size() / 2;
  s = Write(*db, [&]() -> Status {
    for (std::size_t k = 0; k < half; ++k) JET_RETURN_IF_ERROR(db->DeleteRow(*t, ids[k]));
    return Status::Ok();
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  std::vector<RowId> more;
  insert(half, &more);
  db.reset();
  ExpectAgreement(path, {kTable});
  const auto size_after = fs::file_size(path);
  std::cout << n << " rows: " << size_at_n << " bytes; after deleting " << half << " and inserting as many: "
            << size_after << " bytes\n";
  EXPECT_LT(size_after, 2 * size_at_n) << "deleted rows' space is used again";
}

}  // namespace
}  // namespace jet
