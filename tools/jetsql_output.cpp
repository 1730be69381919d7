#include "tools/jetsql_output.h"

#include <cstdio>
#include <vector>

#include "jet/sql/collation.h"
#include "jet/sql/value_text.h"
#include "tools/jetsql_commands.h"

namespace jetsql {
namespace {

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsNumeric(jet::ColumnType type) {
  using jet::ColumnType;
  switch (type) {
    case ColumnType::kByte: case ColumnType::kInteger: case ColumnType::kLong: case ColumnType::kCurrency:
    case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kNumeric:
      return true;
    default:
      return false;
  }
}

// A cell on one line of a table: line breaks and tabs spelled out.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else if (c == '\t') line += "\\t";
    else line += c;
  }
  return line;
}

std::string Cell(const jet::Result& result, std::size_t row, std::size_t column) {
  return jet::FormatValue(result.value(row, column), result.columns[column].type);
}

void WriteCsvRows(const jet::Result& result, bool headers, std::ostream& out) {
  if (headers) {
    for (std::size_t i = 0; i < result.columns.size(); ++i)
      out << (i ? "," : "") << CsvField(result.columns[i].name);
    out << "\r\n";
  }
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    for (std::size_t i = 0; i < result.columns.size(); ++i) out << (i ? "," : "") << CsvField(Cell(result, row, i));
    out << "\r\n";
  }
}

void WriteTable(const jet::Result& result, bool headers, std::ostream& out) {
  const std::size_t n = result.columns.size();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::size_t> widths(n, 1);
  if (headers) {
    rows.emplace_back();
    for (const jet::ResultColumn& c : result.columns) rows.back().push_back(OneLine(c.name));
  }
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    rows.emplace_back();
    for (std::size_t i = 0; i < n; ++i) rows.back().push_back(OneLine(Cell(result, row, i)));
  }
  for (const auto& cells : rows)
    for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], DisplayWidth(cells[i]));
  std::string rule = "+";
  for (std::size_t w : widths) rule += std::string(w + 2, '-') + "+";
  out << rule << "\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out << "|";
    for (std::size_t i = 0; i < n; ++i) {
      const std::string pad(widths[i] - DisplayWidth(rows[r][i]), ' ');
      const bool right = IsNumeric(result.columns[i].type) && !(headers && r == 0);
      out << " " << (right ? pad + rows[r][i] : rows[r][i] + pad) << " |";
    }
    out << "\n";
    if (headers && r == 0) out << rule << "\n";
  }
  if (!rows.empty() && !(headers && rows.size() == 1)) out << rule << "\n";
}

std::string MarkdownCell(const std::string& text) {
  std::string cell;
  for (char c : OneLine(text)) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

void WriteMarkdown(const jet::Result& result, std::ostream& out) {
  const std::size_t n = result.columns.size();
  out << "|";
  for (const jet::ResultColumn& c : result.columns) out << " " << MarkdownCell(c.name) << " |";
  out << "\n|";
  for (std::size_t i = 0; i < n; ++i) out << (IsNumeric(result.columns[i].type) ? "---:|" : "---|");
  out << "\n";
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    out << "|";
    for (std::size_t i = 0; i < n; ++i) out << " " << MarkdownCell(Cell(result, row, i)) << " |";
    out << "\n";
  }
}

std::string JsonString(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          s += buffer;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string JsonValue(const jet::Value& value, jet::ColumnType type) {
  if (jet::IsNull(value)) return "null";
  if (auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  const std::string text = jet::FormatValue(value, type);
  if (std::holds_alternative<double>(value) && (text == "inf" || text == "-inf" || text == "nan"))
    return JsonString(text);  // JSON has no such numbers
  if (IsNumeric(type) || std::holds_alternative<std::int64_t>(value)) return text;
  return JsonString(text);
}

void WriteJson(const jet::Result& result, std::ostream& out) {
  out << "[";
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    out << (row ? ",\n" : "\n") << "{";
    for (std::size_t i = 0; i < result.columns.size(); ++i)
      out << (i ? "," : "") << JsonString(result.columns[i].name) << ":"
          << JsonValue(result.value(row, i), result.columns[i].type);
    out << "}";
  }
  out << (result.row_count() ? "\n]\n" : "]\n");
}

std::string Bracketed(const std::string& name) { return "[" + name + "]"; }

void WriteInserts(const jet::Result& result, const std::string& table, std::ostream& out) {
  std::string head = "INSERT INTO " + Bracketed(table) + " (";
  for (std::size_t i = 0; i < result.columns.size(); ++i) head += (i ? ", " : "") + Bracketed(result.columns[i].name);
  head += ") VALUES (";
  for (std::size_t row = 0; row < result.row_count(); ++row) {
    out << head;
    for (std::size_t i = 0; i < result.columns.size(); ++i)
      out << (i ? ", " : "") << JetLiteral(result.value(row, i), result.columns[i].type);
    out << ");\n";
  }
}

}  // namespace

bool ParseOutputMode(const std::string& name, OutputMode* mode) {
  static const struct {
    const char* name;
    OutputMode mode;
  } kModes[] = {{"csv", OutputMode::kCsv},
                {"table", OutputMode::kTable},
                {"markdown", OutputMode::kMarkdown},
                {"json", OutputMode::kJson},
                {"insert", OutputMode::kInsert}};
  for (const auto& m : kModes) {
    if (name == m.name) {
      *mode = m.mode;
      return true;
    }
  }
  return false;
}

void WriteResult(const jet::Result& result, const OutputSettings& settings, std::ostream& out) {
  switch (settings.mode) {
    case OutputMode::kCsv: return WriteCsvRows(result, settings.headers, out);
    case OutputMode::kTable: return WriteTable(result, settings.headers, out);
    case OutputMode::kMarkdown: return WriteMarkdown(result, out);
    case OutputMode::kJson: return WriteJson(result, out);
    case OutputMode::kInsert: return WriteInserts(result, settings.insert_table, out);
  }
}

std::string JetLiteral(const jet::Value& value, jet::ColumnType type) {
  if (jet::IsNull(value)) return "NULL";
  if (auto* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
  if (auto* d = std::get_if<jet::DateTime>(&value)) {
    // The #date# form holds whole seconds; a finer time keeps its days.
    const std::string text = jet::FormatValue(value, type);
    jet::DateTime back;
    if (jet::ParseDateTimeText(text, &back) && back.days == d->days) return "#" + text + "#";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d->days);
    return buffer;
  }
  if (std::holds_alternative<jet::Bytes>(value)) return "0x" + jet::FormatValue(value, type);
  const std::string text = jet::FormatValue(value, type);
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<jet::Guid>(value)) {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\'') quoted += '\'';
      quoted += c;
    }
    return quoted + "'";
  }
  return text;  // numbers: FormatValue writes them exactly
}

std::size_t DisplayWidth(const std::string& utf8) {
  std::size_t width = 0;
  for (char32_t c : jet::sql::DecodeUtf8(utf8)) width += IsWide(c) ? 2 : (c < 0x20 ? 0 : 1);
  return width;
}

}  // namespace jetsql
