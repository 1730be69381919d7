// Helpers for the engine's tests: where the Access-made samples are, running
// mdbtools, reading its CSV, copying files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/value.h"

namespace jet {
class Database;
}

namespace jet::testing {

// ../shared/jet-samples from the repository root, or "" when missing (the
// caller fails under CI=true and skips otherwise: see SamplesOrSkip).
std::string SamplesDir();
bool RunningUnderCi();

// Runs a shell command; its standard output in *out.  False if it failed.
bool RunCommand(const std::string& command, std::string* out);
std::string ShellQuote(const std::string& s);

struct CsvCell {
  std::string text;
  bool quoted = false;  // "" (empty text) vs nothing (NULL)
};
using CsvRow = std::vector<CsvCell>;
// RFC 4180: quoted cells may hold commas, doubled quotes and line breaks.
std::vector<CsvRow> ParseCsv(const std::string& text);

// A fresh copy of `source` in a temporary directory; its path.
std::string CopyToTemp(const std::string& source, const std::string& name);
std::string TempPath(const std::string& name);

// A copy of the unencoded database `source` whose pages 1..n are RC4-encoded
// with database key `key` (each page with key ^ its number), the key written
// into the masked region of page 0, as an encoded database stores them.
// `page_size` is 2048 for Jet 3, 4096 for Jet 4.  The RC4 here is the test's
// own, so that the engine's decoding is not checked against itself.
std::string EncodedCopy(const std::string& source, const std::string& name, std::uint32_t page_size,
                        std::uint32_t key);

// Compares every row of `table` in `db` with what mdb-export (and mdb-count)
// read from `file`, cell by cell, numbers as numbers, rows in any order.
// "" when they agree, else the first difference.
std::string CompareWithMdbExport(Database& db, const std::string& file, const std::string& table);

// Whether a live journal (one a reopen would apply) lies beside the
// database at `database_path`.  A spent one may stay while the file is open.
bool HasLiveJournal(const std::string& database_path);

// Whether some open file description holds a lock on the file at `path`
// that a write lock on the whole file would have to wait for.
bool FileIsLocked(const std::string& path);

// A day count since 1899-12-30 as "%Y-%m-%d %H:%M:%S".
std::string FormatDate(double days);

}  // namespace jet::testing

// Inside a TEST: the samples directory, or fail/skip with a clear message.
#define JET_SAMPLES_OR_SKIP(dir)                                                              \
  std::string dir = ::jet::testing::SamplesDir();                                             \
  if (dir.empty()) {                                                                          \
    if (::jet::testing::RunningUnderCi()) FAIL() << "../shared/jet-samples is missing (CI=true)"; \
    GTEST_SKIP() << "../shared/jet-samples is missing; skipping sample-based test";           \
  }
