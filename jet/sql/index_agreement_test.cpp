// Our engine and the independent implementation (jet-apply) run the same
// seeded sequence of INSERT, UPDATE and DELETE statements on copies of one
// file, tables with text indexes (text primary keys, compound, unique and
// ignore-nulls indexes) on Access-made samples and on a new knowledge
// table with a unique TEXT(255) title: both must accept and refuse the
// same statements and end with the same rows, and the independent checker
// must find every table and index of our copy consistent.  The tables'
// own rules take part: inserts leave columns out (their defaults, or a
// Required column refused) and write '' where AllowZeroLength is No.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "jet/sql/engine.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

struct WriteColumn {
  std::string name;
  bool text;        // else a Long
  int length = 0;   // TEXT(n), or 0 for a memo
  // Never an explicit NULL: the column has a DefaultValue, and jet-apply
  // gives an explicit NULL the default where Jet stores NULL (a known
  // difference of the independent implementation).
  bool has_default = false;
  // Required: an insert may leave it out (both refuse), an update never
  // sets it NULL (jet-apply looks at Required on inserts only).
  bool required = false;
};

// A value an insert gives a column the statements do not otherwise write,
// unless it leaves the column out (its default, or a Required refusal).
struct FixedValue {
  std::string name, sql, json;
};

struct TableCase {
  std::string file;       // a sample in access2000, or "" for the new knowledge database
  std::string table;
  WriteColumn key;        // unique: identifies a row in WHERE
  std::vector<WriteColumn> columns;
  std::vector<FixedValue> fixed;
};

// A value: text, integer or NULL.
struct Val {
  enum Kind { kNull, kText, kInt } kind = kNull;
  std::string text;
  long long number = 0;
};

std::string SqlLiteral(const Val& v) {
  if (v.kind == Val::kNull) return "NULL";
  if (v.kind == Val::kInt) return std::to_string(v.number);
  std::string out = "'";
  for (char c : v.text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonValue(const Val& v) {
  if (v.kind == Val::kNull) return "null";
  if (v.kind == Val::kInt) return std::to_string(v.number);
  return JsonString(v.text);
}

std::string Bracket(const std::string& name) { return "[" + name + "]"; }

class Script {
 public:
  Script(const TableCase& c, std::uint32_t seed) : case_(c), rng_(seed) {}

  Val RandomText(int length) {
    if (rng_() % 20 == 0) return Val{Val::kText, "", 0};  // refused where AllowZeroLength is No
    static const std::vector<std::string> pool = {
        U8(u8"函数"), U8(u8"极限与连续"), U8(u8"知识点"), U8(u8"导数的定义"), "Apple", "apple", "APPLE",
        U8(u8"Été"), U8(u8"ete"), U8(u8"Ünïcödé"), U8(u8"naïve café"), "Mixed Case Title", "mixed case title",
        U8(u8"アイウエオ"), U8(u8"ぁぃぅ"), "a-b_c", "x y z", U8(u8"ﬁnal"), U8(u8"数学 Math 123"), "row0", "row1"};
    const int pick = static_cast<int>(rng_() % 100);
    std::string t;
    if (pick < 8) {
      // Long: up to and sometimes past the column's length.
      const int n = length == 0 ? 300 + static_cast<int>(rng_() % 500) : length - 3 + static_cast<int>(rng_() % 5);
      const std::string unit = rng_() % 2 ? U8(u8"长") : std::string("L");
      for (int i = 0; i < n; ++i) t += unit;
    } else {
      t = pool[rng_() % pool.size()];
      if (rng_() % 3 == 0) t += std::to_string(rng_() % 20);
    }
    Val v;
    v.kind = Val::kText;
    v.text = t;
    return v;
  }

  Val RandomValue(const WriteColumn& c, bool key, bool update = false) {
    if (!key && !c.has_default && !(update && c.required) && rng_() % 7 == 0) return Val{};  // NULL
    if (c.text) return RandomText(c.length);
    Val v;
    v.kind = Val::kInt;
    v.number = static_cast<long long>(rng_() % (key ? 400 : 50)) - (key ? 0 : 10);
    return v;
  }

  // One statement as SQL and as a jet-apply operation.
  void Next(std::string* sql, std::string* op, int* action, Val* key_value, Val* new_key) {
    const std::string& table = case_.table;
    *action = keys_.empty() ? 0 : static_cast<int>(rng_() % 10 < 4 ? 0 : rng_() % 10 < 6 ? 1 : 2);
    if (*action == 0) {
      std::vector<std::pair<std::string, Val>> values;
      values.emplace_back(case_.key.name, RandomValue(case_.key, true));
      if (rng_() % 25 == 0) values.back().second = Val{};  // a NULL key: refused by both
      for (const WriteColumn& c : case_.columns) {
        if (rng_() % 5 == 0) continue;  // left out: NULL, its default, or refused when Required
        values.emplace_back(c.name, RandomValue(c, false));
      }
      std::string names, literals, json;
      for (const auto& [name, v] : values) {
        names += (names.empty() ? "" : ", ") + Bracket(name);
        literals += (literals.empty() ? "" : ", ") + SqlLiteral(v);
        json += (json.empty() ? "" : ",") + JsonString(name) + ":" + JsonValue(v);
      }
      for (const FixedValue& f : case_.fixed) {
        if (rng_() % 12 == 0) continue;
        names += ", " + Bracket(f.name);
        literals += ", " + f.sql;
        json += "," + JsonString(f.name) + ":" + f.json;
      }
      *sql = "INSERT INTO " + Bracket(table) + " (" + names + ") VALUES (" + literals + ")";
      *op = "{\"op\":\"insert\",\"table\":" + JsonString(table) + ",\"values\":{" + json + "}}";
      *new_key = values.front().second;
      return;
    }
    auto it = keys_.begin();
    std::advance(it, static_cast<long>(rng_() % keys_.size()));
    *key_value = it->second;
    const std::string where_sql = " WHERE " + Bracket(case_.key.name) + " = " + SqlLiteral(*key_value);
    const std::string where_json = "{" + JsonString(case_.key.name) + ":" + JsonValue(*key_value) + "}";
    if (*action == 1) {
      std::vector<std::pair<std::string, Val>> sets;
      if (rng_() % 5 == 0) sets.emplace_back(case_.key.name, RandomValue(case_.key, true));
      for (const WriteColumn& c : case_.columns) {
        if (rng_() % 2 == 0) sets.emplace_back(c.name, RandomValue(c, false, /*update=*/true));
      }
      if (sets.empty())
        sets.emplace_back(case_.columns.front().name, RandomValue(case_.columns.front(), false, /*update=*/true));
      std::string assign, json;
      *new_key = *key_value;
      for (const auto& [name, v] : sets) {
        assign += (assign.empty() ? "" : ", ") + Bracket(name) + " = " + SqlLiteral(v);
        json += (json.empty() ? "" : ",") + JsonString(name) + ":" + JsonValue(v);
        if (name == case_.key.name) *new_key = v;
      }
      *sql = "UPDATE " + Bracket(table) + " SET " + assign + where_sql;
      *op = "{\"op\":\"update\",\"table\":" + JsonString(table) + ",\"where\":" + where_json + ",\"set\":{" + json + "}}";
      return;
    }
    *sql = "DELETE FROM " + Bracket(table) + where_sql;
    *op = "{\"op\":\"delete\",\"table\":" + JsonString(table) + ",\"where\":" + where_json + "}";
  }

  // Keys by their exact text (or number); WHERE names a row by it.
  std::map<std::string, Val> keys_;
  static std::string KeyOf(const Val& v) { return v.kind == Val::kInt ? "#" + std::to_string(v.number) : v.text; }

 private:
  const TableCase& case_;
  std::mt19937 rng_;
};

// The kind of a jet-apply verdict, for the figures.
std::string VerdictKind(const std::string& verdict) {
  std::string v = verdict;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  if (v.rfind("ok", 0) == 0) return "accepted";
  if (v.find("zero length") != std::string::npos) return "refused: zero-length text";
  if (v.find("required") != std::string::npos) return "refused: Required";
  if (v.find("wrong length") != std::string::npos) return "refused: text too long";
  if (v.find("null") != std::string::npos) return "refused: NULL in a key";
  if (v.find("unique") != std::string::npos || v.find("duplicate") != std::string::npos ||
      v.find("constraint") != std::string::npos)
    return "refused: duplicate key";
  return "refused: " + verdict;
}

std::vector<std::string> SortedDump(const std::string& file, const std::string& table) {
  const testing::OracleResult r = testing::RunOracle("mdbcheck", testing::ShellQuote(file) + " --dump " +
                                                                     testing::ShellQuote(table) + " --null NULL");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The program's table with an indexed, Required title and a link that takes
// no zero-length text.
std::string KnowledgeDatabase(const std::string& path) {
  const std::string ops =
      "{\"op\":\"create_table\",\"table\":" + JsonString(U8(u8"知识点")) +
      ",\"columns\":[{\"name\":\"ID\",\"type\":\"COUNTER\"},{\"name\":" + JsonString(U8(u8"标题")) +
      ",\"type\":\"TEXT\",\"length\":255,\"props\":{\"Required\":true,\"AllowZeroLength\":false}},{\"name\":" +
      JsonString(U8(u8"内容")) + ",\"type\":\"MEMO\"},{\"name\":" + JsonString(U8(u8"资料链接")) +
      ",\"type\":\"MEMO\",\"props\":{\"AllowZeroLength\":false}}],\"indexes\":[{\"name\":\"PrimaryKey\",\"columns\":[\"ID\"]," +
      "\"primary\":true},{\"name\":" + JsonString(U8(u8"标题")) + ",\"columns\":[" + JsonString(U8(u8"标题")) +
      "],\"unique\":true}]}\n";
  const testing::OracleResult r = testing::JetApply(path, ops, /*create_new=*/true);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return path;
}

TEST(IndexAgreementTest, OurEngineAndJetApplyAgreeOnEveryStatementAndEndWithTheSameRows) {
  JET_ORACLES_OR_SKIP(oracles);
  JET_SAMPLES_OR_SKIP(samples);
  const std::vector<FixedValue> zeros = {{"C", "0", "0"}, {"D", "0", "0"}, {"F", "0", "0"}, {"H", "0", "0"}};
  const std::vector<FixedValue> user = {{"c_user_pwd", "'pw'", "\"pw\""},   {"c_user_session", "'-1'", "\"-1\""},
                                        {"i_user_flags", "1", "1"},         {"i_user_type", "16", "16"},
                                        {"i_user_merch", "-1", "-1"},       {"c_flag_", "'N'", "\"N\""},
                                        {"d_stamp_", "#2009-11-05 23:41:28#", "\"2009-11-05 23:41:28\""}};
  const std::vector<TableCase> cases = {
      {"testV2000.mdb", "Table1", {"A", true, 50}, {{"B", true, 100}, {"E", false, 0, true}}, zeros},
      {"testV2000.mdb", "Table2", {"column1", true, 50}, {{"column10", true, 50}, {"column14", true, 50}, {"column75", true, 50}}, {}},
      {"testIndexPropertiesV2000.mdb", "TableUnique2_temp", {"row", true, 50}, {{"data1", true, 50}, {"data2", false, 0, true}}, {}},
      {"testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", {"row", true, 50}, {{"data1", true, 50}, {"data2", false, 0, true}}, {}},
      {"fixedTextTestV2000.mdb", "users", {"i_user_id", false},
       {{"c_user_login", true, 32, false, true}, {"c_user_name", true, 200, false, true}}, user},
      {"", U8(u8"知识点"), {U8(u8"标题"), true, 255, false, true}, {{U8(u8"内容"), true, 0}, {U8(u8"资料链接"), true, 0}}, {}},
  };
  // Statements per table: 250, or NORVANE_INDEX_STATEMENTS for a longer run.
  const char* wanted = std::getenv("NORVANE_INDEX_STATEMENTS");
  const int kStatements = wanted ? std::max(1, std::atoi(wanted)) : 250;
  int compared = 0, refused = 0;
  std::map<std::string, int> by_kind;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const TableCase& c = cases[n];
    SCOPED_TRACE(c.table);
    const std::string base = "agree_" + std::to_string(n);
    const std::string theirs = testing::TempPath(base + "_theirs.mdb");
    std::string ours;
    if (c.file.empty()) {
      KnowledgeDatabase(theirs);
      ours = testing::CopyToTemp(theirs, base + "_ours.mdb");
    } else {
      ours = testing::CopyToTemp(samples + "/access2000/" + c.file, base + "_ours.mdb");
      fs::copy_file(ours, theirs, fs::copy_options::overwrite_existing);
    }
    std::unique_ptr<Connection> connection;
    ConnectionOptions options;
    options.sync = false;
    ASSERT_TRUE(Connection::Open(ours, options, &connection).ok());
    Script script(c, 1000 + static_cast<std::uint32_t>(n));
    {
      Result r;
      ASSERT_TRUE(connection->Execute("SELECT " + Bracket(c.key.name) + " FROM " + Bracket(c.table), &r).ok());
      for (std::size_t i = 0; i < r.row_count(); ++i) {
        Val v;
        const Value value = r.value(i, 0);
        if (const auto* text = std::get_if<std::string>(&value)) {
          v.kind = Val::kText;
          v.text = *text;
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
          v.kind = Val::kInt;
          v.number = *number;
        } else {
          continue;
        }
        script.keys_[Script::KeyOf(v)] = v;
      }
    }
    std::vector<std::string> sqls, ops;
    std::vector<bool> our_ok;
    for (int i = 0; i < kStatements; ++i) {
      std::string sql, op;
      int action = 0;
      Val key, new_key;
      script.Next(&sql, &op, &action, &key, &new_key);
      Result r;
      const Status s = connection->Execute(sql, &r);
      sqls.push_back(sql);
      ops.push_back(op);
      our_ok.push_back(s.ok());
      if (!s.ok()) continue;
      if (action != 0) script.keys_.erase(Script::KeyOf(key));
      // A row with a NULL key is not named again: "= NULL" matches no row
      // in SQL, while a jet-apply "where" null matches NULLs.
      if (action != 2 && new_key.kind != Val::kNull) script.keys_[Script::KeyOf(new_key)] = new_key;
    }
    connection.reset();

    std::string all_ops;
    for (const std::string& op : ops) all_ops += op + "\n";
    const testing::OracleResult applied = testing::JetApply(theirs, all_ops);
    std::vector<std::string> verdicts;
    std::istringstream lines(applied.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("OK", 0) == 0 || line.rfind("REFUSED", 0) == 0) verdicts.push_back(line);
    }
    ASSERT_EQ(verdicts.size(), ops.size()) << applied.out;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const bool their_ok = verdicts[i].rfind("OK", 0) == 0;
      EXPECT_EQ(our_ok[i], their_ok) << "statement " << i << ": " << sqls[i] << "\n  jet-apply: " << verdicts[i];
      refused += their_ok ? 0 : 1;
      by_kind[VerdictKind(verdicts[i].substr(their_ok ? 0 : 9))]++;
      ++compared;
    }
    EXPECT_EQ(SortedDump(ours, c.table), SortedDump(theirs, c.table));
    const testing::OracleResult check = testing::MdbCheck(ours);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find(c.table + ": "), std::string::npos) << check.out;
    fs::remove(ours);
    fs::remove(theirs);
  }
  std::printf("compared %d statements (%d refused by both engines' verdicts)\n", compared, refused);
  for (const auto& [kind, n] : by_kind) std::printf("  %s: %d\n", kind.c_str(), n);
  RecordProperty("statements_compared", compared);
}

}  // namespace
}  // namespace jet
