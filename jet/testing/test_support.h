// Helpers for the engine's tests: where the Access-made samples are, running
// mdbtools, reading its CSV, copying files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/base/value.h"

namespace jet {
class Database;
}

namespace jet::testing {

// ../shared/jet-samples from the repository root, or "" when missing.  Tests
// reach it through JET_SAMPLES_OR_SKIP (below), the one place that fails
// under CI=true and skips otherwise.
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

// The independent Access implementation in ../shared/oracles (mdbcheck,
// jet-sortkey, jet-apply; see its README), or "" when it is missing or
// cannot run here (no Java): the caller fails under CI=true and skips
// otherwise (JET_ORACLES_OR_SKIP).  Each call starts a JVM: batch work.
std::string OraclesDir();

struct OracleResult {
  int exit_code = -1;  // the command's exit status; -1 when it did not run
  std::string out;     // its standard output and standard error
};
// ../shared/oracles/`name` `args` (quoted by the caller), fed `input`.
OracleResult RunOracle(const std::string& name, const std::string& args, const std::string& input = "");
// mdbcheck FILE OPTIONS: one line per table it finds, OK or FAIL.
OracleResult MdbCheck(const std::string& file, const std::string& options = "");
// jet-apply on `file` (created anew first when `create_new`) with the
// operations `ops`, one JSON object a line: one OK / REFUSED line each.
OracleResult JetApply(const std::string& file, const std::string& ops, bool create_new = false);
// The General sort order key jet-sortkey gives each text, as lower-case
// hex (flag byte through end bytes); an empty vector when it failed.
std::vector<std::string> OracleSortKeys(const std::vector<std::u16string>& texts, bool descending = false);

}  // namespace jet::testing

// Inside a TEST: the oracles' directory, or fail/skip with a clear message.
#define JET_ORACLES_OR_SKIP(dir)                                                                     \
  std::string dir = ::jet::testing::OraclesDir();                                                    \
  if (dir.empty()) {                                                                                 \
    if (::jet::testing::RunningUnderCi()) FAIL() << "../shared/oracles cannot run (CI=true)";        \
    GTEST_SKIP() << "../shared/oracles cannot run here; skipping oracle-based test";                 \
  }

// Inside a TEST: the samples directory, or fail/skip with a clear message.
#define JET_SAMPLES_OR_SKIP(dir)                                                              \
  std::string dir = ::jet::testing::SamplesDir();                                             \
  if (dir.empty()) {                                                                          \
    if (::jet::testing::RunningUnderCi()) FAIL() << "../shared/jet-samples is missing (CI=true)"; \
    GTEST_SKIP() << "../shared/jet-samples is missing; skipping sample-based test";           \
  }
