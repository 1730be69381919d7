#include "tools/jetsql_import.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "jet/create.h"
#include "jet/sql/ast.h"
#include "jet/sql/collation.h"
#include "jet/sql/convert.h"

namespace jetsql {
namespace {

struct Field {
  std::string text;
  bool quoted = false;
};

// RFC 4180 records, one at a time: quoted fields may hold commas, quotes
// (doubled) and line breaks; lines end with LF or CRLF.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // False at the end of the input (or on an error: see error()).
  bool Next(std::vector<Field>* fields) {
    fields->clear();
    int c = in_.get();
    if (c == EOF) return false;
    ++line_;
    record_line_ = line_;
    Field field;
    while (true) {
      if (c == '"' && field.text.empty() && !field.quoted) {
        field.quoted = true;
        while (true) {
          c = in_.get();
          if (c == EOF) {
            error_ = "line " + std::to_string(record_line_) + ": a quoted field is not closed";
            return false;
          }
          if (c == '"') {
            if (in_.peek() == '"') {
              in_.get();
              field.text += '"';
              continue;
            }
            break;
          }
          if (c == '\n') ++line_;
          field.text += static_cast<char>(c);
        }
        c = in_.get();
        if (c != ',' && c != '\n' && c != '\r' && c != EOF) {
          error_ = "line " + std::to_string(line_) + ": text after the closing quote of a field";
          return false;
        }
        continue;
      }
      if (c == ',') {
        fields->push_back(std::move(field));
        field = Field{};
      } else if (c == '\r' && in_.peek() == '\n') {
        // the CR of a CRLF
      } else if (c == '\n' || c == EOF) {
        fields->push_back(std::move(field));
        return true;
      } else {
        field.text += static_cast<char>(c);
      }
      c = in_.get();
    }
  }

  int record_line() const { return record_line_; }
  const std::string& error() const { return error_; }

 private:
  std::istream& in_;
  int line_ = 0;
  int record_line_ = 0;
  std::string error_;
};

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool LooksNumeric(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  }
  if (digits && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    bool exponent = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, exponent = true;
    if (!exponent) return false;
  }
  return digits && i == text.size();
}

// A field as the literal an INSERT of it would give.
jet::sql::Literal FieldLiteral(const Field& field, jet::ColumnType type) {
  using jet::ColumnType;
  jet::sql::Literal literal;
  if (field.text.empty() && !field.quoted) return literal;  // NULL
  switch (type) {
    case ColumnType::kText: case ColumnType::kMemo: case ColumnType::kDateTime: case ColumnType::kGuid:
    case ColumnType::kBinary: case ColumnType::kOle:
      literal.value = field.text;
      return literal;
    case ColumnType::kBoolean: {
      const std::string t = Trimmed(field.text);
      std::string lower;
      for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "true" || lower == "yes" || lower == "on") literal.value = true;
      else if (lower == "false" || lower == "no" || lower == "off") literal.value = false;
      else if (LooksNumeric(t)) literal.number_text = t, literal.value = t;
      else literal.value = field.text;
      return literal;
    }
    default: {
      const std::string t = Trimmed(field.text);
      if (LooksNumeric(t)) literal.number_text = t;
      literal.value = t;
      return literal;
    }
  }
}

// The same failure, its message prefixed with where it happened.
jet::Status At(const std::string& where, const jet::Status& status) {
  using Code = jet::Status::Code;
  const std::string m = where + ": " + status.message();
  switch (status.code()) {
    case Code::kNotFound: return jet::Status::NotFound(m);
    case Code::kCorruption: return jet::Status::Corruption(m);
    case Code::kNotSupported: return jet::Status::NotSupported(m);
    case Code::kIOError: return jet::Status::IOError(m);
    case Code::kBusy: return jet::Status::Busy(m);
    default: return jet::Status::InvalidArgument(m);
  }
}

jet::Status FieldCountError(const CsvReader& reader, const std::vector<Field>& fields,
                            const std::vector<Field>& header) {
  return jet::Status::InvalidArgument("line " + std::to_string(reader.record_line()) + ": " +
                                      std::to_string(fields.size()) + " fields where the header has " +
                                      std::to_string(header.size()));
}

jet::Status FileError(const std::string& path) {
  return jet::Status::IOError("cannot open " + path + ": " + std::strerror(errno));
}

// The design of a new table for the CSV's columns: TEXT as long as the
// longest value (MEMO past 255 characters).  The pass reads the whole file,
// so that a malformed one is refused before the table is made.
jet::Status DesignTable(const std::string& path, const std::string& name, const std::vector<Field>& header,
                        jet::TableDesign* design) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileError(path);
  CsvReader reader(in);
  std::vector<Field> fields;
  reader.Next(&fields);  // the header
  std::vector<std::size_t> longest(header.size(), 1);
  while (reader.Next(&fields)) {
    if (fields.size() == 1 && fields[0].text.empty() && !fields[0].quoted) continue;  // a blank line
    if (fields.size() != header.size()) return FieldCountError(reader, fields, header);
    for (std::size_t i = 0; i < fields.size(); ++i)
      longest[i] = std::max(longest[i], jet::sql::Utf16Length(fields[i].text));
  }
  if (!reader.error().empty()) return jet::Status::InvalidArgument(reader.error());
  design->name = name;
  for (std::size_t i = 0; i < header.size(); ++i) {
    jet::ColumnDesign column;
    column.name = header[i].text;
    column.type = longest[i] > 255 ? jet::ColumnType::kMemo : jet::ColumnType::kText;
    column.text_chars = static_cast<std::uint16_t>(std::min<std::size_t>(longest[i], 255));
    design->columns.push_back(std::move(column));
  }
  return jet::Status::Ok();
}

class Importer {
 public:
  Importer(jet::Database& db, const std::string& path, const ImportProgress& progress)
      : db_(db), path_(path), progress_(progress) {}

  jet::Status Run(const std::string& table, ImportReport* report) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return FileError(path_);
    in.seekg(0, std::ios::end);
    const double size = static_cast<double>(in.tellg());
    in.seekg(0);
    if (in.peek() == 0xEF) {  // a byte-order mark
      char bom[3];
      in.read(bom, 3);
      if (std::string(bom, 3) != "\xEF\xBB\xBF") in.seekg(0);
    }
    CsvReader reader(in);
    std::vector<Field> header;
    if (!reader.Next(&header)) return Malformed(reader, "the file is empty: a header line of column names is needed");
    JET_RETURN_IF_ERROR(CheckHeader(header));

    // A new table's design takes a pass over the whole file, made before
    // the write lock is taken; the table itself is made inside the rows'
    // transaction, so that it appears with them or not at all.
    jet::TableDesign design;
    JET_RETURN_IF_ERROR(db_.BeginRead());
    std::shared_ptr<const jet::TableDef> existing;
    const jet::Status found = db_.GetTable(table, &existing);
    db_.EndRead();
    if (found.code() == jet::Status::Code::kNotFound) {
      JET_RETURN_IF_ERROR(DesignTable(path_, table, header, &design));
    } else if (!found.ok()) {
      return found;
    }
    JET_RETURN_IF_ERROR(db_.BeginWrite());
    jet::Status status = ImportInWrite(table, &design, reader, header, in, size, report);
    if (status.ok()) status = db_.Commit();
    else db_.Rollback();
    if (!status.ok()) report->created_table = false;
    return status;
  }

 private:
  static jet::Status Malformed(const CsvReader& reader, const std::string& otherwise) {
    return jet::Status::InvalidArgument(reader.error().empty() ? otherwise : reader.error());
  }

  static jet::Status CheckHeader(const std::vector<Field>& header) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i].text.empty())
        return jet::Status::InvalidArgument("line 1: column " + std::to_string(i + 1) + " of the header has no name");
      std::string folded;
      for (char32_t c : jet::sql::FoldedText(header[i].text)) folded += std::to_string(c) + ",";
      if (!seen.insert(folded).second)
        return jet::Status::InvalidArgument("line 1: the header names " + header[i].text + " twice");
    }
    return jet::Status::Ok();
  }

  // Inside the write transaction: the table (made from `design` when it is
  // not there, the design worked out now if it was there before the lock
  // was taken), then its rows.
  jet::Status ImportInWrite(const std::string& table, jet::TableDesign* design, CsvReader& reader,
                            const std::vector<Field>& header, std::istream& in, double size, ImportReport* report) {
    std::shared_ptr<const jet::TableDef> def;
    const jet::Status found = db_.GetTable(table, &def);
    if (found.code() == jet::Status::Code::kNotFound) {
      if (design->columns.empty()) JET_RETURN_IF_ERROR(DesignTable(path_, table, header, design));
      JET_RETURN_IF_ERROR(jet::CreateTable(db_, *design));
      JET_RETURN_IF_ERROR(db_.GetTable(table, &def));
      report->created_table = true;
    } else if (!found.ok()) {
      return found;
    }
    return Import(reader, header, *def, in, size, report);
  }

  jet::Status Import(CsvReader& reader, const std::vector<Field>& header, const jet::TableDef& table,
                     std::istream& in, double size, ImportReport* report) {
    const jet::TableDef* def = &table;
    std::vector<int> positions;
    for (const Field& name : header) {
      const int position = def->FindColumn(name.text);
      if (position < 0)
        return jet::Status::InvalidArgument("line 1: table " + def->name + " has no column " + name.text);
      positions.push_back(position);
    }
    const int version = db_.info().jet_version;
    std::vector<Field> fields;
    jet::Row row;
    while (reader.Next(&fields)) {
      const std::string where = "line " + std::to_string(reader.record_line());
      if (fields.size() == 1 && fields[0].text.empty() && !fields[0].quoted) continue;  // a blank line
      if (fields.size() != header.size()) return FieldCountError(reader, fields, header);
      row.assign(def->columns.size(), jet::Value{});
      for (std::size_t i = 0; i < def->columns.size(); ++i)
        if (def->columns[i].type == jet::ColumnType::kBoolean) row[i] = false;  // Yes/No is never NULL
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const jet::Column& column = def->columns[positions[i]];
        const jet::Status converted =
            jet::sql::ConvertLiteral(FieldLiteral(fields[i], column.type), column, version, &row[positions[i]]);
        if (!converted.ok()) return At(where + ", column " + column.name, converted);
      }
      const jet::Status inserted = db_.InsertRow(*def, &row, nullptr);
      if (!inserted.ok()) return At(where, inserted);
      ++report->rows;
      if (progress_ && report->rows % 256 == 0)
        progress_(report->rows, size > 0 ? std::min(1.0, static_cast<double>(in.tellg()) / size) : 1.0);
    }
    if (!reader.error().empty()) return jet::Status::InvalidArgument(reader.error());
    return jet::Status::Ok();
  }

  jet::Database& db_;
  std::string path_;
  const ImportProgress& progress_;
};

}  // namespace

jet::Status ImportCsv(jet::Database& db, const std::string& csv_path, const std::string& table,
                      const ImportProgress& progress, ImportReport* report) {
  *report = ImportReport{};
  Importer importer(db, csv_path, progress);
  const jet::Status status = importer.Run(table, report);
  if (!status.ok()) report->rows = 0;
  return status;
}

}  // namespace jetsql
