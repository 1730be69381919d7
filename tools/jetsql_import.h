// .import: the rows of a CSV file (RFC 4180, UTF-8, a header line of column
// names) into a table, in one write transaction: on any error no row is
// added.
//
// Into an existing table the header's names choose the columns (ignoring
// letter case); a name the table lacks is an error, columns the header lacks
// get NULL (AutoNumbers their next value).  A table that does not exist is
// made, with one column per header name: TEXT sized to the longest value of
// the column (MEMO when longer than 255 characters), which takes a first
// pass over the file; that pass also checks the whole file.  The new table
// is made inside the rows' transaction: it appears with its rows, or, on any
// error, the file is left as it was, without it.  An empty unquoted field
// is NULL, a quoted "" an empty text.  Fields are converted as SQL literals
// would be: "42" into a Long, "2024-05-01 10:00:00" into a Date/Time,
// TRUE/FALSE into a Yes/No.
// Errors name the file's line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "jet/base/status.h"
#include "jet/database.h"

namespace jetsql {

struct ImportReport {
  std::uint64_t rows = 0;
  bool created_table = false;
};

// Called now and then with the rows inserted so far and the share of the
// file read (0..1).
using ImportProgress = std::function<void(std::uint64_t rows, double done)>;

jet::Status ImportCsv(jet::Database& db, const std::string& csv_path, const std::string& table,
                      const ImportProgress& progress, ImportReport* report);

}  // namespace jetsql
