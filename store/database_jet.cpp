// The database operations over our own Access engine (jet/sql/engine.h).
//
// A DBConnection holds a shared Session: the engine connection while open,
// and a number that changes each time the connection closes.  A RecordSet
// keeps a weak reference to the session it is attached to and the number
// under which its result was made, so closing (or destroying) the
// connection also closes its record sets, as ADO does, and a record set
// never reaches a connection that is gone.
//
// Texts cross in GB18030: statements and paths are converted to UTF-8 for
// the engine, values back to GB18030.  Values are shown by jet::FormatValue
// (jet/sql/value_text.h), the same forms as jetsql's output.
//
// A query leaves its memo values in the file and each is read as its field
// is: a listing then holds its texts once, in the list, not also here.  The
// result keeps the file's shared lock from the open until the walk reaches
// the end position, so what the walk reads is what the query saw; other
// processes' writes wait that long.  A later walk reads the values again
// while the file is unchanged; once it has changed, those fields read as ""
// with 0, and the record set must be opened again.
//
// NORVANE_JET_NOSYNC=1 in the environment makes ConnectAccess open without
// the commit flush; for benchmarks and tests only, never for the program.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "jet/sql/engine.h"
#include "jet/sql/value_text.h"
#include "store/connection_string.h"
#include "store/database.h"
#include "store/database_jet_testing.h"
#include "text/gb18030.h"

namespace store {
namespace {

struct Session {
  std::unique_ptr<jet::Connection> connection;  // null while closed
  std::uint64_t number = 0;                     // moves on every close
  std::string last_error;                       // UTF-8

  void Close() {
    if (connection) ++number;
    connection.reset();
  }
};

}  // namespace

struct DBConnection::Impl {
  std::shared_ptr<Session> session = std::make_shared<Session>();
};

struct RecordSet::Impl {
  std::weak_ptr<Session> session;  // attached connection
  Session* attached = nullptr;     // the same, valid while `session` has not expired
  // The open result, valid while the session still has `result_session`.
  bool has_result = false;
  std::uint64_t result_session = 0;
  jet::Result result;
  jet::CellArena fetched;          // the value last read from the file
  std::size_t position = 0;        // 0..row_count(); row_count() is the end
  long rows_affected = -1;
  std::string last_error;          // UTF-8

  // Asked four times per row of a listing: no reference counting here.
  bool IsOpen() const {
    return has_result && !session.expired() && attached->connection && attached->number == result_session;
  }
  // The result's memory is kept for the next statement.
  void Close() {
    has_result = false;
    result.Clear();
    position = 0;
    column_names.clear();
    next_name = 0;
  }
  // The position of a column named in GB18030; -1 if none.  A list is read
  // field by field, row after row, always in the same order: the names asked
  // for are remembered in that order, and the one after the last hit is
  // tried first.
  int ColumnIndex(const Text& column) {
    const std::size_t known = column_names.size();
    for (std::size_t k = 0; k < known; ++k) {
      const std::size_t at = (next_name + k) % known;
      if (column_names[at].first == column) {
        next_name = at + 1;
        return column_names[at].second;
      }
    }
    const int index = result.FindColumn(text::Utf8FromGb18030(column));
    column_names.emplace_back(column, index);
    next_name = 0;
    return index;
  }
  std::size_t next_name = 0;
  std::vector<std::pair<Text, int>> column_names;  // of the open result
};

DBConnection::DBConnection() : impl_(std::make_unique<Impl>()) {}
DBConnection::~DBConnection() = default;
RecordSet::RecordSet() : impl_(std::make_unique<Impl>()) {}
RecordSet::~RecordSet() = default;

namespace {

int Connect(DBConnection& connection, const Text& path, const Text& password,
            jet::FileSystem* files) {
  Session& session = *connection.impl()->session;
  session.Close();
  // The same string the ADO backend hands its provider, read back as a
  // provider reads it.
  const Text connection_string = AccessConnectionString(path, password);
  const std::optional<Text> file = ConnectionStringValue(connection_string, "Data Source");
  const std::optional<Text> secret = ConnectionStringValue(connection_string, "Jet OLEDB:Database Password");
  if (!file || !secret) {
    session.last_error = "the connection string cannot be read: " + text::Utf8FromGb18030(connection_string);
    return 0;
  }
  jet::ConnectionOptions options;
  options.password = text::Utf8FromGb18030(*secret);
  const char* nosync = std::getenv("NORVANE_JET_NOSYNC");
  options.sync = !(nosync && std::string_view(nosync) == "1");
  options.file_system = files;
  const jet::Status status = jet::Connection::Open(text::Utf8FromGb18030(*file), options, &session.connection);
  if (!status.ok()) {
    session.connection.reset();
    session.last_error = status.ToString();
    return 0;
  }
  session.last_error.clear();
  return 1;
}

}  // namespace

int ConnectAccess(DBConnection& connection, const Text& path, const Text& password) {
  return Connect(connection, path, password, nullptr);
}

int ConnectAccessOver(DBConnection& connection, const Text& path, jet::FileSystem* files) {
  return Connect(connection, path, "", files);
}

int AttachConnection(RecordSet& recordSet, DBConnection& connection) {
  recordSet.impl()->Close();
  recordSet.impl()->session = connection.impl()->session;
  recordSet.impl()->attached = connection.impl()->session.get();
  return 1;
}

int OpenRecordSet(RecordSet& recordSet, const Text& statement, int kind) {
  RecordSet::Impl& rs = *recordSet.impl();
  rs.Close();
  rs.rows_affected = -1;
  if (kind != 1) {
    rs.last_error = "only SQL text statements (kind 1) are run";
    return 0;
  }
  const std::shared_ptr<Session> session = rs.session.lock();
  if (!session || !session->connection) {
    rs.last_error = "the record set has no open connection";
    return 0;
  }
  // Texts are converted to the program's code page once, as the rows are read.
  jet::QueryOptions options;
  options.encoder = &text::WriteGb18030FromUtf16Le;
  options.leave_long_values = true;
  const jet::Status status = session->connection->Execute(text::Utf8FromGb18030(statement), &rs.result, options);
  if (!status.ok()) {
    rs.last_error = status.ToString();
    return 0;
  }
  rs.last_error.clear();
  if (rs.result.is_query) {
    rs.has_result = true;
    rs.result_session = session->number;
    rs.position = 0;
  } else {
    rs.rows_affected = rs.result.rows_affected;
  }
  return 1;
}

int RecordCount(const RecordSet& recordSet) {
  const RecordSet::Impl& rs = *recordSet.impl();
  return rs.IsOpen() ? static_cast<int>(rs.result.row_count()) : -1;
}

int MoveFirst(RecordSet& recordSet) {
  RecordSet::Impl& rs = *recordSet.impl();
  if (!rs.IsOpen() || rs.result.row_count() == 0) return 0;  // an empty set has no first record
  rs.position = 0;
  return 1;
}

int MoveNext(RecordSet& recordSet) {
  RecordSet::Impl& rs = *recordSet.impl();
  if (!rs.IsOpen() || rs.position >= rs.result.row_count()) return 0;
  if (++rs.position == rs.result.row_count()) rs.result.ReleaseFile();  // the walk is over
  return 1;
}

// The field's text into `value`.
int ReadFieldText(RecordSet& recordSet, const Text& column, Text& value) {
  RecordSet::Impl& rs = *recordSet.impl();
  if (!rs.IsOpen() || rs.position >= rs.result.row_count()) {
    value.clear();
    return 0;
  }
  const int index = rs.ColumnIndex(column);
  if (index < 0) {
    rs.last_error = "no column '" + text::Utf8FromGb18030(column) + "' in the record set";
    value.clear();
    return 0;
  }
  rs.fetched.Rewind(jet::CellArena::Mark{});
  jet::Cell field;
  const jet::Status status = rs.result.Fetch(rs.position, static_cast<std::size_t>(index), &rs.fetched, &field);
  if (!status.ok()) {
    rs.last_error = status.ToString();
    value.clear();
    return 0;
  }
  if (field.kind == jet::Cell::Kind::kEncodedText) {
    value.assign(field.encoded_view());
  } else {
    value = text::Gb18030FromUtf8(jet::FormatValue(jet::ToValue(field), rs.result.columns[index].type));
  }
  return 1;
}

void CloseRecordSet(RecordSet& recordSet) { recordSet.impl()->Close(); }

int CloseConnection(DBConnection& connection) {
  connection.impl()->session->Close();
  return 1;
}

long RowsAffected(const RecordSet& recordSet) { return recordSet.impl()->rows_affected; }

std::string LastError(const RecordSet& recordSet) { return recordSet.impl()->last_error; }
std::string LastError(const DBConnection& connection) {
  return connection.impl()->session->last_error;
}

}  // namespace store
