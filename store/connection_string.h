// The connection string that opens the knowledge database, as both backends
// build it, and the reading of such a string back, by the rules of OLE DB
// connection strings:
//
//   keyword=value pairs separated by ";"; blanks around keywords and values
//   are dropped; "==" in a keyword stands for "=".  A value that holds ";",
//   "'" or '"', or begins or ends with a blank, is enclosed in '"' -- or in
//   "'" when it holds '"' and no "'"; when it holds both, the enclosing quote
//   is written twice wherever it occurs inside.  The last pair of a keyword
//   counts.
//
// Texts are the program's (GB18030): none of the bytes that mean something
// here (";", "=", quotes, blank) occurs inside a two- or four-byte character.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace store {

using text::Text;

// "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + the path, with
// ";Jet OLEDB:Database Password=" + the password + ";" when there is one;
// each value quoted where it must be.  An ordinary path stays as it is.
Text AccessConnectionString(std::string_view path, std::string_view password);

// The value as it stands in a connection string: itself, or quoted.
Text QuotedConnectionValue(std::string_view value);

// The value of `keyword` (ASCII letters in any case), unquoted; "" when no
// pair names it; std::nullopt when the string cannot be read (a quote that
// is never closed, or text after a closing quote).
std::optional<Text> ConnectionStringValue(std::string_view connectionString, std::string_view keyword);

}  // namespace store
