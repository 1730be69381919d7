#include "tools/jetsql_shell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "jet/check.h"
#include "jet/create.h"
#include "jet/sql/executor.h"
#include "jet/sql/parser.h"
#include "tools/jetsql_commands.h"
#include "tools/jetsql_compact.h"
#include "tools/jetsql_dump.h"
#include "tools/jetsql_import.h"

namespace jetsql {
namespace {

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

struct CommandInfo {
  const char* name;
  int min_args, max_args;  // max -1: any number
  bool writes;
  const char* usage;
  const char* help;
};

constexpr CommandInfo kCommands[] = {
    {".check", 0, 0, false, ".check", "the file's consistency report"},
    {".compact", 1, 1, false, ".compact OUT.mdb", "a compacted copy of the database in a new file"},
    {".dump", 0, -1, false, ".dump [TABLE...] [--to jet|sqlite|postgres]",
     "a script that rebuilds the tables (jetsql's SQL by default)"},
    {".exit", 0, 0, false, ".exit", "leaves jetsql"},
    {".fix-catalog", 0, 0, true, ".fix-catalog", "adds the catalog index entries the file lacks"},
    {".headers", 1, 1, false, ".headers on|off", "whether query results start with the column names"},
    {".help", 0, 0, false, ".help", "this list"},
    {".import", 2, 2, true, ".import FILE.csv TABLE", "the rows of a CSV file into a table, all or none"},
    {".indexes", 0, 1, false, ".indexes [TABLE]", "the names of the indexes"},
    {".mode", 1, 2, false, ".mode csv|table|markdown|json|insert [TABLE]", "how query results look"},
    {".output", 0, 1, false, ".output [FILE]", "query results into FILE, or back to standard output"},
    {".property", 4, 5, true, ".property TABLE [COLUMN] NAME TYPE VALUE",
     "sets a property (TYPE text|memo|yesno|byte|integer|long) of a table or column"},
    {".quit", 0, 0, false, ".quit", "leaves jetsql"},
    {".read", 1, 1, true, ".read FILE", "runs the statements and commands of FILE"},
    {".schema", 0, 1, false, ".schema [TABLE]", "CREATE statements of the tables and their indexes"},
    {".tables", 0, 0, false, ".tables", "the user tables"},
    {".timer", 1, 1, false, ".timer on|off", "shows how long each statement took (on standard error)"},
};

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

constexpr int kMaxReadDepth = 16;

}  // namespace

// ---- statements out of lines ----------------------------------------------

void StatementSplitter::AddLine(const std::string& line, int line_number, std::vector<PendingStatement>* out) {
  if (IsBlank(pending_.text)) {
    pending_.text.clear();
    pending_.line = line_number;
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (open_) {
      pending_.text += c;
      if ((open_ == '[' && c == ']') || (open_ != '[' && c == open_)) open_ = 0;  // a doubled quote reopens
      continue;
    }
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') break;  // a comment to the end of the line
    if (c == ';') {
      Finish(out);
      pending_.line = line_number;
      continue;
    }
    if (c == '\'' || c == '"' || c == '[') open_ = c;
    if (pending_.text.empty() && (c == ' ' || c == '\t')) continue;  // blanks before a statement
    pending_.text += c;
  }
  // A CR ending the line is part of its line end; inside a quote it stays
  // in the text with the LF, as the text held it.
  if (!open_ && !pending_.text.empty() && pending_.text.back() == '\r') pending_.text.pop_back();
  if (lines_end_statements_ && !open_) {
    Finish(out);
  } else if (!IsBlank(pending_.text)) {
    pending_.text += '\n';
  }
}

void StatementSplitter::Finish(std::vector<PendingStatement>* out) {
  if (!IsBlank(pending_.text)) out->push_back(pending_);
  pending_.text.clear();
}

bool StatementSplitter::empty() const { return IsBlank(pending_.text); }

PendingStatement StatementSplitter::TakeRest() {
  PendingStatement rest = std::move(pending_);
  pending_ = PendingStatement{};
  open_ = 0;
  while (!rest.text.empty() && (rest.text.back() == '\n' || rest.text.back() == ' ')) rest.text.pop_back();
  return rest;
}

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    if (i == line.size()) return true;
    std::string word;
    const char open = line[i];
    if (open == '\'' || open == '"' || open == '[') {
      // A quote doubled inside stands for itself, as in SQL.
      const char close = open == '[' ? ']' : open;
      std::size_t at = i + 1;
      while (true) {
        const std::size_t end = line.find(close, at);
        if (end == std::string::npos) {
          *error = std::string("unclosed ") + open + " in the command";
          return false;
        }
        word += line.substr(at, end - at);
        at = end + 1;
        if (at < line.size() && line[at] == close) {
          word += close;
          ++at;
          continue;
        }
        break;
      }
      i = at;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
        word += line[i++];
    }
    words->push_back(std::move(word));
  }
}

bool CheckDotCommand(const std::vector<std::string>& words, std::string* error) {
  if (words.empty()) {
    *error = "an empty command";
    return false;
  }
  const CommandInfo* command = FindCommand(words[0]);
  if (!command) {
    *error = "unknown command " + words[0] + " (.help lists them)";
    return false;
  }
  const int args = static_cast<int>(words.size()) - 1;
  if (args < command->min_args || (command->max_args >= 0 && args > command->max_args)) {
    *error = std::string("usage: ") + command->usage;
    return false;
  }
  return true;
}

bool DotCommandWrites(const std::string& name) {
  const CommandInfo* command = FindCommand(name);
  return command && command->writes;
}

// ---- the shell --------------------------------------------------------------

Shell::Shell(jet::Connection& connection, std::string path, std::ostream& out, std::ostream& err)
    : connection_(connection), path_(std::move(path)), out_(out), err_(err) {}

void Shell::Report(const std::string& message) {
  err_ << "jetsql: " << (where_.empty() ? "" : where_ + ": ") << message << "\n";
  err_.flush();
}

void Shell::ShowTime(std::chrono::steady_clock::time_point start) {
  if (!timer_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char text[64];
  std::snprintf(text, sizeof text, "Run Time: %.3f s\n", seconds);
  err_ << text;
  err_.flush();
}

namespace {

// BEGIN [TRANSACTION|WORK], COMMIT [...], ROLLBACK [...]: the words of a
// transaction statement, upper-cased; "" for any other statement.
std::string TransactionVerb(const std::string& sql) {
  std::vector<std::string> words;
  std::string word;
  for (char c : sql + " ") {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (words.size() > 2) return "";
    } else {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (words.empty() || words.size() > 2) return "";
  if (words.size() == 2 && words[1] != "TRANSACTION" && words[1] != "WORK" && words[1] != "TRANS") return "";
  if (words[0] == "BEGIN" || words[0] == "COMMIT" || words[0] == "ROLLBACK") return words[0];
  return "";
}

}  // namespace

Shell::~Shell() { EndTransaction(); }

bool Shell::EndTransaction() {
  if (!in_transaction_) return true;
  connection_.database().Rollback();
  in_transaction_ = false;
  Report("the transaction left open was rolled back");
  return false;
}

bool Shell::RunTransactionVerb(const std::string& verb) {
  jet::Database& db = connection_.database();
  if (verb == "BEGIN") {
    if (in_transaction_) {
      Report("a transaction is open already");
      return false;
    }
    if (connection_.read_only()) {
      Report("the database is open read-only");
      return false;
    }
    const jet::Status status = db.BeginWrite();
    if (!status.ok()) {
      ReportStatus(status);
      return false;
    }
    in_transaction_ = true;
    return true;
  }
  if (!in_transaction_) {
    Report(verb + " without BEGIN");
    return false;
  }
  in_transaction_ = false;
  if (verb == "ROLLBACK") {
    db.Rollback();
    return true;
  }
  const jet::Status status = db.Commit();
  if (!status.ok()) {
    ReportStatus(status);
    return false;
  }
  return true;
}

// Tables made, dropped or changed by one statement are seen by the next:
// the engine's catalog follows the open transaction.
jet::Status Shell::ExecuteInTransaction(const std::string& sql) {
  jet::sql::Statement statement;
  JET_RETURN_IF_ERROR(jet::sql::Parse(sql, &statement));
  return jet::sql::Execute(connection_.database(), std::move(statement), &result_);
}

void Shell::ReportFailure(const jet::Status& status) {
  if (!in_transaction_) return ReportStatus(status);
  connection_.database().Rollback();
  in_transaction_ = false;
  Report(status.ToString() + " (the transaction was rolled back)");
}

bool Shell::RunSql(const std::string& sql) {
  const auto start = std::chrono::steady_clock::now();
  const std::string verb = TransactionVerb(sql);
  if (!verb.empty()) {
    const bool ok = RunTransactionVerb(verb);
    if (ok) ShowTime(start);
    return ok;
  }
  jet::Status status;
  if (in_transaction_) {
    result_.Clear();
    status = ExecuteInTransaction(sql);
    if (!status.ok()) {
      ReportFailure(status);
      result_.Clear();
      return false;
    }
  } else {
    status = connection_.Execute(sql, &result_);
  }
  if (!status.ok()) {
    ReportStatus(status);
    return false;
  }
  if (result_.is_query) WriteResult(result_, settings_, out());
  result_.Clear();
  out().flush();
  ShowTime(start);
  return true;
}

bool Shell::RunDotLine(const std::string& line) {
  std::vector<std::string> words;
  std::string error;
  if (!SplitWords(line, &words, &error)) {
    Report(error);
    return false;
  }
  return RunDotCommand(words) == CommandOutcome::kOk;
}

CommandOutcome Shell::RunDotCommand(const std::vector<std::string>& words) {
  std::string error;
  if (!CheckDotCommand(words, &error)) {
    Report(error);
    return CommandOutcome::kUsage;
  }
  const auto start = std::chrono::steady_clock::now();
  const CommandOutcome outcome = Dispatch(words);
  out().flush();
  if (words[0] != ".timer") ShowTime(start);
  return outcome;
}

CommandOutcome Shell::Dispatch(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  const std::string arg1 = words.size() > 1 ? words[1] : "";
  if (name == ".quit" || name == ".exit") {
    quit_ = true;
    return CommandOutcome::kOk;
  }
  if (name == ".help") {
    Help();
    return CommandOutcome::kOk;
  }
  if (in_transaction_ && (name == ".import" || name == ".compact" || name == ".dump" || name == ".check" ||
                          name == ".fix-catalog")) {
    Report(name + " runs outside a transaction: COMMIT or ROLLBACK first");
    return CommandOutcome::kFailed;
  }
  if (name == ".tables") return Tables();
  if (name == ".schema") {
    const jet::Status status = WriteSchema(connection_.database(), arg1, out());
    if (status.ok()) return CommandOutcome::kOk;
    ReportFailure(status);
    return CommandOutcome::kFailed;
  }
  if (name == ".indexes") return Indexes(arg1);
  if (name == ".mode") return Mode(words);
  if (name == ".headers") return SetFlag(words, &settings_.headers) ? CommandOutcome::kOk : CommandOutcome::kUsage;
  if (name == ".timer") return SetFlag(words, &timer_) ? CommandOutcome::kOk : CommandOutcome::kUsage;
  if (name == ".output") return Output(words);
  if (name == ".read") return Read(arg1);
  if (name == ".dump") return Dump(words);
  if (name == ".import") return Import(words);
  if (name == ".compact") return Compact(arg1);
  if (name == ".check") return Check();
  if (name == ".fix-catalog") return FixCatalog();
  if (name == ".property") {
    const bool of_column = words.size() == 6;
    const jet::Status status = SetProperty(connection_.database(), words[1], of_column ? words[2] : "",
                                           words[of_column ? 3 : 2], words[of_column ? 4 : 3], words.back());
    if (status.ok()) return CommandOutcome::kOk;
    ReportFailure(status);
    return CommandOutcome::kFailed;
  }
  Report("unknown command " + name);
  return CommandOutcome::kUsage;
}

bool Shell::SetFlag(const std::vector<std::string>& words, bool* flag) {
  if (words[1] == "on" || words[1] == "1" || words[1] == "yes") *flag = true;
  else if (words[1] == "off" || words[1] == "0" || words[1] == "no") *flag = false;
  else {
    Report(words[0] + " takes on or off, not '" + words[1] + "'");
    return false;
  }
  return true;
}

CommandOutcome Shell::Tables() {
  for (const std::string& name : connection_.database().TableNames()) out() << name << "\n";
  return CommandOutcome::kOk;
}

CommandOutcome Shell::Indexes(const std::string& table) {
  jet::Database& db = connection_.database();
  std::vector<std::string> names;
  if (table.empty()) names = db.TableNames();
  else names.push_back(table);
  for (const std::string& name : names) {
    std::shared_ptr<const jet::TableDef> def;
    const jet::Status status = db.GetTable(name, &def);
    if (!status.ok()) {
      ReportStatus(status);
      return CommandOutcome::kFailed;
    }
    for (const jet::Index& index : def->indexes) out() << (table.empty() ? def->name + "." : "") << index.name << "\n";
  }
  return CommandOutcome::kOk;
}

CommandOutcome Shell::Mode(const std::vector<std::string>& words) {
  OutputMode mode;
  if (!ParseOutputMode(words[1], &mode)) {
    Report("unknown mode '" + words[1] + "': csv, table, markdown, json or insert");
    return CommandOutcome::kUsage;
  }
  if (words.size() == 3 && mode != OutputMode::kInsert) {
    Report("only .mode insert takes a table name");
    return CommandOutcome::kUsage;
  }
  settings_.mode = mode;
  if (mode == OutputMode::kInsert) settings_.insert_table = words.size() == 3 ? words[2] : "table";
  return CommandOutcome::kOk;
}

CommandOutcome Shell::Output(const std::vector<std::string>& words) {
  if (output_file_) {
    output_file_->close();
    const bool written = !output_file_->fail();
    output_file_.reset();
    if (!written) {
      Report("could not finish writing " + output_path_);
      return CommandOutcome::kFailed;
    }
  }
  if (words.size() == 1 || words[1] == "stdout") return CommandOutcome::kOk;
  auto file = std::make_unique<std::ofstream>(words[1], std::ios::binary | std::ios::trunc);
  if (!*file) {
    Report("cannot open " + words[1] + " for writing: " + std::strerror(errno));
    return CommandOutcome::kFailed;
  }
  output_file_ = std::move(file);
  output_path_ = words[1];
  return CommandOutcome::kOk;
}

CommandOutcome Shell::Read(const std::string& file) {
  if (read_depth_ >= kMaxReadDepth) {
    Report(".read nested more than " + std::to_string(kMaxReadDepth) + " deep (does " + file + " read itself?)");
    return CommandOutcome::kFailed;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Report("cannot open " + file + ": " + std::strerror(errno));
    return CommandOutcome::kFailed;
  }
  const std::string where = where_;
  ++read_depth_;
  const bool ok = RunInput(in, file, false);
  --read_depth_;
  where_ = where;
  return ok ? CommandOutcome::kOk : CommandOutcome::kFailed;
}

bool Shell::RunInput(std::istream& in, const std::string& source, bool lines_end_statements) {
  const bool transaction_before = in_transaction_;
  StatementSplitter splitter(lines_end_statements);
  std::vector<PendingStatement> ready;
  bool all_ok = true;
  std::string line;
  int line_number = 0;
  while (!quit_ && std::getline(in, line)) {
    ++line_number;
    if (line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a byte-order mark
    const std::size_t first = line.find_first_not_of(" \t");
    if (splitter.empty() && first != std::string::npos && line[first] == '.') {
      where_ = source + ":" + std::to_string(line_number);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      all_ok = RunDotLine(line.substr(first)) && all_ok;
      continue;
    }
    splitter.AddLine(line, line_number, &ready);
    for (const PendingStatement& statement : ready) {
      if (quit_) break;
      where_ = source + ":" + std::to_string(statement.line);
      all_ok = RunSql(statement.text) && all_ok;
    }
    ready.clear();
  }
  const PendingStatement rest = splitter.TakeRest();
  if (!quit_ && !IsBlank(rest.text)) {
    where_ = source + ":" + std::to_string(rest.line);
    all_ok = RunSql(rest.text) && all_ok;
  }
  // A script's transaction ends with the script (a .read's with the file
  // read), as sqlite3 leaves none open at the end of its input either.
  where_ = source;
  if (!transaction_before) all_ok = EndTransaction() && all_ok;
  where_.clear();
  return all_ok;
}

CommandOutcome Shell::Dump(const std::vector<std::string>& words) {
  std::vector<std::string> tables;
  Dialect dialect = Dialect::kJet;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string target;
    if (words[i] == "--to") {
      if (i + 1 == words.size()) {
        Report("--to needs a target: jet, sqlite or postgres");
        return CommandOutcome::kUsage;
      }
      target = words[++i];
    } else if (words[i].rfind("--to=", 0) == 0) {
      target = words[i].substr(5);
    } else {
      tables.push_back(words[i]);
      continue;
    }
    if (!ParseDialect(target, &dialect)) {
      Report("unknown target '" + target + "': jet, sqlite or postgres");
      return CommandOutcome::kUsage;
    }
  }
  std::vector<std::string> notes;
  const jet::Status status = WriteDump(connection_.database(), tables, dialect, out(), &notes);
  out().flush();
  for (const std::string& note : notes) Report("note: " + note);
  if (!status.ok()) {
    ReportStatus(status);
    return CommandOutcome::kFailed;
  }
  return CommandOutcome::kOk;
}

CommandOutcome Shell::Import(const std::vector<std::string>& words) {
  if (connection_.read_only()) {
    Report("the database is open read-only");
    return CommandOutcome::kFailed;
  }
  ImportProgress progress;
  if (show_progress_) {
    auto started = std::chrono::steady_clock::now();
    auto last = started;
    progress = [this, started, last](std::uint64_t rows, double done) mutable {
      const auto now = std::chrono::steady_clock::now();
      if (now - started < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(200)) return;
      last = now;
      char text[80];
      std::snprintf(text, sizeof text, "\rimporting: %llu rows, %.0f%% of the file", static_cast<unsigned long long>(rows),
                    done * 100);
      err_ << text;
      err_.flush();
    };
  }
  ImportReport report;
  const jet::Status status = ImportCsv(connection_.database(), words[1], words[2], progress, &report);
  if (show_progress_) err_ << "\r\033[K";
  if (!status.ok()) {
    Report(".import " + words[1] + ": " + status.ToString() + " (nothing was imported)");
    return CommandOutcome::kFailed;
  }
  if (show_progress_)
    err_ << report.rows << " rows imported into " << words[2] << (report.created_table ? " (a new table)" : "")
         << "\n";
  return CommandOutcome::kOk;
}

CommandOutcome Shell::Compact(const std::string& file) {
  CompactReport report;
  const jet::Status status = CompactInto(connection_.database(), path_, file, &report);
  if (!status.ok()) {
    Report(".compact " + file + ": " + status.ToString() + " (no file was written)");
    return CommandOutcome::kFailed;
  }
  out() << "compacted " << path_ << " (" << report.bytes_before << " bytes) into " << file << " ("
        << report.bytes_after << " bytes): " << report.tables << " tables, " << report.rows << " rows, "
        << report.indexes << " indexes, " << report.relationships << " relationships\n";
  for (const std::string& line : report.not_carried) out() << "not carried: " << line << "\n";
  out().flush();
  if (report.not_carried.empty()) return CommandOutcome::kOk;
  Report(".compact: " + file + " lacks the " + std::to_string(report.not_carried.size()) +
         " things listed as not carried");
  return CommandOutcome::kFailed;
}

CommandOutcome Shell::Check() {
  std::vector<std::string> problems;
  const jet::Status status = jet::CheckDatabase(connection_.database(), &problems);
  for (const std::string& problem : problems) out() << problem << "\n";
  if (!status.ok()) {
    ReportStatus(status);
    return CommandOutcome::kFailed;
  }
  if (problems.empty()) out() << "ok\n";
  return problems.empty() ? CommandOutcome::kOk : CommandOutcome::kFailed;
}

// Files written before every catalog object got its name index entry lack
// some; Jet finds a table only through that index.
CommandOutcome Shell::FixCatalog() {
  int added = 0;
  const jet::Status status = jet::AddMissingCatalogEntries(connection_.database(), &added);
  if (!status.ok()) {
    ReportStatus(status);
    return CommandOutcome::kFailed;
  }
  out() << added << " catalog index entries added\n";
  return CommandOutcome::kOk;
}

void Shell::Help() {
  std::size_t width = 0;
  for (const CommandInfo& c : kCommands) width = std::max(width, std::string(c.usage).size());
  for (const CommandInfo& c : kCommands)
    out() << c.usage << std::string(width + 2 - std::string(c.usage).size(), ' ') << c.help << "\n";
  out() << "Statements end with ';'.  A command's arguments may be quoted with '', \"\" or [].\n"
           "BEGIN; ... COMMIT; (or ROLLBACK;) make one transaction of the statements between them.\n";
}

}  // namespace jetsql
