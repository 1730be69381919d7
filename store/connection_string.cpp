#include "store/connection_string.h"

namespace store {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameKeyword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads one keyword up to its "=" (which `at` is left after); "==" is a
// literal "=".  std::nullopt when the pair has no "=" before ";" or the end.
std::optional<Text> ReadKeyword(std::string_view s, size_t& at) {
  Text keyword;
  while (at < s.size() && s[at] != ';') {
    if (s[at] == '=') {
      if (at + 1 < s.size() && s[at + 1] == '=') {
        keyword += '=';
        at += 2;
        continue;
      }
      ++at;
      return Text(Trimmed(keyword));
    }
    keyword += s[at++];
  }
  return std::nullopt;
}

// Reads one value from `at` up to its ";" or the end (`at` is left on the
// ";"); false when a quote is not closed or text follows the closing one.
bool ReadValue(std::string_view s, size_t& at, Text& value) {
  while (at < s.size() && IsBlank(s[at])) ++at;
  value.clear();
  if (at < s.size() && (s[at] == '"' || s[at] == '\'')) {
    const char quote = s[at++];
    for (;;) {
      if (at >= s.size()) return false;
      if (s[at] == quote) {
        if (at + 1 < s.size() && s[at + 1] == quote) {
          value += quote;
          at += 2;
          continue;
        }
        ++at;
        break;
      }
      value += s[at++];
    }
    while (at < s.size() && IsBlank(s[at])) ++at;
    return at == s.size() || s[at] == ';';
  }
  const size_t end = s.find(';', at);
  value = Text(Trimmed(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
  at = end == std::string_view::npos ? s.size() : end;
  return true;
}

}  // namespace

Text QuotedConnectionValue(std::string_view value) {
  const bool semicolon = value.find(';') != std::string_view::npos;
  const bool single = value.find('\'') != std::string_view::npos;
  const bool dbl = value.find('"') != std::string_view::npos;
  const bool blankEdge = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  if (!semicolon && !single && !dbl && !blankEdge) return Text(value);
  if (dbl && !single) return "'" + Text(value) + "'";
  Text quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';  // doubled: the value holds both quotes
    quoted += c;
  }
  return quoted + "\"";
}

Text AccessConnectionString(std::string_view path, std::string_view password) {
  Text s = "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + QuotedConnectionValue(path);
  if (!password.empty()) s += ";Jet OLEDB:Database Password=" + QuotedConnectionValue(password) + ";";
  return s;
}

std::optional<Text> ConnectionStringValue(std::string_view connectionString, std::string_view keyword) {
  Text found;
  size_t at = 0;
  while (at < connectionString.size()) {
    if (connectionString[at] == ';' || IsBlank(connectionString[at])) {
      ++at;
      continue;
    }
    const std::optional<Text> name = ReadKeyword(connectionString, at);
    if (!name) continue;  // a pair without "=": nothing to read
    Text value;
    if (!ReadValue(connectionString, at, value)) return std::nullopt;
    if (SameKeyword(*name, keyword)) found = value;
  }
  return found;
}

}  // namespace store
