// jetsql: the shell for Access files.
//
//   jetsql [OPTIONS] FILE                 a prompt on a terminal; otherwise one
//                                         statement a line from stdin
//   jetsql [OPTIONS] FILE "SQL"           one statement; a query prints its rows
//   jetsql [OPTIONS] FILE ".CMD [ARGS]"   one dot-command (its words in one
//   jetsql [OPTIONS] FILE .CMD [ARG...]   argument or in several)
//   jetsql --create FILE                  a new, empty Jet 4 database
// OPTIONS: --password P, --mode csv|table|markdown|json|insert.
//
// At the prompt statements may span lines and end with ';'; lines are edited
// and kept in a history ($JETSQL_HISTORY, else ~/.jetsql_history).  Piped
// input keeps one statement to a line (a ';' at its end is allowed, and a
// quote left open carries the statement on to the next line).  .help lists
// the dot-commands (tools/jetsql_shell.h).
//
// Query results are CSV (RFC 4180, UTF-8, a header line, CRLF line ends)
// unless .mode says otherwise; on a terminal they are a table.  Errors go
// to stderr with the engine's message and, for scripts, the line; exit
// status 0 on success, 1 when a statement or command failed, 2 for a usage
// error.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif
#ifdef JETSQL_LINE_EDITING
#include <editline/readline.h>
#include <signal.h>  // sigaction
#endif

#include "jet/sql/engine.h"
#include "jet/sql/parser.h"
#include "tools/jetsql_commands.h"
#include "tools/jetsql_shell.h"

namespace {

void PrintUsage() {
  std::cerr << "usage: jetsql [--password P] [--mode MODE] FILE [\"SQL\" | \".COMMAND [ARGS]\"]\n"
               "       jetsql --create FILE\n"
               "At the prompt, .help lists the commands.\n";
}

struct Arguments {
  std::string password;
  std::string mode;
  bool create = false;
  std::string file;
  std::vector<std::string> rest;
};

bool ParseArguments(int argc, char** argv, Arguments* args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--password" || a == "--mode") && args->file.empty()) {
      if (i + 1 == argc) return false;  // the value is missing
      (a == "--password" ? args->password : args->mode) = argv[++i];
    } else if (a == "--create" && args->file.empty()) {
      args->create = true;
    } else if (args->file.empty()) {
      args->file = a;
    } else {
      args->rest.push_back(a);
    }
  }
  if (args->file.empty()) return false;
  if (args->create) return args->rest.empty();
  return args->rest.size() <= 1 || args->rest[0].rfind(".", 0) == 0;
}

int Fail(const jet::Status& status) {
  std::cerr << "jetsql: " << status.ToString() << "\n";
  return 1;
}

#ifdef JETSQL_LINE_EDITING
std::string HistoryPath() {
  if (const char* path = std::getenv("JETSQL_HISTORY")) return path;
  if (const char* home = std::getenv("HOME")) return std::string(home) + "/.jetsql_history";
  return "";
}
#endif

// Lines typed at the prompt, edited and remembered where libedit is.
#ifdef JETSQL_LINE_EDITING
// What SIGINT finds at the prompt.  A signal handler reaches nothing but
// such flags, so these two are the file's only state outside main.
volatile std::sig_atomic_t interrupted_at_prompt = 0;
volatile std::sig_atomic_t statement_running = 0;

// Ctrl-C while a line is typed drops it; while a statement runs it ends
// jetsql as ever (the journal takes the statement back).
void OnInterrupt(int) {
  if (statement_running) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  interrupted_at_prompt = 1;
}
#endif

class LineInput {
 public:
#ifdef JETSQL_LINE_EDITING
  LineInput() : history_(HistoryPath()) {
    using_history();
    if (!history_.empty()) read_history(history_.c_str());
    struct sigaction on_interrupt {};
    on_interrupt.sa_handler = OnInterrupt;  // no SA_RESTART: a read returns
    sigemptyset(&on_interrupt.sa_mask);
    sigaction(SIGINT, &on_interrupt, &before_);
  }
  ~LineInput() {
    sigaction(SIGINT, &before_, nullptr);
    if (!history_.empty()) history_truncate_file(history_.c_str(), 1000);
  }
  // False at the end of the input; *interrupted when Ctrl-C dropped the
  // line being typed instead.
  bool Read(const char* prompt, std::string* line, bool* interrupted) {
    *interrupted = false;
    if (interrupted_at_prompt) {  // between two lines
      interrupted_at_prompt = 0;
      *interrupted = true;
      return true;
    }
    std::unique_ptr<char, FreeDeleter> typed(readline(prompt));
    if (interrupted_at_prompt) {
      interrupted_at_prompt = 0;
      *interrupted = true;
      return true;
    }
    if (!typed) return false;
    *line = typed.get();
    return true;
  }
  // Saved at once: a prompt ended by a signal keeps its lines too.
  void Remember(const std::string& line) {
    add_history(line.c_str());
    if (!history_.empty()) write_history(history_.c_str());
  }
  void StatementRuns(bool runs) { statement_running = runs; }

 private:
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  std::string history_;
  struct sigaction before_ {};
#else
  bool Read(const char* prompt, std::string* line, bool* interrupted) {
    *interrupted = false;
    std::cout << prompt << std::flush;
    return static_cast<bool>(std::getline(std::cin, *line));
  }
  void Remember(const std::string&) {}
  void StatementRuns(bool) {}
#endif
};

// The prompt: lines edited by libedit, statements ended by ';'.
int RunPrompt(jetsql::Shell& shell, const std::string& file) {
  std::cout << "jetsql: " << file << "\nEnter .help for the commands; statements end with ';'.\n";
  LineInput input;
  jetsql::StatementSplitter splitter(false);
  std::vector<jetsql::PendingStatement> ready;
  int line_number = 0;
  while (!shell.quit_requested()) {
    std::string line;
    bool interrupted;
    if (!input.Read(splitter.empty() ? "jetsql> " : "   ...> ", &line, &interrupted)) break;  // Ctrl-D
    if (interrupted) {  // Ctrl-C: the statement being typed is dropped
      std::cout << "^C\n" << std::flush;
      splitter.TakeRest();
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    input.Remember(line);
    if (splitter.empty() && line[first] == '.') {
      input.StatementRuns(true);
      shell.RunDotLine(line.substr(first));
      input.StatementRuns(false);
      continue;
    }
    splitter.AddLine(line, ++line_number, &ready);
    input.StatementRuns(true);
    for (const jetsql::PendingStatement& statement : ready) shell.RunSql(statement.text);
    input.StatementRuns(false);
    ready.clear();
  }
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) {
    PrintUsage();
    return 2;
  }
  jetsql::OutputSettings settings;
  if (!args.mode.empty() && !jetsql::ParseOutputMode(args.mode, &settings.mode)) {
    std::cerr << "jetsql: unknown mode '" << args.mode << "': csv, table, markdown, json or insert\n";
    return 2;
  }
  if (args.create) {
    const jet::Status status = jetsql::CreateDatabase(args.file);
    return status.ok() ? 0 : Fail(status);
  }
  // No argument after FILE: statements come from standard input.  An empty
  // argument is a statement like any other (and a syntax error).
  const bool from_stdin = args.rest.empty();
  const bool dot_command = !from_stdin && args.rest[0].rfind(".", 0) == 0;
  std::vector<std::string> words;
  if (dot_command) {
    std::string error;
    if (args.rest.size() == 1) {
      if (!jetsql::SplitWords(args.rest[0], &words, &error)) {
        std::cerr << "jetsql: " << error << "\n";
        return 2;
      }
    } else {
      words = args.rest;
    }
    if (!jetsql::CheckDotCommand(words, &error)) {
      std::cerr << "jetsql: " << error << "\n";
      return 2;
    }
    if (words[0] == ".check") return jetsql::CheckDatabase(args.file, args.password, std::cout);
  } else if (!from_stdin && args.rest.size() != 1) {
    PrintUsage();
    return 2;
  }
  // A single query or reading command needs no write access; everything
  // else may write.
  jet::ConnectionOptions options;
  options.password = args.password;
  if (dot_command) {
    options.read_only = !jetsql::DotCommandWrites(words[0]);
  } else if (!from_stdin) {
    jet::sql::Statement statement;
    options.read_only = jet::sql::Parse(args.rest[0], &statement).ok() &&
                        std::holds_alternative<jet::sql::SelectStatement>(statement);
  }
  std::unique_ptr<jet::Connection> connection;
  jet::Status opened = jet::Connection::Open(args.file, options, &connection);
  if (!opened.ok() && (from_stdin || dot_command) && !options.read_only && opened.code() == jet::Status::Code::kNotSupported) {
    // A file the engine reads but cannot write (an encoded database): the
    // queries among the lines still run; writes are refused one by one.
    options.read_only = true;
    if (jet::Connection::Open(args.file, options, &connection).ok()) opened = jet::Status::Ok();
  }
  if (!opened.ok()) return Fail(opened);

  const bool terminal = isatty(STDIN_FILENO) && from_stdin;
  if (terminal && args.mode.empty() && isatty(STDOUT_FILENO)) settings.mode = jetsql::OutputMode::kTable;
  jetsql::Shell shell(*connection, args.file, std::cout, std::cerr);
  shell.settings() = settings;
  shell.set_show_progress(isatty(STDERR_FILENO));
  if (dot_command) {
    const jetsql::CommandOutcome outcome = shell.RunDotCommand(words);
    return outcome == jetsql::CommandOutcome::kOk ? 0 : outcome == jetsql::CommandOutcome::kUsage ? 2 : 1;
  }
  if (!from_stdin) return shell.RunSql(args.rest[0]) ? 0 : 1;
  if (terminal) return RunPrompt(shell, args.file);
  return shell.RunInput(std::cin, "stdin", true) ? 0 : 1;
}
