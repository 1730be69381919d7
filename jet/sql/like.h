// LIKE patterns as the Jet OLE DB provider reads them (ANSI-92 wildcards):
//   %        any run of characters, also none
//   _        exactly one character
//   [abc]    one of the listed characters; [a-z] a range; [!abc] none of them
//   []       matches nothing (zero characters)
//   anything else, '*' and '?' included, stands for itself.
// Inside a list '-' first or last and '!' not first stand for themselves.  An
// unclosed '[' or a backward range ([z-a]) makes the pattern invalid.
//
// Characters are matched as texts compare (collation.h), one at a time: a
// pattern character matches a text character when the General sort order
// takes them as the same (jet/format/sort_unit.h: 'a' matches 'A', 'ａ' and 'Ａ',
// not 'á').  A range holds the characters that sort between its ends, ends
// included ([a-c] holds 'B' and 'á', not 'ć', which sorts after 'c'); a
// range with an end that adds nothing to a key is taken by code points.  A
// character that adds nothing to a key matches only itself, since the keys
// cannot tell what else Jet would take as the same.  A character is one
// UTF-16 unit or a surrogate pair; the match covers the whole text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/base/status.h"

namespace jet::sql {

// A pattern written with Access's own wildcards (as validation rules keep
// them: * any run, ? one character, # one digit, [...] as above, % and _
// themselves) in the wildcards above.
std::string AccessPatternToAnsi(std::string_view access_pattern_utf8);

class LikePattern {
 public:
  // InvalidArgument "invalid pattern string" for a malformed pattern.
  static Status Compile(std::string_view pattern_utf8, LikePattern* pattern);
  bool Matches(std::u16string_view text) const;
  bool Matches(std::string_view text_utf8) const;

 private:
  // The units a pattern unit matches: itself and those the sort order
  // takes as the same.
  class UnitSet {
   public:
    explicit UnitSet(char16_t unit);
    bool Contains(char16_t u) const {
      if (!bits_.empty()) return (bits_[u / 64] >> (u % 64)) & 1;
      return (u == few_[0]) | (u == few_[1]) | (u == few_[2]) | (u == few_[3]);
    }
    // The position of the first unit of text[from, end) in the set, or end.
    std::size_t Find(std::u16string_view text, std::size_t from, std::size_t end) const;
    // Whether some unit of the set lies in [low, high].
    bool Touches(char16_t low, char16_t high) const;

   private:
    std::u16string units_;               // ascending
    std::array<char16_t, 4> few_{};      // the units, the first repeated, when they are few
    std::vector<std::uint64_t> bits_;    // else one bit per unit value
  };
  // One pattern character: a unit, or the two of a surrogate pair.
  struct Character {
    std::u16string units;
    std::vector<UnitSet> alike;  // per unit
    // Units of `text` at `at` it matches: its own count, or 0.
    std::size_t Match(std::u16string_view text, std::size_t at) const;
  };
  struct Range {
    std::u16string low, high;
    bool by_code_point = false;
  };
  struct Element {
    enum class Kind { kAnyRun, kAnyOne, kChar, kList } kind;
    std::vector<Character> chars;  // kChar: one; kList: the single characters
    std::vector<Range> ranges;     // kList
    bool negated = false;          // kList
    // Units of `text` at `at` it takes (at least 1), or 0.
    std::size_t Match(std::u16string_view text, std::size_t at) const;
  };
  void FindPlainSubstring();
  bool ContainsNeedle(std::u16string_view text) const;
  bool MatchesElements(std::u16string_view text) const;
  std::vector<Element> elements_;
  // Set for '%text%' whose characters match only characters of as many
  // units: then a scan of the text's units decides.
  bool plain_substring_ = false;
  std::vector<UnitSet> needle_;  // one per unit
};

}  // namespace jet::sql
