// The connection string both backends hand on: each path and password reads
// back whole, by the rules of OLE DB connection strings, and an ordinary
// path is written as it always was.
#include "store/connection_string.h"

#include <gtest/gtest.h>

namespace store {
namespace {

TEST(ConnectionStringTest, OrdinaryPathsAreWrittenAsTheyAlwaysWere) {
  EXPECT_EQ(AccessConnectionString("D:\\Tools\\data.mdb", ""),
            "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=D:\\Tools\\data.mdb");
  EXPECT_EQ(AccessConnectionString("D:\\工具 箱\\data.mdb", "pw"),
            "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=D:\\工具 箱\\data.mdb;Jet OLEDB:Database Password=pw;");
}

TEST(ConnectionStringTest, ValuesThatNeedItAreQuoted) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"D:\\a;b\\data.mdb", "\"D:\\a;b\\data.mdb\""},
      {"D:\\it's\\data.mdb", "\"D:\\it's\\data.mdb\""},
      {"D:\\\"q\"\\data.mdb", "'D:\\\"q\"\\data.mdb'"},
      {"D:\\\"q\";'x'\\data.mdb", "\"D:\\\"\"q\"\";'x'\\data.mdb\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedConnectionValue(c.value), c.written) << c.value;
}

TEST(ConnectionStringTest, EveryPathAndPasswordReadsBackWhole) {
  const char* texts[] = {
      "D:\\Tools\\data.mdb", "D:\\笔记;备份\\data.mdb", "/tmp/it's;/data.mdb", "D:\\a=b; Data Source=x;\\data.mdb",
      "D:\\\"q\";'both'\\data.mdb", "'starts with a quote", "\"starts with the other", " blank ", ";", "''", "\"\"",
      "函数;指针 it's \"引号\"",
  };
  for (const char* path : texts) {
    for (const char* password : {"", "pw", "p;w'\"x"}) {
      const Text s = AccessConnectionString(path, password);
      EXPECT_EQ(ConnectionStringValue(s, "Data Source"), std::optional<Text>(path)) << s;
      EXPECT_EQ(ConnectionStringValue(s, "jet oledb:database password"), std::optional<Text>(password)) << s;
      EXPECT_EQ(ConnectionStringValue(s, "Provider"), std::optional<Text>("Microsoft.Jet.OLEDB.4.0")) << s;
    }
  }
}

TEST(ConnectionStringTest, ReadsStringsWrittenByHand) {
  const struct {
    const char* string;
    const char* keyword;
    std::optional<Text> value;
  } cases[] = {
      {"Provider=P; Data Source = D:\\x.mdb ;", "data source", "D:\\x.mdb"},
      {"Data Source='D:\\a;b.mdb'", "Data Source", "D:\\a;b.mdb"},
      {"Data Source=\"it''s\"", "Data Source", "it''s"},
      {"Data Source='it''s'", "Data Source", "it's"},
      {"Data Source=\"say \"\"hi\"\"\" ; x=1", "Data Source", "say \"hi\""},
      {"Data Source=a;Data Source=b", "Data Source", "b"},  // the last one counts
      {"Verification==Security=True", "Verification=Security", "True"},
      {"Provider=P;junk;Data Source=d", "Data Source", "d"},
      {"Provider=P", "Data Source", ""},
      {"Data Source=\"never closed", "Data Source", std::nullopt},
      {"Data Source=\"closed\" then more", "Data Source", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionStringValue(c.string, c.keyword), c.value) << c.string;
}

}  // namespace
}  // namespace store
