#include "jet/sql/rule_evaluator.h"

#include <cctype>
#include <cstdio>
#include <random>

#include "jet/sql/convert.h"
#include "jet/sql/evaluator.h"
#include "jet/sql/parser.h"

namespace jet::sql {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Rules are Jet's own expressions, whose LIKE takes the wildcards * ? and #
// (a digit); the statements' LIKE takes % and _.  Each constant pattern of
// `e` is rewritten into the statements' form.
void PatternsToStatementForm(Expr* e) {
  if (!e) return;
  if (e->kind == ExprKind::kLike && e->right && e->right->kind == ExprKind::kLiteral) {
    if (auto* pattern = std::get_if<std::string>(&e->right->value)) {
      std::string out;
      bool in_list = false;
      for (char c : *pattern) {
        if (in_list) {
          out += c;
          in_list = c != ']';
        } else if (c == '[') {
          out += c;
          in_list = true;
        } else if (c == '*') {
          out += '%';
        } else if (c == '?') {
          out += '_';
        } else if (c == '#') {
          out += "[0-9]";
        } else if (c == '%' || c == '_') {
          out += std::string("[") + c + "]";
        } else {
          out += c;
        }
      }
      *pattern = out;
    }
  }
  PatternsToStatementForm(e->left.get());
  PatternsToStatementForm(e->right.get());
  for (auto& arg : e->args) PatternsToStatementForm(arg.get());
}

// A rule's value as a truth value: Null passes, as in Jet.
Status Truth(const Value& value, bool* passes) {
  if (IsNull(value)) *passes = true;
  else if (auto* b = std::get_if<bool>(&value)) *passes = *b;
  else if (auto* i = std::get_if<std::int64_t>(&value)) *passes = *i != 0;
  else if (auto* d = std::get_if<double>(&value)) *passes = *d != 0;
  else return Status::NotSupported("the rule is not a condition");
  return Status::Ok();
}

// A random (version 4) GUID.
Guid NewGuid() {
  std::random_device random;
  Guid guid;
  for (std::size_t i = 0; i < guid.bytes.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t k = 0; k < 4; ++k) guid.bytes[i + k] = std::uint8_t(word >> (8 * k));
  }
  guid.bytes[7] = std::uint8_t((guid.bytes[7] & 0x0F) | 0x40);  // version 4 (Data3 is stored little-endian)
  guid.bytes[8] = std::uint8_t((guid.bytes[8] & 0x3F) | 0x80);  // variant
  return guid;
}

// A default's value as an INSERT literal of the same value.
Literal AsLiteral(Value value) {
  Literal literal;
  if (auto* i = std::get_if<std::int64_t>(&value)) literal.number_text = std::to_string(*i);
  if (auto* d = std::get_if<double>(&value)) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.17g", *d);
    literal.number_text = digits;
  }
  literal.is_date = std::holds_alternative<DateTime>(value);
  literal.value = std::move(value);
  return literal;
}

class SqlRuleEvaluator : public RuleEvaluator {
 public:
  explicit SqlRuleEvaluator(int jet_version) : jet_version_(jet_version) {}

  Status Passes(const TableDef& table, int column, const std::string& rule, const std::vector<Value>& row,
                bool* passes) override {
    // A column's rule may leave its column out: ">=0 And <=100".
    ExprPtr expr;
    JET_RETURN_IF_ERROR(column >= 0 ? ParseColumnRule(rule, table.columns[column].name, &expr)
                                    : ParseExpression(rule, &expr));
    PatternsToStatementForm(expr.get());
    Expression bound;
    JET_RETURN_IF_ERROR(Expression::Bind(std::move(expr), Scope::Of(table), BindOptions{}, &bound));
    Value value;
    JET_RETURN_IF_ERROR(bound.Evaluate(row, &value));
    return Truth(value, passes);
  }

  Status DefaultOf(const TableDef& table, int column, const std::string& expression, Value* value) override {
    std::string text = Trimmed(expression);
    const std::string word = Upper(text);
    if (word == "YES" || word == "ON") text = "TRUE";
    if (word == "NO" || word == "OFF") text = "FALSE";
    // Access may keep a default as "=expression".
    if (!text.empty() && text[0] == '=') text.erase(0, 1);
    if (Upper(Trimmed(text)) == "GENGUID()") {
      // A Replication ID column's default: a new random GUID for each row.
      if (table.columns[column].type != ColumnType::kGuid) return Status::NotSupported("GenGUID() outside a GUID column");
      *value = NewGuid();
      return Status::Ok();
    }
    ExprPtr expr;
    JET_RETURN_IF_ERROR(ParseExpression(text, &expr));
    Expression bound;
    JET_RETURN_IF_ERROR(Expression::Bind(std::move(expr), Scope{}, BindOptions{}, &bound));
    Value computed;
    JET_RETURN_IF_ERROR(bound.Evaluate(Row{}, &computed));
    if (IsNull(computed)) {
      *value = computed;
      return Status::Ok();
    }
    return ConvertLiteral(AsLiteral(std::move(computed)), table.columns[column], jet_version_, value);
  }

 private:
  int jet_version_;
};

}  // namespace

std::unique_ptr<RuleEvaluator> MakeRuleEvaluator(int jet_version) {
  return std::make_unique<SqlRuleEvaluator>(jet_version);
}

void InstallRuleEvaluator(Database& db) { db.SetRuleEvaluator(MakeRuleEvaluator(db.info().jet_version)); }

}  // namespace jet::sql
