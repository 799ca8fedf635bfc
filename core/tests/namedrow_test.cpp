/*
 * Checks a lookup by name in a table that ends with a null name.
 */
#include "core/util/namedrow.h"

#include <gtest/gtest.h>

namespace {

struct Row {
  const char* name;
  int value;
};

TEST(FindNamedRow, MatchesWithoutRegardToCaseFirstRowWins) {
  const Row table[] = {{"Create", 0}, {"Append", 3}, {"APPEND", 9}, {nullptr, -1}};
  EXPECT_EQ(FindNamedRow("append", table)->value, 3);
  EXPECT_EQ(FindNamedRow("CREATE", table)->value, 0);
  const Row* end = FindNamedRow("Appen", table);
  // A mere prefix does not match, and callers get the end row, never null.
  EXPECT_EQ(end, &table[3]);  // not found: the terminating row
  EXPECT_EQ(FindNamedRow("", table), &table[3]);
}

}  // namespace
