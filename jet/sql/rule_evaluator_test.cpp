// Validation rules and defaults as Access writes them, worked out by the
// SQL layer: the column a rule leaves out, Jet's LIKE wildcards, texts in
// double quotes, a Null rule passing, defaults evaluated and converted.
#include "jet/sql/rule_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jet::sql {
namespace {

TableDef Table() {
  TableDef t;
  t.name = "T";
  Column n;
  n.name = "N";
  n.type = ColumnType::kLong;
  n.size = 4;
  Column text = n;
  text.name = "S";
  text.type = ColumnType::kText;
  text.size = 40;
  Column date = n;
  date.name = "D";
  date.type = ColumnType::kDateTime;
  date.size = 8;
  Column flag = n;
  flag.name = "B";
  flag.type = ColumnType::kBoolean;
  t.columns = {n, text, date, flag};
  return t;
}

struct RuleCase {
  int column;  // -1: the table's rule
  const char* rule;
  Row row;
  bool passes;
};

TEST(RuleEvaluatorTest, RulesAsAccessWritesThem) {
  const TableDef t = Table();
  auto evaluator = MakeRuleEvaluator(4);
  const Value null;
  const RuleCase cases[] = {
      {0, ">0", {std::int64_t{5}, null, null, false}, true},
      {0, ">0", {std::int64_t{0}, null, null, false}, false},
      {0, ">0", {null, null, null, false}, true},  // Null passes
      {0, ">=0 And <=100", {std::int64_t{100}, null, null, false}, true},
      {0, ">=0 And <=100", {std::int64_t{101}, null, null, false}, false},
      {0, "Between 1 And 5", {std::int64_t{6}, null, null, false}, false},
      {0, "Not Between 1 And 5", {std::int64_t{6}, null, null, false}, true},
      {0, "In (1,2,3) Or >100", {std::int64_t{2}, null, null, false}, true},
      {0, "In (1,2,3) Or >100", {std::int64_t{50}, null, null, false}, false},
      {0, "Not In (1,2)", {std::int64_t{1}, null, null, false}, false},
      {0, "Is Null Or >5", {null, null, null, false}, true},
      {0, "Is Not Null", {null, null, null, false}, false},
      {1, "Like 'a*' Or Like 'b?'", {null, std::string("abc"), null, false}, true},
      {1, "Like 'a*' Or Like 'b?'", {null, std::string("bxx"), null, false}, false},
      {1, "Like \"#*\"", {null, std::string("7x"), null, false}, true},   // # a digit, text in double quotes
      {1, "Like \"#*\"", {null, std::string("x7"), null, false}, false},
      {1, "Like 'a%'", {null, std::string("abc"), null, false}, false},   // % is itself in Jet's LIKE
      {1, "<>\"坏\"", {null, std::string("坏"), null, false}, false},
      {1, "Len([S])>=2 And Left([S],1)<>'z'", {null, std::string("zz"), null, false}, false},
      {1, "Len([S])>=2 And Left([S],1)<>'z'", {null, std::string("ab"), null, false}, true},
      {-1, "[N]<Len([S])", {std::int64_t{1}, std::string("ab"), null, false}, true},
      {-1, "[N]<Len([S])", {std::int64_t{3}, std::string("ab"), null, false}, false},
      {-1, "[N]<Len([S])", {std::int64_t{3}, null, null, false}, true},  // Null
      {-1, "[B] Or [N]>0", {std::int64_t{0}, null, null, true}, true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.rule);
    bool passes = !c.passes;
    Status s = evaluator->Passes(t, c.column, c.rule, c.row, &passes);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(passes, c.passes);
  }
  bool passes = false;
  for (const char* bad : {"NoSuchFunction([N])>0", ">", "[Nowhere]>1", "'a'>"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(evaluator->Passes(t, 0, bad, {std::int64_t{1}, null, null, false}, &passes).ok());
  }
}

TEST(RuleEvaluatorTest, DefaultsAreEvaluatedAndConvertedToTheirColumn) {
  const TableDef t = Table();
  auto evaluator = MakeRuleEvaluator(4);
  Value v;
  ASSERT_TRUE(evaluator->DefaultOf(t, 0, "0", &v).ok());
  EXPECT_EQ(v, Value(std::int64_t{0}));
  ASSERT_TRUE(evaluator->DefaultOf(t, 0, "=2*3+1", &v).ok());
  EXPECT_EQ(v, Value(std::int64_t{7}));
  ASSERT_TRUE(evaluator->DefaultOf(t, 1, "\"a \"\"b\"\"\"", &v).ok());
  EXPECT_EQ(v, Value(std::string("a \"b\"")));
  ASSERT_TRUE(evaluator->DefaultOf(t, 1, "'x' & 'y'", &v).ok());
  EXPECT_EQ(v, Value(std::string("xy")));
  ASSERT_TRUE(evaluator->DefaultOf(t, 1, "12", &v).ok());  // a number into a text column
  EXPECT_EQ(v, Value(std::string("12")));
  ASSERT_TRUE(evaluator->DefaultOf(t, 3, "Yes", &v).ok());
  EXPECT_EQ(v, Value(true));
  ASSERT_TRUE(evaluator->DefaultOf(t, 3, "No", &v).ok());
  EXPECT_EQ(v, Value(false));
  ASSERT_TRUE(evaluator->DefaultOf(t, 2, "#1/2/2020#", &v).ok());
  EXPECT_EQ(std::get<DateTime>(v).days, 43832);
  ASSERT_TRUE(evaluator->DefaultOf(t, 2, "Date()", &v).ok());
  const double today = std::get<DateTime>(v).days;
  EXPECT_EQ(today, std::floor(today));
  ASSERT_TRUE(evaluator->DefaultOf(t, 2, "Date()+1", &v).ok());
  EXPECT_EQ(std::get<DateTime>(v).days, today + 1);
  ASSERT_TRUE(evaluator->DefaultOf(t, 2, "Now()", &v).ok());
  EXPECT_GE(std::get<DateTime>(v).days, today);
  EXPECT_LT(std::get<DateTime>(v).days, today + 1);
  ASSERT_TRUE(evaluator->DefaultOf(t, 2, "Time()", &v).ok());
  EXPECT_LT(std::get<DateTime>(v).days, 1);
  // A default the column cannot take, or an expression that is not one.
  EXPECT_FALSE(evaluator->DefaultOf(t, 0, "\"abc\"", &v).ok());
  EXPECT_FALSE(evaluator->DefaultOf(t, 0, "NoSuchFunction()", &v).ok());
  EXPECT_FALSE(evaluator->DefaultOf(t, 0, "GenGUID()", &v).ok());  // only for a GUID column
}

}  // namespace
}  // namespace jet::sql
