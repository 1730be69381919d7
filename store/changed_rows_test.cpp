// What a provider's count of changed rows tells the modify command: only a
// count known to be 0 shows that nothing changed.
#include "store/changed_rows.h"

#include <gtest/gtest.h>

namespace store {
namespace {

struct CountCase {
  const char* name;
  unsigned type;
  std::optional<long> asInteger;  // what the conversion to a 32-bit integer gave
  long expected;
};

TEST(ChangedRowsTest, OnlyACountKnownToBeZeroMeansNothingChanged) {
  const CountCase cases[] = {
      {"one row", kVariantI4, 1, 1},
      {"several rows", kVariantI4, 12, 12},
      {"no row", kVariantI4, 0, 0},
      {"no row, as text", kVariantBstr, 0, 0},
      {"three rows, as text", kVariantBstr, 3, 3},
      {"no row, by reference", kVariantI4 | kVariantByRef, 0, 0},
      {"two rows, by reference", kVariantI4 | kVariantByRef, 2, 2},
      // An empty variant converts to 0: it still tells nothing.
      {"empty", kVariantEmpty, 0, -1},
      {"empty, not converted", kVariantEmpty, std::nullopt, -1},
      {"empty, by reference", kVariantEmpty | kVariantByRef, 0, -1},
      {"null", kVariantNull, std::nullopt, -1},
      {"error code", kVariantError, 0, -1},
      {"false is no count", kVariantBool, 0, -1},
      {"a date is no count", kVariantDate, 0, -1},
      {"no row, as a double", kVariantR8, 0, 0},
      {"one row, as a decimal", kVariantDecimal, 1, 1},
      {"two rows, unsigned", kVariantUint, 2, 2},
      {"text that is no number", kVariantBstr, std::nullopt, -1},
      {"the provider's 'unknown'", kVariantI4, -1, -1},
      {"negative", kVariantI4, -7, -1},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(ChangedRowsFromCount(c.type, c.asInteger), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace store
