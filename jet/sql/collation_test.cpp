// Texts compared and LIKE-matched as the General sort order's keys say,
// each expected result taken from the keys of the independent
// implementation (jet-sortkey), never from our own.
#include "jet/sql/collation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/format/codec.h"
#include "jet/sql/like.h"
#include "jet/testing/test_support.h"

namespace jet::sql {
namespace {

std::u16string U16(const char8_t* s) { return Utf16FromUtf8(reinterpret_cast<const char*>(s)); }
std::string U8(const std::u16string& s) { return Utf8FromUtf16(s); }

int Sign(int c) { return (c > 0) - (c < 0); }
int SignOf(const std::string& a, const std::string& b) { return Sign(a.compare(b)); }

// The characters of a text: a unit, or a surrogate pair.
std::vector<std::u16string> Characters(const std::u16string& text) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < text.size();) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    out.push_back(text.substr(i, pair ? 2 : 1));
    i += pair ? 2 : 1;
  }
  return out;
}

// Keys of many texts from one oracle run.
class OracleKeys {
 public:
  void Want(const std::u16string& text) { texts_.push_back(text); }
  bool Fetch() {
    keys_ = testing::OracleSortKeys(texts_);
    return keys_.size() == texts_.size();
  }
  const std::string& Of(const std::u16string& text) const {
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return keys_[i];
    }
    static const std::string none;
    ADD_FAILURE() << "no key asked for " << U8(text);
    return none;
  }

 private:
  std::vector<std::u16string> texts_;
  std::vector<std::string> keys_;
};

const std::string kEmptyKey = "7f0100";  // what a text of nothing but ignored characters gets

// Pairs of texts: comparisons, and LIKE with and without wildcards around.
TEST(TextComparisonTest, ComparisonsAndLikeFollowTheKeysOfJetSortKey) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
      // case and width
      {u"C++", u"c++"}, {u"C++", U16(u8"Ｃ＋＋")}, {u"c++", U16(u8"ｃ＋＋")}, {u"2024", U16(u8"２０２４")},
      {u"PYTHON", U16(u8"ｐｙｔｈｏｎ")}, {u"Python", U16(u8"ＰＹＴＨＯＮ")}, {u"abc", u"ABD"}, {u"a", u"B"},
      {u"Zeta", u"alpha"}, {U16(u8"２０２４年计划"), U16(u8"2024年计划")},
      // accents count, case still does not
      {u"cafe", U16(u8"café")}, {U16(u8"café"), U16(u8"CAFÉ")}, {U16(u8"résumé"), u"resume"},
      {U16(u8"Ä"), U16(u8"ä")}, {U16(u8"ä"), u"b"},
      // characters the keys ignore (CJK Extension A), and a zero-width space, which they keep
      {U16(u8"a㐀b"), u"ab"}, {U16(u8"a㐀b"), U16(u8"a㐁b")}, {U16(u8"x\u200By"), u"xy"},
      // kana kind and width
      {U16(u8"カナ"), U16(u8"かな")}, {U16(u8"ｶﾅ"), U16(u8"カナ")}, {U16(u8"ァ"), U16(u8"ア")},
      // apostrophe and hyphen count only after the letters
      {u"it's", u"its"}, {u"co-op", u"coop"}, {u"co-op", u"co-oq"}, {u"'", U16(u8"＇")},
      // Chinese
      {U16(u8"知识点"), U16(u8"知识")}, {U16(u8"一"), U16(u8"丁")}, {U16(u8"函数"), U16(u8"函数")},
      {U16(u8"鲲鹏"), U16(u8"鹏鲲")},
      // surrogate pairs
      {U16(u8"𠀀"), U16(u8"𠀁")}, {U16(u8"x😀"), U16(u8"X😀")}, {U16(u8"😀"), U16(u8"😁")},
      // trailing spaces, punctuation and digits
      {u"abc", u"abc  "}, {u"[x]", u"5"}, {u"", u"a"}, {u"10", u"9"},
  };
  OracleKeys keys;
  for (const auto& [a, b] : pairs) {
    for (const std::u16string* text : {&a, &b}) {
      keys.Want(*text);
      for (const std::u16string& c : Characters(*text)) keys.Want(c);
    }
  }
  ASSERT_TRUE(keys.Fetch()) << "the oracle gave no keys";

  // The sharing the issue names, straight from the oracle.
  EXPECT_EQ(keys.Of(u"C++"), keys.Of(u"c++"));
  EXPECT_EQ(keys.Of(u"C++"), keys.Of(U16(u8"Ｃ＋＋")));
  EXPECT_EQ(keys.Of(u"2024"), keys.Of(U16(u8"２０２４")));
  EXPECT_NE(keys.Of(u"cafe"), keys.Of(U16(u8"café")));

  // A pattern character matches a text character when their keys are
  // equal; one whose key is empty matches only itself.
  const auto same_character = [&](const std::u16string& t, const std::u16string& p) {
    const std::string& kp = keys.Of(p);
    return kp == kEmptyKey && p != u" " ? t == p : kp == keys.Of(t);
  };
  // Whether the pattern's characters match those of the text from `at` on.
  const auto characters_match = [&](const std::vector<std::u16string>& t, std::size_t at,
                                    const std::vector<std::u16string>& p) {
    if (t.size() < at + p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (!same_character(t[at + i], p[i])) return false;
    }
    return true;
  };
  for (const auto& [a, b] : pairs) {
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      SCOPED_TRACE("'" + U8(x) + "' and '" + U8(y) + "'");
      const int expected = SignOf(keys.Of(x), keys.Of(y));
      EXPECT_EQ(Sign(CompareText(x, y)), expected) << "oracle keys " << keys.Of(x) << " " << keys.Of(y);
      if (y.empty() || y.find_first_of(u"%_[") != std::u16string::npos) continue;  // no plain pattern
      const std::vector<std::u16string> t = Characters(x), p = Characters(y);
      const bool whole = t.size() == p.size() && characters_match(t, 0, p);
      bool inside = false;
      for (std::size_t at = 0; at < t.size() && !inside; ++at) inside = characters_match(t, at, p);
      const struct {
        std::u16string text, pattern;
        bool expected;
      } matches[] = {{x, y, whole},
                     {U16(u8"前") + x + U16(u8"后"), u"%" + y + u"%", inside},
                     {x + u"!", y + u"_", whole}};
      for (const auto& m : matches) {
        LikePattern compiled;
        ASSERT_TRUE(LikePattern::Compile(U8(m.pattern), &compiled).ok()) << U8(m.pattern);
        EXPECT_EQ(compiled.Matches(m.text), m.expected) << "'" << U8(m.text) << "' LIKE '" << U8(m.pattern) << "'";
      }
    }
  }
}

// [a-c] holds what sorts from a to c, by the oracle's keys.
TEST(TextComparisonTest, RangesHoldWhatSortsBetweenTheirEnds) {
  JET_ORACLES_OR_SKIP(oracles);
  const std::u16string low = u"b", high = U16(u8"ｄ");
  const std::vector<std::u16string> probes = {u"a", u"B", u"b", u"c", u"C", U16(u8"ｃ"), U16(u8"á"), U16(u8"ć"),
                                              u"d", U16(u8"D"), U16(u8"ď"), u"e", u"5", u"-", U16(u8"中")};
  OracleKeys keys;
  keys.Want(low);
  keys.Want(high);
  for (const std::u16string& p : probes) keys.Want(p);
  ASSERT_TRUE(keys.Fetch()) << "the oracle gave no keys";
  LikePattern in, out;
  ASSERT_TRUE(LikePattern::Compile(U8(u"[" + low + u"-" + high + u"]"), &in).ok());
  ASSERT_TRUE(LikePattern::Compile(U8(u"[!" + low + u"-" + high + u"]"), &out).ok());
  for (const std::u16string& p : probes) {
    const bool expected = keys.Of(low) <= keys.Of(p) && keys.Of(p) <= keys.Of(high);
    EXPECT_EQ(in.Matches(p), expected) << U8(p) << " key " << keys.Of(p);
    EXPECT_EQ(out.Matches(p), !expected) << U8(p);
  }
  // A range whose ends sort the other way round is no range.
  LikePattern backward;
  EXPECT_FALSE(LikePattern::Compile(U8(u"[" + high + u"-" + low + u"]"), &backward).ok());
  // Ends the keys cannot place: by code point.
  LikePattern ignored;
  ASSERT_TRUE(LikePattern::Compile(reinterpret_cast<const char*>(u8"[㐀-㐂]"), &ignored).ok());
  EXPECT_TRUE(ignored.Matches(U16(u8"㐁")));
  EXPECT_FALSE(ignored.Matches(U16(u8"㐃")));
  EXPECT_FALSE(ignored.Matches(u"a"));
}

TEST(TextComparisonTest, OtherSortOrdersAreRefusedByName) {
  DatabaseInfo database;
  database.sort_order = 0x0409;
  EXPECT_TRUE(CanCompareTexts(database).ok());
  database.sort_order = 0x0804;  // Chinese (PRC)
  const Status refused = CanCompareTexts(database);
  EXPECT_EQ(refused.code(), Status::Code::kNotSupported);
  EXPECT_NE(refused.message().find("0x0804"), std::string::npos) << refused.message();

  database.sort_order = 0x0409;
  Column column;
  column.name = "Title";
  column.type = ColumnType::kText;
  column.sort_order = 0x0409;
  EXPECT_TRUE(CanCompareTexts(database, column).ok());
  column.sort_version = 1;  // a later General order
  EXPECT_EQ(CanCompareTexts(database, column).code(), Status::Code::kNotSupported);
  column.sort_order = 0x0804;
  column.sort_version = 0;
  const Status column_refused = CanCompareTexts(database, column);
  EXPECT_NE(column_refused.message().find("Title"), std::string::npos);
  EXPECT_NE(column_refused.message().find("0x0804"), std::string::npos);
  column.type = ColumnType::kLong;  // numbers have no sort order
  EXPECT_TRUE(CanCompareTexts(database, column).ok());
  // A Jet 3 file's columns keep something else in that place: the
  // database's sort order decides.
  column.type = ColumnType::kText;
  column.sort_order = 0x0001;
  database.jet_version = 3;
  EXPECT_TRUE(CanCompareTexts(database, column).ok());
  database.sort_order = 0x0804;
  EXPECT_EQ(CanCompareTexts(database, column).code(), Status::Code::kNotSupported);
}

}  // namespace
}  // namespace jet::sql
