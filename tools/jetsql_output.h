// How jetsql shows a query's rows: the output modes of `.mode`.
//
//   csv       RFC 4180, CRLF line ends (the default without a terminal)
//   table     columns padded to their widest cell between +--+ rules; wide
//             (East Asian) characters count two; line breaks shown as \n
//   markdown  a pipe table, | in cells escaped
//   json      an array of objects, one row a line; numbers and Yes/No as
//             JSON numbers and booleans, NULL as null, the rest as strings
//   insert    one INSERT statement a row, in the SQL jetsql itself runs
//
// Values look as FormatValue (jet/sql/value_text.h) shows them, except where
// a mode has a form of its own (JSON numbers, SQL literals).
#pragma once

#include <ostream>
#include <string>

#include "jet/base/value.h"
#include "jet/sql/result.h"

namespace jetsql {

enum class OutputMode { kCsv, kTable, kMarkdown, kJson, kInsert };

struct OutputSettings {
  OutputMode mode = OutputMode::kCsv;
  bool headers = true;                // csv and table (a pipe table always has its header)
  std::string insert_table = "table";  // the table INSERT statements name
};

// False when `name` is no mode.
bool ParseOutputMode(const std::string& name, OutputMode* mode);

void WriteResult(const jet::Result& result, const OutputSettings& settings, std::ostream& out);

// A value as a literal of jetsql's SQL: 'text' (quotes doubled), numbers,
// TRUE/FALSE, #date# (or days as a number when the time has fractions of a
// second), '{guid}', NULL.  Binary values have no literal: 0x followed by
// hex digits, which jetsql refuses to store.
std::string JetLiteral(const jet::Value& value, jet::ColumnType type);

// The columns a terminal needs to show `utf8`.
std::size_t DisplayWidth(const std::string& utf8);

}  // namespace jetsql
