#include "jet/format/sort_key.h"

#include <algorithm>
#include <array>

#include "jet/format/sort_unit.h"

namespace jet {
namespace {

using enum SortUnitKind;

constexpr std::uint8_t kFiller = 0x02;
constexpr std::uint8_t kNormalKanaCode = 0b11, kSmallKanaCode = 0b10;
constexpr std::array<std::uint8_t, 5> kKanaEnd = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::size_t kMaxUnits = 255;

std::u16string_view WithoutTrailingSpaces(std::u16string_view text) {
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// The sort bytes of a text's plain units, one at a time: the start of its key.
class SortBytes {
 public:
  explicit SortBytes(std::u16string_view text) : text_(text) {}
  // The next byte, or -1 after the last.
  int Next() {
    while (left_ == 0) {
      if (at_ == text_.size()) return -1;
      const char16_t u = text_[at_++];
      const SortUnit unit = GeneralSortUnit(u);
      if (!HasSortBytes(unit.kind)) continue;
      value_ = unit.sort_value;
      left_ = unit.sort_bytes;
    }
    --left_;
    return static_cast<int>((value_ >> (8 * left_)) & 0xFF);
  }

 private:
  std::u16string_view text_;
  std::size_t at_ = 0;
  std::uint32_t value_ = 0;
  int left_ = 0;
};

}  // namespace

void AppendGeneralSortKey(std::u16string_view text, std::vector<std::uint8_t>* key) {
  AppendGeneralSortKeyOfWholeText(text.substr(0, std::min(text.size(), kMaxUnits)), key);
}

void AppendGeneralSortKeyOfWholeText(std::u16string_view text, std::vector<std::uint8_t>* key) {
  text = WithoutTrailingSpaces(text);

  std::vector<std::uint8_t> extras, unprintables, kana;
  std::uint32_t positions = 0;
  bool has_kana = false;
  for (char16_t u : text) {
    const SortUnit unit = GeneralSortUnit(u);
    switch (unit.kind) {
      case kIgnored:
        break;
      case kUnprintable: {
        const std::uint32_t at = 4 * positions + 7;
        unprintables.insert(unprintables.end(), {static_cast<std::uint8_t>(0x80 | (at >> 8)),
                                                 static_cast<std::uint8_t>(at), 0x06, unit.code});
        break;
      }
      case kMark: {
        const auto add = static_cast<std::uint8_t>(unit.extra);
        if (extras.empty()) extras.push_back(add);
        else extras.back() = static_cast<std::uint8_t>(extras.back() + add);
        break;
      }
      case kPlain:
      case kKana:
      case kKanaSmall:
        for (int i = unit.sort_bytes - 1; i >= 0; --i) key->push_back(static_cast<std::uint8_t>(unit.sort_value >> (8 * i)));
        if (unit.extra_bytes == 0) extras.push_back(kFiller);
        for (int i = unit.extra_bytes - 1; i >= 0; --i) extras.push_back(static_cast<std::uint8_t>(unit.extra >> (8 * i)));
        positions += std::max<std::uint32_t>(1, unit.extra_bytes);
        if (unit.kind != kPlain) {
          has_kana = true;
          kana.push_back(unit.kind == kKanaSmall ? kSmallKanaCode : kNormalKanaCode);
        }
        break;
    }
  }
  // Trailing fillers go, and with them a lone mark's byte as small.
  while (!extras.empty() && extras.back() <= kFiller) extras.pop_back();
  while (!kana.empty() && kana.back() == kNormalKanaCode) kana.pop_back();

  key->push_back(0x01);
  key->insert(key->end(), extras.begin(), extras.end());
  if (has_kana || !unprintables.empty()) {
    key->push_back(0x01);
    key->push_back(0x01);
    if (has_kana) {
      for (std::size_t i = 0; i < kana.size(); i += 3) {
        std::uint8_t b = 0x80;
        for (std::size_t j = 0; j < 3 && i + j < kana.size(); ++j) b |= static_cast<std::uint8_t>(kana[i + j] << (4 - 2 * j));
        key->push_back(b);
      }
      key->insert(key->end(), kKanaEnd.begin(), kKanaEnd.end());
      if (!unprintables.empty()) key->push_back(0xFF);
    }
    if (!unprintables.empty()) {
      key->push_back(0x01);
      key->insert(key->end(), unprintables.begin(), unprintables.end());
    }
  }
  key->push_back(0x00);
}

// Sort bytes decide most comparisons; only texts whose sort bytes are the
// same (or where one's run out meets a 01 sort byte of the other) need the
// rest of their keys.
int CompareGeneralSortKeys(std::u16string_view a, std::u16string_view b) {
  if (a == b) return 0;
  a = WithoutTrailingSpaces(a);
  b = WithoutTrailingSpaces(b);
  SortBytes x(a), y(b);
  for (;;) {
    const int p = x.Next(), q = y.Next();
    if (p < 0 || q < 0) {
      constexpr int kEndOfSortBytes = 0x01;
      const int p_or_end = p < 0 ? kEndOfSortBytes : p, q_or_end = q < 0 ? kEndOfSortBytes : q;
      if (p_or_end != q_or_end) return p_or_end < q_or_end ? -1 : 1;
      break;
    }
    if (p != q) return p < q ? -1 : 1;
  }
  std::vector<std::uint8_t> ka, kb;
  AppendGeneralSortKeyOfWholeText(a, &ka);
  AppendGeneralSortKeyOfWholeText(b, &kb);
  const auto [i, j] = std::mismatch(ka.begin(), ka.end(), kb.begin(), kb.end());
  if (i == ka.end()) return j == kb.end() ? 0 : -1;
  if (j == kb.end()) return 1;
  return *i < *j ? -1 : 1;
}

}  // namespace jet
