#include "jet/sql/collation.h"

#include <cstdio>
#include <vector>

#include "jet/format/codec.h"
#include "jet/format/sort_key.h"
#include "jet/format/sort_unit.h"

namespace jet::sql {

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = length > 0 && i + length <= s.size();
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char cont = static_cast<unsigned char>(s[i + k]);
      if ((cont >> 6) != 2) valid = false;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (valid) {
      static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!valid) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp;
    i += length;
  }
  return out;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: upper/lower pairs, even-odd except 0x139-0x148 and 0x179-0x17E.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;              // full-width Latin
  return c;
}

std::u32string FoldedText(std::string_view utf8) {
  std::u32string text = DecodeUtf8(utf8);
  for (char32_t& c : text) c = FoldCase(c);
  return text;
}

int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  const std::u32string fa = FoldedText(a), fb = FoldedText(b);
  return fa.compare(fb);
}

// Character by character, without building the folded texts.
int CompareTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldCase(NextFromUtf16(a, &i)), y = FoldCase(NextFromUtf16(b, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (char32_t c : DecodeUtf8(utf8)) units += c >= 0x10000 ? 2 : 1;
  return units;
}

int CompareText(std::u16string_view a, std::u16string_view b) { return CompareGeneralSortKeys(a, b); }

// A unit-by-unit match of identities is a match of characters: a surrogate
// unit is only ever like a surrogate of its own half.
std::size_t FindText(std::u16string_view haystack, std::u16string_view needle, std::size_t from) {
  if (needle.size() > haystack.size() || from > haystack.size() - needle.size()) return std::u16string_view::npos;
  std::vector<std::uint64_t> wanted;
  for (char16_t u : needle) wanted.push_back(GeneralUnitIdentity(u));
  for (std::size_t at = from; at + needle.size() <= haystack.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && GeneralUnitIdentity(haystack[at + k]) == wanted[k]) ++k;
    if (k == needle.size()) return at;
  }
  return std::u16string_view::npos;
}

namespace {

constexpr const char* kOnlyGeneral = "; this engine compares texts only in the General sort order 0x0409";

std::string SortOrderText(std::uint16_t sort_order, std::uint8_t version) {
  char text[40];
  std::snprintf(text, sizeof text, "0x%04X (version %u)", sort_order, version);
  return text;
}

}  // namespace

// Jet 3 names its General sort order by the same id; its texts come from
// one code page, whose characters the General table orders too.
Status CanCompareTexts(const DatabaseInfo& database) {
  if (database.sort_order == kGeneralSortOrder) return Status::Ok();
  char id[8];
  std::snprintf(id, sizeof id, "0x%04X", database.sort_order);
  return Status::NotSupported(std::string("the database sorts its texts in the sort order ") + id + kOnlyGeneral);
}

Status CanCompareTexts(const DatabaseInfo& database, const Column& column) {
  JET_RETURN_IF_ERROR(CanCompareTexts(database));
  if (database.jet_version != 4 || (column.type != ColumnType::kText && column.type != ColumnType::kMemo))
    return Status::Ok();
  if (column.sort_order == kGeneralSortOrder && column.sort_version == 0) return Status::Ok();
  return Status::NotSupported("column " + column.name + " sorts its texts in the sort order " +
                              SortOrderText(column.sort_order, column.sort_version) + kOnlyGeneral);
}

}  // namespace jet::sql
