#include "jet/format/sort_unit.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace jet {
namespace {

using enum SortUnitKind;

struct UnitRun {
  char16_t first;
  std::uint16_t units;
  std::uint8_t step;  // sort value rise per unit: 0 or 1
  SortUnitKind kind;
  std::uint8_t sort_bytes;
  std::uint32_t sort_value;
  std::uint8_t extra_bytes;
  std::uint16_t extra;
  std::uint8_t code;
};

constexpr UnitRun kRuns[] = {
#include "jet/format/sort_key_table.inc"
};

constexpr SortUnit UnitOfRun(const UnitRun& run, char16_t u) {
  const std::uint32_t offset = u - run.first;
  return SortUnit{run.kind, run.sort_bytes, run.sort_value + run.step * offset, run.extra_bytes, run.extra, run.code};
}

constexpr const UnitRun& RunOf(char16_t u) {
  return *(std::upper_bound(std::begin(kRuns), std::end(kRuns), u,
                            [](char16_t v, const UnitRun& r) { return v < r.first; }) -
           1);
}

// Most texts compared are mostly ASCII: those units skip the search.
constexpr std::array<SortUnit, 128> kAscii = [] {
  std::array<SortUnit, 128> units{};
  for (char16_t u = 0; u < 128; ++u) units[u] = UnitOfRun(RunOf(u), u);
  return units;
}();

constexpr std::uint64_t kTagPlain = 1ull << 61, kTagUnprintable = 2ull << 61, kTagMark = 3ull << 61,
                        kTagCodePoint = 4ull << 61;

bool EmptyAlone(const SortUnit& unit) {
  constexpr std::uint8_t kFiller = 0x02;  // dropped when trailing
  return unit.kind == kIgnored || (unit.kind == kMark && static_cast<std::uint8_t>(unit.extra) <= kFiller);
}

std::uint64_t IdentityOf(const SortUnit& unit, char16_t u) {
  if (EmptyAlone(unit)) return kTagCodePoint | u;
  switch (unit.kind) {
    case kUnprintable: return kTagUnprintable | unit.code;
    case kMark: return kTagMark | static_cast<std::uint8_t>(unit.extra);
    default: {
      const std::uint64_t kana = unit.kind == kKana ? 1 : unit.kind == kKanaSmall ? 2 : 0;
      return kTagPlain | kana << 53 | std::uint64_t{unit.extra} << 37 | std::uint64_t{unit.extra_bytes} << 35 |
             std::uint64_t{unit.sort_bytes} << 32 | unit.sort_value;
    }
  }
}

}  // namespace

SortUnit GeneralSortUnit(char16_t u) {
  if (u < 128) return kAscii[u];
  return UnitOfRun(RunOf(u), u);
}

std::uint64_t GeneralUnitIdentity(char16_t u) { return IdentityOf(GeneralSortUnit(u), u); }

bool AddsNothingToKey(char16_t u) { return EmptyAlone(GeneralSortUnit(u)); }

// Within a run every field but the sort value is the same, and the sort
// value rises by `step`: one unit of a run at most can match when it rises.
void AppendUnitsAlike(char16_t u, std::u16string* units) {
  const SortUnit unit = GeneralSortUnit(u);
  const std::uint64_t identity = IdentityOf(unit, u);
  if (EmptyAlone(unit)) {
    units->push_back(u);
    return;
  }
  for (const UnitRun& run : kRuns) {
    if (run.kind == kIgnored) continue;
    std::uint32_t offset = 0;
    if (run.step == 1) {
      if (unit.sort_value < run.sort_value || unit.sort_value - run.sort_value >= run.units) continue;
      offset = unit.sort_value - run.sort_value;
    }
    const char16_t candidate = static_cast<char16_t>(run.first + offset);
    if (IdentityOf(UnitOfRun(run, candidate), candidate) != identity) continue;
    if (run.step == 1) {
      units->push_back(candidate);
    } else {
      for (std::uint32_t i = 0; i < run.units; ++i) {
        const char16_t member = static_cast<char16_t>(run.first + i);
        if (!EmptyAlone(UnitOfRun(run, member))) units->push_back(member);
      }
    }
  }
}

}  // namespace jet
