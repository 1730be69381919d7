// Expressions as Jet evaluates them: operators, NULL, functions, Format,
// and errors that say where the expression went wrong.  No file needed.
#include "jet/sql/functions.h"

#include <gtest/gtest.h>

#include "jet/sql/evaluator.h"
#include "jet/sql/parser.h"
#include "jet/sql/value_text.h"

namespace jet::sql {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TableDef ThingsTable() {
  TableDef t;
  t.name = "Things";
  auto add = [&t](const char* name, ColumnType type, std::uint16_t size = 0) {
    Column c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.number = static_cast<std::uint16_t>(t.columns.size());
    t.columns.push_back(c);
  };
  add("ID", ColumnType::kLong, 4);
  add("Name", ColumnType::kText, 40);
  add("Note", ColumnType::kMemo);
  add("Born", ColumnType::kDateTime, 8);
  add("Fee", ColumnType::kCurrency, 8);
  add("Ratio", ColumnType::kDouble, 8);
  return t;
}

const Row kRow = {std::int64_t{7}, std::string("Ann"), std::monostate{}, DateTime{36526} /* 2000-01-01 */,
                  Currency{125000}, 0.25};

// 2026-12-13 14:05:09, the statement's "now" in these tests.
double FixedNow() { return static_cast<double>(DaysFromCivil(2026, 12, 13)) + (14 * 3600 + 5 * 60 + 9) / 86400.0; }

// "Type value", "NULL" or "error: message".
std::string Eval(const std::string& text) {
  ExprPtr expr;
  Status status = ParseExpression(text, &expr);
  if (!status.ok()) return "error: " + status.message();
  const TableDef table = ThingsTable();
  BindOptions options;
  options.now = FixedNow();
  Expression e;
  status = Expression::Bind(std::move(expr), Scope::Of(table), options, &e);
  if (!status.ok()) return "error: " + status.message();
  Value v;
  status = e.Evaluate(kRow, &v);
  if (!status.ok()) return "error: " + status.message();
  static const char* const kNames[] = {"NULL", "Boolean", "Long", "Double", "Currency", "Date", "Text", "Binary",
                                       "Guid", "Decimal"};
  if (IsNull(v)) return "NULL";
  return std::string(kNames[v.index()]) + " " + FormatValue(v);
}

struct Case {
  std::string expression;
  std::string result;
};

void Check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(Eval(c->expression), c->result) << c->expression;
}

TEST(ExpressionTest, ArithmeticFollowsJetsTypes) {
  const Case cases[] = {
      {"1 + 2", "Long 3"},
      {"ID * 2 - 1", "Long 13"},
      {"7 / 2", "Double 3.5"},
      {"7 \\ 2", "Long 3"},
      {"7.6 \\ 2", "Long 4"},  // operands are rounded first
      {"7 mod 3", "Long 1"},
      {"-7 mod 3", "Long -1"},
      {"2 ^ 10", "Double 1024"},
      {"-2 ^ 2", "Double -4"},  // ^ binds tighter than the sign
      {"2 ^ -1", "Double 0.5"},
      {"1 + 2 * 3", "Long 7"},
      {"(1 + 2) * 3", "Long 9"},
      {"10 - 4 - 3", "Long 3"},
      {"2147483647 + 1", "Double 2147483648"},  // Long overflows into Double
      {"-ID", "Long -7"},
      {"- -ID", "Long 7"},
      {"Fee * 2", "Currency 25"},
      {"Fee + 1", "Currency 13.5"},
      {"Fee / 4", "Double 3.125"},
      {"Ratio + 1", "Double 1.25"},
      {"Born + 1", "Date 2000-01-02 00:00:00"},
      {"Born - 0.5", "Date 1999-12-31 12:00:00"},
      {"#2000-03-01# - Born", "Double 60"},
      {"True + 1", "Long 0"},  // Yes is -1
      {"'1' + 2", "Double 3"},
      {"'1' + '2'", "Text 12"},  // two texts: + joins them
      {"1 + Null", "NULL"},
      {"Note * 2", "NULL"},
      {"-Note", "NULL"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, ConcatenationTreatsNullAsEmpty) {
  const Case cases[] = {
      {"Name & '!'", "Text Ann!"},
      {"Note & 'x'", "Text x"},
      {"Note & Note", "NULL"},
      {"'a' & 1 & True", "Text a1True"},
      {"ID & ''", "Text 7"},
      {"0.1 + 0.2 & ''", "Text 0.3"},  // 15 significant digits, as Jet shows a Double
      {"Born & ''", "Text 1/1/2000"},
      {"(Born + 0.75) & ''", "Text 1/1/2000 6:00:00 PM"},
      {"1 + 2 & 3", "Text 33"},  // & binds looser than +
      {U8(u8"'知识' & '点'"), U8(u8"Text 知识点")},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, InBetweenAndIsNull) {
  const Case cases[] = {
      {"ID in (1, 7, 9)", "Boolean TRUE"},
      {"ID in (1, 2)", "Boolean FALSE"},
      {"ID not in (1, 2)", "Boolean TRUE"},
      {"ID in (1, Null)", "NULL"},  // not found, and one item unknown
      {"ID in (7, Null)", "Boolean TRUE"},
      {"Note in ('a')", "NULL"},
      {"Name in ('ANN', 'bob')", "Boolean TRUE"},  // case is ignored
      {"Born in ('2000-01-01')", "Boolean TRUE"},  // a text beside a date column is a date
      {"ID between 1 and 10", "Boolean TRUE"},
      {"ID between 10 and 1", "Boolean TRUE"},  // Jet takes the bounds in either order
      {"ID between 8 and 10", "Boolean FALSE"},
      {"ID not between 8 and 10", "Boolean TRUE"},
      {"ID between 1 and Null", "NULL"},
      {"Name between 'a' and 'b'", "Boolean TRUE"},
      {"Born between #1999-12-31# and '2000-01-02'", "Boolean TRUE"},
      {"ID between 1 and 10 and Name = 'ann'", "Boolean TRUE"},  // the AND of BETWEEN is its own
      {"Note is null", "Boolean TRUE"},
      {"Note & 'x' is not null", "Boolean TRUE"},
      {"not (ID in (1, Null))", "NULL"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, TextFunctions) {
  const Case cases[] = {
      {"Len(Name)", "Long 3"},
      {"Len(Note)", "NULL"},
      {"Len(12345)", "Long 5"},
      {U8(u8"Len('知识点')"), "Long 3"},
      {"Left(Name, 2)", "Text An"},
      {"Left('abc', 0)", "Text "},
      {"Right('abc', 5)", "Text abc"},
      {"Left(Note, 2)", "NULL"},
      {"Mid('abcdef', 2, 3)", "Text bcd"},
      {"Mid('abcdef', 3)", "Text cdef"},
      {"Mid('abc', 5)", "Text "},
      {U8(u8"Mid('函数的定义', 2, 2)"), U8(u8"Text 数的")},
      {"UCase(Name)", "Text ANN"},
      {U8(u8"UCase('àbc é')"), U8(u8"Text ÀBC É")},
      {U8(u8"LCase('ÀB')"), U8(u8"Text àb")},
      {"UCase(Note)", "NULL"},
      {"Trim('  a b  ') & '|'", "Text a b|"},
      {"LTrim('  a ') & '|'", "Text a |"},
      {"RTrim('  a ') & '|'", "Text   a|"},
      {"InStr('Hello', 'L')", "Long 3"},  // text compare ignores case
      {"InStr(4, 'Hello', 'l')", "Long 4"},
      {"InStr(1, 'Hello', 'L', 0)", "Long 0"},  // binary compare
      {"InStr('abc', '')", "Long 1"},
      {"InStr(Note, 'a')", "NULL"},
      // as the sort order compares: width ignored, accents kept
      {U8(u8"InStr('学 Ｃ＋＋ 模板', 'c++')"), "Long 3"},
      {U8(u8"InStr('２０２４年计划', '2024')"), "Long 1"},
      {U8(u8"InStr('café', 'fe')"), "Long 0"},
      {U8(u8"InStr(1, 'ＡＢ', 'ab', 0)"), "Long 0"},
      {"Space(3) & '|'", "Text    |"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, ConversionsAndChoices) {
  const Case cases[] = {
      {"IIf(ID > 5, 'big', 'small')", "Text big"},
      {"IIf(Note is null, 0, 1 / 0)", "Long 0"},  // the other branch is not evaluated
      {"IIf(Null, 1, 2)", "Long 2"},
      {"Nz(Note, 'none')", "Text none"},
      {"Nz(ID, 0)", "Long 7"},
      {"Nz(Note) & '|'", "Text |"},
      {"IsNull(Note)", "Boolean TRUE"},
      {"CStr(ID)", "Text 7"},
      {"CStr(1.5)", "Text 1.5"},
      {"CLng('42')", "Long 42"},
      {"CLng(2.5)", "Long 2"},  // half to even
      {"CLng(3.5)", "Long 4"},
      {"CInt(-2.5)", "Long -2"},
      {"CDbl('1.5')", "Double 1.5"},
      {"CCur(1.23456)", "Currency 1.2346"},
      {"CDate('2020-02-29')", "Date 2020-02-29 00:00:00"},
      {"Val(' 12 3abc')", "Double 123"},
      {"Val('abc')", "Double 0"},
      {"Val('-1.5e2x')", "Double -150"},
      {"Abs(-3)", "Long 3"},
      {"Int(-2.5)", "Double -3"},
      {"Fix(-2.5)", "Double -2"},
      {"Round(2.5)", "Double 2"},
      {"Round(1.2345, 2)", "Double 1.23"},
      {"Sgn(-4)", "Long -1"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, DatesAndTheClock) {
  const Case cases[] = {
      {"Now()", "Date 2026-12-13 14:05:09"},
      {"=Date()", "Date 2026-12-13 00:00:00"},  // a default value as Access keeps it
      {"Date()", "Date 2026-12-13 00:00:00"},
      {"Time()", "Date 1899-12-30 14:05:09"},
      {"Year(Born)", "Long 2000"},
      {"Month(#2026-12-13#)", "Long 12"},
      {"Day('2026-12-13')", "Long 13"},
      {"Hour(Now())", "Long 14"},
      {"Minute(Now())", "Long 5"},
      {"Second(Now())", "Long 9"},
      {"Year(Note)", "NULL"},
      {"Weekday(#2026-12-13#)", "Long 1"},  // a Sunday
      {"Weekday(#2026-12-13#, 2)", "Long 7"},
      {"DateAdd('m', 1, #2000-01-31#)", "Date 2000-02-29 00:00:00"},
      {"DateAdd('yyyy', 1, #2000-02-29#)", "Date 2001-02-28 00:00:00"},
      {"DateAdd('d', -1, #2000-03-01#)", "Date 2000-02-29 00:00:00"},
      {"DateAdd('h', 36, #2000-01-01#)", "Date 2000-01-02 12:00:00"},
      {"DateAdd('q', 1, Note)", "NULL"},
      {"DateDiff('d', #2000-01-01#, #2000-03-01#)", "Long 60"},
      {"DateDiff('m', #2000-01-31#, #2000-02-01#)", "Long 1"},  // boundaries crossed
      {"DateDiff('yyyy', #2000-12-31#, #2001-01-01#)", "Long 1"},
      {"DateDiff('h', #2000-01-01 23:59:00#, #2000-01-02 00:01:00#)", "Long 1"},
      {"DateDiff('ww', #2026-12-12#, #2026-12-13#)", "Long 1"},  // Saturday to Sunday
      {"DateDiff('d', #2000-03-01#, #2000-01-01#)", "Long -60"},
      {"DateSerial(2000, 14, 1)", "Date 2001-02-01 00:00:00"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, FormatOfNumbersAndDates) {
  const Case cases[] = {
      {"Format(1234.5, '#,##0.00')", "Text 1,234.50"},
      {"Format(3, '000')", "Text 003"},
      {"Format(0.5, 'Percent')", "Text 50.00%"},
      {"Format(-1234.5, 'Currency')", "Text ($1,234.50)"},
      {"Format(1234.5, 'Standard')", "Text 1,234.50"},
      {"Format(1234.5, 'Fixed')", "Text 1234.50"},
      {"Format(0.125, '0.00')", "Text 0.13"},
      {"Format(-5, '0;(0)')", "Text (5)"},
      {"Format(0, '0;(0);\"zero\"')", "Text zero"},
      {"Format(1.5)", "Text 1.5"},
      {"Format(ID, '#.##')", "Text 7."},
      {"Format(True, 'Yes/No')", "Text Yes"},
      {"Format(#2026-12-13 14:05:09#, 'yyyy-mm-dd hh:nn:ss')", "Text 2026-12-13 14:05:09"},
      {"Format(#2026-12-13 14:05:09#, 'h:nn AM/PM')", "Text 2:05 PM"},
      {"Format(#2026-12-13#, 'Long Date')", "Text Sunday, December 13, 2026"},
      {"Format(#2026-12-13#, 'Medium Date')", "Text 13-Dec-26"},
      {"Format(#2026-12-13#, 'Short Date')", "Text 12/13/2026"},
      {"Format(#2026-12-13#, 'mmm d, yyyy (ddd)')", "Text Dec 13, 2026 (Sun)"},
      {"Format(#2026-12-13 08:00:00#, 'General Date')", "Text 12/13/2026 8:00:00 AM"},
      {"Format(Note, '0')", "NULL"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(ExpressionTest, ErrorsSayWhatAndWhere) {
  const struct {
    const char* expression;
    const char* message_part;
  } cases[] = {
      {"1 / 0", "division by zero at position 3"},
      {"ID \\ 0", "division by zero at position 4"},
      {"Name + 1", "a text that is no number in arithmetic at position 1"},
      {"Left(Name, -1)", "invalid procedure call or argument in function 'Left' at position 1"},
      {"ID + CLng(Note)", "invalid use of Null in function 'CLng' at position 6"},
      {"CLng(3000000000)", "overflow in function 'CLng'"},
      {"Foo(1)", "undefined function 'Foo' in expression at position 1"},
      {"1 + Left('a')", "wrong number of arguments used with function 'Left' at position 5"},
      {"ID + Nope", "no column 'Nope' in table 'Things' at position 6"},
      {"x.ID", "no table or alias 'x'"},
      {"Count(*)", "cannot have aggregate function Count here at position 1"},
      {"ID + ", "syntax error at position 6"},
      {"ID in (1, 2", "syntax error at position 12"},
      {"ID between 1", "expected AND"},
      {"Name in (1, 2)", "data type mismatch"},
      {"DateAdd('x', 1, Born)", "invalid procedure call or argument in function 'DateAdd'"},
      {"Format(1, '0.0E+0')", "not supported"},
  };
  for (const auto& c : cases) {
    const std::string result = Eval(c.expression);
    EXPECT_NE(result.find(c.message_part), std::string::npos) << c.expression << ": " << result;
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.expression << ": " << result;
  }
}

// A column's validation rule: predicates that start with their operator
// take the column as their left operand.
TEST(ExpressionTest, ColumnRulesAsAccessKeepsThem) {
  const struct {
    const char* rule;
    const char* column;
    const char* result;
  } cases[] = {
      {">0 And <100", "ID", "Boolean TRUE"},
      {">=8 Or <0", "ID", "Boolean FALSE"},
      {"Between 1 And 5", "ID", "Boolean FALSE"},
      {"Not Between 1 And 5", "ID", "Boolean TRUE"},
      {"In (1, 7)", "ID", "Boolean TRUE"},
      {"Is Not Null", "Note", "Boolean FALSE"},
      {"Like \"a%\"", "Name", "Boolean TRUE"},
      {"Not Like \"b%\"", "Name", "Boolean TRUE"},
      {"<> \"bob\"", "Name", "Boolean TRUE"},
      {">= #1999-01-01#", "Born", "Boolean TRUE"},
      {"[ID] > 5 And <10", "ID", "Boolean TRUE"},
      {"Len([Name]) = 3", "Name", "Boolean TRUE"},
      {"> 0 And", "ID", "error: syntax error at position 8"},
  };
  const TableDef table = ThingsTable();
  for (const auto& c : cases) {
    ExprPtr expr;
    std::string result;
    Status status = ParseColumnRule(c.rule, c.column, &expr);
    Expression e;
    if (status.ok()) status = Expression::Bind(std::move(expr), Scope::Of(table), BindOptions{}, &e);
    Value v;
    if (status.ok()) status = e.Evaluate(kRow, &v);
    if (!status.ok()) result = "error: " + status.message();
    else if (IsNull(v)) result = "NULL";
    else result = std::string(std::holds_alternative<bool>(v) ? "Boolean " : "? ") + FormatValue(v);
    EXPECT_EQ(result.substr(0, std::string(c.result).size()), c.result) << c.rule << ": " << result;
  }
}

TEST(ExpressionTest, RulesMayUseAccessWildcards) {
  const struct {
    const char* rule;
    bool access;
    const char* result;
  } cases[] = {
      {"Like \"A*\"", true, "true"},     {"Like \"A??\"", true, "true"},   {"Like \"A?\"", true, "false"},
      {"Like \"A%\"", true, "false"},    {"Like \"A%\"", false, "true"},   {"Like \"A*\"", false, "false"},
      {"Like \"[a-b]*\"", true, "true"}, {"Like \"*#*\"", true, "false"},  {"Not Like \"*[*]*\"", true, "true"},
  };
  const TableDef table = ThingsTable();
  for (const auto& c : cases) {
    ExprPtr expr;
    ASSERT_TRUE(ParseColumnRule(c.rule, "Name", &expr).ok()) << c.rule;
    BindOptions options;
    options.access_wildcards = c.access;
    Expression e;
    ASSERT_TRUE(Expression::Bind(std::move(expr), Scope::Of(table), options, &e).ok()) << c.rule;
    Value v;
    ASSERT_TRUE(e.Evaluate(kRow, &v).ok()) << c.rule;
    EXPECT_EQ(std::get<bool>(v) ? "true" : "false", std::string(c.result)) << c.rule << " access=" << c.access;
  }
  EXPECT_EQ(AccessPatternToAnsi("a*b?c#d%e_f[*?]"), "a%b_c[0-9]d[%]e[_]f[*?]");
}

TEST(ExpressionTest, TypesKnownBeforeAnyRow) {
  const struct {
    const char* expression;
    ColumnType type;
  } cases[] = {
      {"ID + 1", ColumnType::kLong},     {"ID / 2", ColumnType::kDouble},    {"Fee * 2", ColumnType::kCurrency},
      {"Born + 1", ColumnType::kDateTime}, {"Name & ID", ColumnType::kText}, {"Note & ''", ColumnType::kMemo},
      {"Len(Name)", ColumnType::kLong},  {"ID > 1", ColumnType::kBoolean},   {"Now()", ColumnType::kDateTime},
      {"CDbl(ID)", ColumnType::kDouble},
  };
  const TableDef table = ThingsTable();
  for (const auto& c : cases) {
    ExprPtr expr;
    ASSERT_TRUE(ParseExpression(c.expression, &expr).ok()) << c.expression;
    Expression e;
    ASSERT_TRUE(Expression::Bind(std::move(expr), Scope::Of(table), BindOptions{}, &e).ok()) << c.expression;
    EXPECT_EQ(e.type(), c.type) << c.expression;
  }
}

}  // namespace
}  // namespace jet::sql
