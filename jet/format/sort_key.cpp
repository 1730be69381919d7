#include "jet/format/sort_key.h"

#include <algorithm>
#include <array>

namespace jet {
namespace {

enum UnitKind : std::uint8_t {
  kIgnored,        // adds nothing (controls, most marks, unassigned units)
  kPlain,          // sort bytes and extra bytes
  kMark,           // adds to the extra byte before it, or makes one
  kUnprintable,    // a code in the unprintables section
  kKana,           // plain, and a normal kana code
  kKanaSmall,      // plain, and a small kana code
};

struct UnitRun {
  char16_t first;
  std::uint16_t units;
  std::uint8_t step;  // sort value rise per unit: 0 or 1
  UnitKind kind;
  std::uint8_t sort_bytes;
  std::uint32_t sort_value;
  std::uint8_t extra_bytes;
  std::uint16_t extra;
  std::uint8_t code;
};

constexpr UnitRun kRuns[] = {
#include "jet/format/sort_key_table.inc"
};

struct Unit {
  UnitKind kind;
  std::uint8_t sort_bytes;
  std::uint32_t sort_value;
  std::uint8_t extra_bytes;
  std::uint16_t extra;
  std::uint8_t code;
};

Unit Lookup(char16_t u) {
  const UnitRun* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), u,
                                        [](char16_t v, const UnitRun& r) { return v < r.first; }) - 1;
  const std::uint32_t offset = u - run->first;
  return Unit{run->kind, run->sort_bytes, run->sort_value + run->step * offset, run->extra_bytes, run->extra,
              run->code};
}

constexpr std::uint8_t kFiller = 0x02;
constexpr std::uint8_t kNormalKanaCode = 0b11, kSmallKanaCode = 0b10;
constexpr std::array<std::uint8_t, 5> kKanaEnd = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::size_t kMaxUnits = 255;

}  // namespace

void AppendGeneralSortKey(std::u16string_view text, std::vector<std::uint8_t>* key) {
  text = text.substr(0, std::min(text.size(), kMaxUnits));
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

  std::vector<std::uint8_t> extras, unprintables, kana;
  std::uint32_t positions = 0;
  bool has_kana = false;
  for (char16_t u : text) {
    const Unit unit = Lookup(u);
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

}  // namespace jet
