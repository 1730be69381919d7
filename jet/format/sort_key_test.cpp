// General sort order keys against the independent implementation's: every
// UTF-16 unit alone and inside longer texts, both directions, and the
// properties Access relies on (case folded, a key per text).
#include "jet/format/sort_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jet/format/codec.h"
#include "jet/format/index_key.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

std::string Hex(const std::vector<std::uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string AscendingKey(std::u16string_view text) {
  std::vector<std::uint8_t> key{0x7F};
  AppendGeneralSortKey(text, &key);
  return Hex(key);
}

std::string ColumnKey(const std::string& utf8, bool ascending) {
  Column c;
  c.name = "t";
  c.type = ColumnType::kText;
  c.sort_order = kGeneralSortOrder;
  std::vector<std::uint8_t> key;
  EXPECT_TRUE(AppendKeyColumn(c, utf8, ascending, &key).ok());
  return Hex(key);
}

// Compares the keys of `texts` with the oracle's; the number compared.
int CompareWithOracle(const std::vector<std::u16string>& texts, const char* what) {
  const std::vector<std::string> oracle = testing::OracleSortKeys(texts);
  EXPECT_EQ(oracle.size(), texts.size()) << what << ": the oracle gave no keys";
  int differ = 0;
  for (std::size_t i = 0; i < oracle.size(); ++i) {
    const std::string mine = AscendingKey(texts[i]);
    if (mine == oracle[i]) continue;
    if (++differ <= 10) {
      ADD_FAILURE() << what << " #" << i << " (first unit U+" << std::hex << unsigned(texts[i].empty() ? 0 : texts[i][0])
                    << "): oracle " << oracle[i] << ", ours " << mine;
    }
  }
  EXPECT_EQ(differ, 0) << what;
  return static_cast<int>(oracle.size());
}

TEST(SortKeyTest, EveryUnitAloneAndInsideTextsMatchesTheOracle) {
  JET_ORACLES_OR_SKIP(dir);
  std::vector<std::u16string> texts;
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) texts.push_back(std::u16string(1, static_cast<char16_t>(u)));
  // Inside a text: after a letter, a space and an accented letter, before
  // an unprintable, a kana and a CJK character, so that every section of
  // the key is present around it.
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    texts.push_back(std::u16string(u"Ab \u00e9") + static_cast<char16_t>(u) + u"-\u30a2\u77e5x");
  }
  // Random mixes, long ones past 255 units among them (keys take the first
  // 255), with the units that combine with their neighbours favoured.
  std::mt19937 rng(23);
  const std::u16string favoured = u" -'\u00e9\u02b9\u0301\u3041\u30a2\uff76\uff9e\u309b\u3099\u0001\u00a0" u"\U0001F600";
  for (int i = 0; i < 20000; ++i) {
    std::u16string t;
    const int n = i % 100 == 0 ? 240 + static_cast<int>(rng() % 40) : 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      t += rng() % 2 ? favoured[rng() % favoured.size()] : static_cast<char16_t>(rng() % 0x10000);
    }
    if (i % 7 == 0) t += u"   ";
    texts.push_back(t);
  }
  const int compared = CompareWithOracle(texts, "text");
  std::printf("compared %d keys with the oracle (65536 units alone, 65536 inside a text, 20000 mixes)\n", compared);
  RecordProperty("keys_compared", compared);
}

TEST(SortKeyTest, DescendingKeysMatchTheOracle) {
  JET_ORACLES_OR_SKIP(dir);
  const std::vector<std::string> texts = {U8(u8"abc"), U8(u8"知识点"), U8(u8"a-b"), U8(u8"Été"), U8(u8"アが-"), U8(u8"ﬁ"), U8(u8"x  "), ""};
  std::vector<std::u16string> units;
  for (const std::string& t : texts) units.push_back(Utf16FromUtf8(t));
  const std::vector<std::string> oracle = testing::OracleSortKeys(units, /*descending=*/true);
  ASSERT_EQ(oracle.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ColumnKey(texts[i], false), oracle[i]) << texts[i];
}

TEST(SortKeyTest, KeysFoldCaseWidthAndKanaKind) {
  EXPECT_EQ(ColumnKey(U8(u8"abc"), true), ColumnKey(U8(u8"ABC"), true));
  EXPECT_EQ(ColumnKey(U8(u8"ａｂｃ"), true), ColumnKey(U8(u8"abc"), true));
  EXPECT_EQ(ColumnKey(U8(u8"あ"), true), ColumnKey(U8(u8"ア"), true));
  EXPECT_EQ(ColumnKey(U8(u8"abc  "), true), ColumnKey(U8(u8"abc"), true)) << "trailing spaces";
  EXPECT_NE(ColumnKey(U8(u8"abc"), true), ColumnKey(U8(u8"abé"), true));
  EXPECT_NE(ColumnKey(U8(u8" abc"), true), ColumnKey(U8(u8"abc"), true));
  EXPECT_EQ(ColumnKey(U8(u8"知识点"), true), "7fc993dda4c2530100");
  EXPECT_EQ(ColumnKey(U8(u8"标题"), true), "7fb986ea990100");
  EXPECT_LT(ColumnKey(U8(u8"apple"), true), ColumnKey(U8(u8"Banana"), true));
  EXPECT_GT(ColumnKey(U8(u8"apple"), false), ColumnKey(U8(u8"Banana"), false));
}

}  // namespace
}  // namespace jet
