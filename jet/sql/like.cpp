#include "jet/sql/like.h"

#include <algorithm>
#include <cstring>

#include "jet/format/codec.h"
#include "jet/format/sort_unit.h"
#include "jet/sql/collation.h"

namespace jet::sql {
namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Units of the character of `text` at `at`: a surrogate pair is one.
std::size_t CharacterUnits(std::u16string_view text, std::size_t at) {
  if (IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) return 2;
  return 1;
}

// The pattern's characters, each as its UTF-16 units.
std::vector<std::u16string> Characters(std::string_view utf8) {
  const std::u16string units = Utf16FromUtf8(utf8);
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t n = CharacterUnits(units, i);
    out.emplace_back(units.substr(i, n));
    i += n;
  }
  return out;
}

constexpr std::size_t kFewUnits = 4;  // more than this: a bit per unit value

}  // namespace

LikePattern::UnitSet::UnitSet(char16_t unit) {
  AppendUnitsAlike(unit, &units_);
  if (units_.size() > kFewUnits) {
    bits_.assign(0x10000 / 64, 0);
    for (char16_t u : units_) bits_[u / 64] |= std::uint64_t{1} << (u % 64);
  } else {
    few_.fill(units_[0]);
    std::copy(units_.begin(), units_.end(), few_.begin());
  }
}

namespace {

constexpr std::uint64_t kLanesLow = 0x0001000100010001, kLanesHigh = 0x8000800080008000;

// Nonzero in the high bit of some lane when a 16-bit lane of x is zero
// (and never when none is).
std::uint64_t ZeroLanes(std::uint64_t x) { return (x - kLanesLow) & ~x & kLanesHigh; }

}  // namespace

// Four units at a time are tested against a few without a branch, and
// passed over together when none is in the set.
std::size_t LikePattern::UnitSet::Find(std::u16string_view text, std::size_t from, std::size_t end) const {
  std::size_t i = from;
  if (bits_.empty()) {
    const std::size_t count = std::min(units_.size(), few_.size());
    std::array<std::uint64_t, 4> lanes{};
    for (std::size_t k = 0; k < count; ++k) lanes[k] = kLanesLow * few_[k];
    while (i + 4 <= end) {
      std::uint64_t four;
      std::memcpy(&four, text.data() + i, sizeof four);
      std::uint64_t zero = 0;
      for (std::size_t k = 0; k < count; ++k) zero |= ZeroLanes(four ^ lanes[k]);
      if (zero != 0) break;
      i += 4;
    }
  }
  while (i < end && !Contains(text[i])) ++i;
  return i;
}

bool LikePattern::UnitSet::Touches(char16_t low, char16_t high) const {
  return std::any_of(units_.begin(), units_.end(), [&](char16_t u) { return u >= low && u <= high; });
}

std::size_t LikePattern::Character::Match(std::u16string_view text, std::size_t at) const {
  const std::size_t n = units.size();
  if (CharacterUnits(text, at) != n) return 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!alike[k].Contains(text[at + k])) return 0;
  }
  return n;
}

std::size_t LikePattern::Element::Match(std::u16string_view text, std::size_t at) const {
  const std::size_t n = CharacterUnits(text, at);
  switch (kind) {
    case Kind::kAnyOne: return n;
    case Kind::kChar: return chars[0].Match(text, at);
    case Kind::kList: {
      bool in = false;
      for (const Character& c : chars) in = in || c.Match(text, at) != 0;
      const std::u16string_view c = text.substr(at, n);
      for (const Range& r : ranges) {
        if (in) break;
        if (r.by_code_point) {
          const char32_t code = n == 2 ? 0x10000 + ((c[0] - 0xD800) << 10) + (c[1] - 0xDC00) : c[0];
          std::size_t i = 0, j = 0;
          in = NextFromUtf16(r.low, &i) <= code && code <= NextFromUtf16(r.high, &j);
        } else {
          in = CompareText(r.low, c) <= 0 && CompareText(c, r.high) <= 0;
        }
      }
      return in != negated ? n : 0;
    }
    case Kind::kAnyRun: break;
  }
  return 0;
}

namespace {

// Whether a range end leaves the order to code points: its key alone is
// empty, so the sort order does not place it.
bool PlacedByCodePoint(const std::u16string& end) { return end.size() == 1 && AddsNothingToKey(end[0]); }

}  // namespace

Status LikePattern::Compile(std::string_view pattern_utf8, LikePattern* pattern) {
  const std::vector<std::u16string> p = Characters(pattern_utf8);
  const auto character = [](const std::u16string& units) {
    Character c{units, {}};
    for (char16_t u : units) c.alike.emplace_back(u);
    return c;
  };
  pattern->elements_.clear();
  for (std::size_t i = 0; i < p.size(); ++i) {
    Element e{};
    if (p[i] == u"%") {
      if (!pattern->elements_.empty() && pattern->elements_.back().kind == Element::Kind::kAnyRun)
        continue;  // %% is %
      e.kind = Element::Kind::kAnyRun;
    } else if (p[i] == u"_") {
      e.kind = Element::Kind::kAnyOne;
    } else if (p[i] == u"[") {
      std::size_t close = i + 1;
      while (close < p.size() && p[close] != u"]") ++close;
      if (close == p.size()) return Status::InvalidArgument("invalid pattern string: '[' not closed");
      const std::vector<std::u16string> list(p.begin() + i + 1, p.begin() + close);
      i = close;
      if (list.empty()) continue;  // [] matches zero characters
      e.kind = Element::Kind::kList;
      std::size_t j = 0;
      if (list[0] == u"!" && list.size() > 1) {
        e.negated = true;
        j = 1;
      }
      for (; j < list.size(); ++j) {
        if (j + 2 < list.size() && list[j + 1] == u"-") {
          Range r{list[j], list[j + 2]};
          r.by_code_point = PlacedByCodePoint(r.low) || PlacedByCodePoint(r.high);
          std::size_t a = 0, b = 0;
          const bool backward = r.by_code_point ? NextFromUtf16(r.high, &a) < NextFromUtf16(r.low, &b)
                                                : CompareText(r.high, r.low) < 0;
          if (backward) return Status::InvalidArgument("invalid pattern string: backward range");
          e.ranges.push_back(std::move(r));
          j += 2;
        } else {
          e.chars.push_back(character(list[j]));
        }
      }
    } else {
      e.kind = Element::Kind::kChar;
      e.chars.push_back(character(p[i]));
    }
    pattern->elements_.push_back(std::move(e));
  }
  pattern->FindPlainSubstring();
  return Status::Ok();
}

// A unit-by-unit match of the needle is a match of its characters when a
// single unit matches only single units and each half of a pair only the
// same half.
void LikePattern::FindPlainSubstring() {
  plain_substring_ = false;
  needle_.clear();
  if (elements_.size() < 3 || elements_.front().kind != Element::Kind::kAnyRun ||
      elements_.back().kind != Element::Kind::kAnyRun) {
    return;
  }
  std::vector<UnitSet> needle;
  for (std::size_t i = 1; i + 1 < elements_.size(); ++i) {
    const Element& e = elements_[i];
    if (e.kind != Element::Kind::kChar) return;
    const Character& c = e.chars[0];
    const bool whole = c.units.size() == 1
                           ? !c.alike[0].Touches(0xD800, 0xDFFF)
                           : !c.alike[0].Touches(0, 0xD7FF) && !c.alike[0].Touches(0xDC00, 0xFFFF) &&
                                 !c.alike[1].Touches(0, 0xDBFF) && !c.alike[1].Touches(0xE000, 0xFFFF);
    if (!whole) return;
    needle.insert(needle.end(), c.alike.begin(), c.alike.end());
  }
  needle_ = std::move(needle);
  plain_substring_ = true;
}

// Whether some run of `text` matches the needle unit by unit.
bool LikePattern::ContainsNeedle(std::u16string_view text) const {
  const std::size_t length = needle_.size();
  if (length > text.size()) return false;
  const UnitSet& first = needle_[0];
  const std::size_t end = text.size() - length + 1;  // past the last place the needle may start
  for (std::size_t i = first.Find(text, 0, end); i < end; i = first.Find(text, i + 1, end)) {
    std::size_t k = 1;
    while (k < length && needle_[k].Contains(text[i + k])) ++k;
    // Not the second half of a pair that the needle would split.
    if (k == length && !(IsLowSurrogate(text[i]) && i > 0 && IsHighSurrogate(text[i - 1]))) return true;
  }
  return false;
}

bool LikePattern::Matches(std::u16string_view text) const {
  if (plain_substring_) return ContainsNeedle(text);
  return MatchesElements(text);
}

bool LikePattern::Matches(std::string_view text_utf8) const { return Matches(Utf16FromUtf8(text_utf8)); }

bool LikePattern::MatchesElements(std::u16string_view text) const {
  // Greedy match that backtracks only to the last '%': each '%' can only
  // take more characters, so no earlier choice needs revisiting.
  std::size_t t = 0, e = 0;
  std::size_t star_element = std::string::npos, star_text = 0;
  while (t < text.size()) {
    std::size_t taken = 0;
    if (e < elements_.size() && elements_[e].kind == Element::Kind::kAnyRun) {
      star_element = e++;
      star_text = t;
    } else if (e < elements_.size() && (taken = elements_[e].Match(text, t)) != 0) {
      ++e;
      t += taken;
    } else if (star_element != std::string::npos) {
      e = star_element + 1;
      star_text += CharacterUnits(text, star_text);
      t = star_text;
    } else {
      return false;
    }
  }
  while (e < elements_.size() && elements_[e].kind == Element::Kind::kAnyRun) ++e;
  return e == elements_.size();
}

std::string AccessPatternToAnsi(std::string_view access) {
  std::string out;
  bool in_list = false;
  for (char c : access) {
    if (in_list) {
      out += c;
      in_list = c != ']';
      continue;
    }
    switch (c) {
      case '*': out += '%'; break;
      case '?': out += '_'; break;
      case '#': out += "[0-9]"; break;
      case '%': out += "[%]"; break;
      case '_': out += "[_]"; break;
      case '[': out += c; in_list = true; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace jet::sql
