// The shell proper: statements split out of lines of input, and the
// dot-commands, with the settings they change, run against one open
// connection.
//
// Input comes in lines.  A statement ends at a ';' outside quotes and
// brackets; where lines end statements (jetsql's piped standard input, one
// statement a line as it has always been) the end of a line ends one too,
// unless a quote or bracket is still open.  "--" outside quotes starts a
// comment to the end of the line.  A line that starts with '.' while no
// statement is pending is a dot-command; its words are split at blanks, and
// a word may be quoted with '', "" or [] (the closing quote doubled inside
// stands for itself).
//
// BEGIN [TRANSACTION], COMMIT and ROLLBACK group the statements between
// them into one write transaction: on any error in it the whole of it is
// rolled back (this engine keeps no savepoints).  A transaction still open
// at the end of an input is rolled back.  A table is made outside one: the
// engine sees a new table only once it is committed.
//
// Messages go to the error stream as "jetsql: WHERE: what went wrong", WHERE
// being the input and its line ("stdin:3", "load.sql:12") when there is one.
#pragma once

#include <chrono>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "jet/sql/engine.h"
#include "tools/jetsql_output.h"

namespace jetsql {

struct PendingStatement {
  std::string text;  // without its ';'
  int line = 0;      // where it starts
};

class StatementSplitter {
 public:
  explicit StatementSplitter(bool lines_end_statements) : lines_end_statements_(lines_end_statements) {}
  // `line` without its line end.  Complete statements are appended to *out.
  void AddLine(const std::string& line, int line_number, std::vector<PendingStatement>* out);
  // Nothing but blanks pending.
  bool empty() const;
  // What is pending at the end of the input (blank text when nothing).
  PendingStatement TakeRest();

 private:
  void Finish(std::vector<PendingStatement>* out);
  bool lines_end_statements_;
  PendingStatement pending_;
  char open_ = 0;  // the quote or bracket still open: '\'', '"', '[' or 0
};

// The words of a dot-command line; false (and *error) for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

enum class CommandOutcome { kOk, kFailed, kUsage };

// False when `words[0]` is no dot-command or its arguments do not fit; then
// *error tells why (for a usage error before the file is opened).
bool CheckDotCommand(const std::vector<std::string>& words, std::string* error);
// Whether the command may change the file (else the file opens read-only).
bool DotCommandWrites(const std::string& name);

class Shell {
 public:
  Shell(jet::Connection& connection, std::string path, std::ostream& out, std::ostream& err);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  OutputSettings& settings() { return settings_; }
  // Standard error is a terminal: long work shows its progress there.
  void set_show_progress(bool show) { show_progress_ = show; }

  // One statement; a query's rows go to the output.
  bool RunSql(const std::string& sql);
  CommandOutcome RunDotCommand(const std::vector<std::string>& words);
  // Every statement and command of `in`; false when any failed.  `source`
  // names the input in messages.
  bool RunInput(std::istream& in, const std::string& source, bool lines_end_statements);
  // A line of a dot-command as typed.
  bool RunDotLine(const std::string& line);
  bool quit_requested() const { return quit_; }
  // Rolls back a transaction left open (and says so); false when there was one.
  bool EndTransaction();

 private:
  std::ostream& out() { return output_file_ ? *output_file_ : out_; }
  void Report(const std::string& message);
  void ReportStatus(const jet::Status& status) { Report(status.ToString()); }
  // A statement or command that failed: inside a transaction it may have
  // changed rows half way, so all of the transaction goes, and what comes
  // after runs on its own.
  void ReportFailure(const jet::Status& status);
  CommandOutcome Dispatch(const std::vector<std::string>& words);
  bool SetFlag(const std::vector<std::string>& words, bool* flag);
  CommandOutcome Tables();
  CommandOutcome Indexes(const std::string& table);
  CommandOutcome Mode(const std::vector<std::string>& words);
  CommandOutcome Output(const std::vector<std::string>& words);
  CommandOutcome Read(const std::string& file);
  CommandOutcome Dump(const std::vector<std::string>& words);
  CommandOutcome Import(const std::vector<std::string>& words);
  CommandOutcome Compact(const std::string& file);
  CommandOutcome Check();
  CommandOutcome FixCatalog();
  void Help();
  void ShowTime(std::chrono::steady_clock::time_point start);
  bool RunTransactionVerb(const std::string& verb);
  jet::Status ExecuteInTransaction(const std::string& sql);

  jet::Connection& connection_;
  std::string path_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<std::ofstream> output_file_;
  std::string output_path_;
  OutputSettings settings_;
  jet::Result result_;
  std::string where_;  // input and line of what runs now, "" when typed or given
  bool timer_ = false;
  bool show_progress_ = false;
  bool quit_ = false;
  bool in_transaction_ = false;
  int read_depth_ = 0;
};

}  // namespace jetsql
