// The per-unit view of the General sort order against the keys it comes
// from: identities agree with the keys of single units, and comparing
// texts unit by unit agrees with comparing their whole keys.
#include "jet/format/sort_unit.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "jet/format/sort_key.h"

namespace jet {
namespace {

std::vector<std::uint8_t> KeyOf(std::u16string_view text) {
  std::vector<std::uint8_t> key;
  AppendGeneralSortKeyOfWholeText(text, &key);
  return key;
}

int Sign(int c) { return (c > 0) - (c < 0); }

// Every unit: same identity exactly when the keys of the unit between two
// letters are equal, except that a unit whose key alone is empty is like
// itself only (the space's is empty only because trailing spaces go).
TEST(SortUnitTest, IdentitiesAreTheKeysOfSingleUnits) {
  std::map<std::vector<std::uint8_t>, std::vector<char16_t>> by_key;
  const std::vector<std::uint8_t> empty = KeyOf(u"");
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char16_t unit = static_cast<char16_t>(u);
    EXPECT_EQ(AddsNothingToKey(unit), KeyOf(std::u16string(1, unit)) == empty && unit != u' ') << std::hex << u;
    const std::vector<std::uint8_t> key = KeyOf(std::u16string(u"a") + unit + u"a");
    if (AddsNothingToKey(unit)) {
      std::u16string alike;
      AppendUnitsAlike(unit, &alike);
      EXPECT_EQ(alike, std::u16string(1, unit)) << std::hex << u;
      continue;
    }
    by_key[key].push_back(unit);
  }
  int checked = 0;
  for (const auto& [key, units] : by_key) {
    std::u16string alike;
    AppendUnitsAlike(units[0], &alike);
    EXPECT_EQ(alike, std::u16string(units.begin(), units.end())) << "U+" << std::hex << unsigned(units[0]);
    for (char16_t u : units) EXPECT_EQ(GeneralUnitIdentity(u), GeneralUnitIdentity(units[0])) << std::hex << unsigned(u);
    if (++checked > 0 && HasFailure()) break;  // one failure tells enough
  }
  // Different keys, different identities.
  std::map<std::uint64_t, int> identities;
  for (const auto& [key, units] : by_key) ++identities[GeneralUnitIdentity(units[0])];
  for (const auto& [identity, count] : identities) EXPECT_EQ(count, 1) << std::hex << identity;
}

// Random texts over units of every kind (letters and their capitals and
// full-width forms, accents and marks, ignored units, apostrophes and
// hyphens, kana, Chinese, surrogates, spaces): the sign of the unit-by-unit
// comparison is the sign of the comparison of the whole keys.
TEST(SortUnitTest, ComparingTextsAgreesWithTheirWholeKeys) {
  std::u16string alphabet =
      u"aAbB \u00E1\u00C1\u0301\u0300\uFF41\uFF21'-\uFF07\u3400\u200B\u30AB\u304B\u30A1\uFF76\uFF9E"
      u"\u4E00\u4E01\u9CB2\uE8A9\t0\uFF10";
  alphabet += {char16_t{0}, char16_t{0xD840}, char16_t{0xDC00}, char16_t{0xDC01}};  // NUL, surrogates
  std::mt19937 random(28);
  const auto text = [&] {
    std::u16string t;
    const std::size_t length = random() % 7;
    for (std::size_t i = 0; i < length; ++i) t += alphabet[random() % alphabet.size()];
    return t;
  };
  int equal = 0;
  for (int i = 0; i < 20000; ++i) {
    std::u16string a = text(), b = random() % 4 == 0 ? a : text();
    if (random() % 3 == 0 && !b.empty()) b[random() % b.size()] = alphabet[random() % alphabet.size()];
    const std::vector<std::uint8_t> ka = KeyOf(a), kb = KeyOf(b);
    const int expected = ka < kb ? -1 : (kb < ka ? 1 : 0);
    equal += expected == 0;
    ASSERT_EQ(Sign(CompareGeneralSortKeys(a, b)), expected) << "case " << i;
  }
  EXPECT_GT(equal, 1000);  // the ties that need the whole keys were met
}

// The keys of texts longer than an index entry holds still tell them apart.
TEST(SortUnitTest, LongTextsCompareBeyondTheFirst255Units) {
  const std::u16string head(300, u'x');
  EXPECT_LT(CompareGeneralSortKeys(head + u"a", head + u"b"), 0);
  EXPECT_LT(CompareGeneralSortKeys(head + u"a", head + u"\u00E1"), 0);
  EXPECT_EQ(CompareGeneralSortKeys(head + u"a", head + u"A"), 0);
}

}  // namespace
}  // namespace jet
