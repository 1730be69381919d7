// How the engine compares texts.
//
// Values: as Jet compares them, by the sort order of the file, which must
// be the General sort order (that of every Access 2000-2003 database): two
// texts are equal when their keys are (jet/format/sort_key.h: case, width and kana
// kind ignored, accents kept, characters that add nothing to a key
// ignored, trailing spaces dropped) and ordered as their keys.  The keys
// are taken over the whole text, not cut at 255 units as in an index.  A
// file or column in any other sort order is refused (CanCompareTexts)
// rather than answered in a sort order it does not use.
//
// Names of tables and columns, and LCase and UCase: by Unicode code point
// after folding letter case (FoldCase covers ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic and full-width Latin letters).
#pragma once

#include <string>
#include <string_view>

#include "jet/database.h"
#include "jet/base/status.h"
#include "jet/format/table_def.h"

namespace jet::sql {

// UTF-8 to code points; an invalid sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
char32_t FoldCase(char32_t c);
// DecodeUtf8 with every character folded.
std::u32string FoldedText(std::string_view utf8);
// <0, 0, >0, ignoring letter case: for names.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);
// The same over UTF-16 (an unpaired surrogate counts as U+FFFD).
int CompareTextIgnoringCase(std::u16string_view a, std::u16string_view b);
// How queries compare texts (=, <, IN, BETWEEN, ORDER BY, GROUP BY,
// DISTINCT, MIN, MAX; LIKE matches characters by the same order, like.h):
// the one place that decides it.  <0, 0, >0.
int CompareText(std::u16string_view a, std::u16string_view b);
// Where `needle` first occurs in `haystack` at or after unit `from`, its
// characters matched one by one as LIKE matches them (like.h); npos if
// nowhere.  InStr's text comparison.
std::size_t FindText(std::u16string_view haystack, std::u16string_view needle, std::size_t from);
// Ok when the texts of the database, or of one of its columns, compare as
// CompareText does; NotSupported naming the sort order otherwise.  A
// statement checks the database and every text column it compares before
// it reads a row.  Jet 3 files are judged by the database's sort order
// alone (Jet 3 names its General sort order by the same id; what a Jet 3
// column holds in that place is not a Jet 4 sort order).
Status CanCompareTexts(const DatabaseInfo& database);
Status CanCompareTexts(const DatabaseInfo& database, const Column& column);
// Characters (UTF-16 code units, as Jet counts a Text(n) column's length).
std::size_t Utf16Length(std::string_view utf8);

}  // namespace jet::sql
