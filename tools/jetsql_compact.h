// .compact: Compact and Repair into a new file.  Every table is made anew
// and its rows copied over in page order, as they are read (nothing of the
// old file's free space, deleted rows or page splits comes along); the
// original is only read.
//
// What this engine can make is carried: tables with their columns, types
// (Decimal with its precision and scale), NOT NULL and AutoNumber counters, every row (binary values too), every
// index (primary keys, unique, compound, descending, text, ignore-nulls and
// required), each built afresh over the copied rows, and the properties of
// tables and columns (Required, AllowZeroLength, DefaultValue, validation
// rules and texts, descriptions, captions, formats), given after the rows
// so that no row the original holds is refused, and the relationships
// among user tables (enforced or not), made last.  What it cannot make
// (fixed Binary columns, tables whose definition needs more
// than a page, indexes on keys it cannot build, an enforced relationship
// of a table to itself) is listed in
// the report, each with its reason: the new file then lacks it, and the
// caller must say so.  On any error the new file is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/database.h"

namespace jetsql {

struct CompactReport {
  std::uint64_t tables = 0, rows = 0, indexes = 0, relationships = 0;
  std::uint64_t bytes_before = 0, bytes_after = 0;
  std::vector<std::string> not_carried;  // one line each: what, and why
};

// InvalidArgument when a file exists at `out_path`.
jet::Status CompactInto(jet::Database& source, const std::string& source_path, const std::string& out_path,
                        CompactReport* report);

}  // namespace jetsql
