#include "core/util/datedname.h"

#include <gtest/gtest.h>

#include <string>

#include "core/util/memory.h"

namespace {

struct tm StartTime() {
  struct tm t = {};
  t.tm_year = 126;  // 2026
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_wday = 6;
  t.tm_yday = 65;
  return t;
}

// The expanded name, or "error: " and the message.
std::string Expand(const std::string& name) {
  char error[512] = "";
  char* result = ExpandDatedName(name.c_str(), StartTime(), error, sizeof error);
  if (!result) return std::string("error: ") + error;
  std::string text = result;
  FreeMemory(result);
  return text;
}

TEST(ExpandDatedName, Fields) {
  EXPECT_EQ(Expand("cap*H*M.txt"), "cap1405.txt");
  EXPECT_EQ(Expand("log*Y-*m-*d.*S"), "log2026-03-07.09");
  EXPECT_EQ(Expand("a**b*y"), "a%b26");  // "**" is "%%"
  // Without '*' nothing is a field, not even '%'.
  EXPECT_EQ(Expand("plain%d.txt"), "plain%d.txt");
  // With one, a '%' of the name is a field as well.
  EXPECT_EQ(Expand("x%d*H"), "x0714");
}

TEST(ExpandDatedName, Errors) {
  EXPECT_EQ(Expand("cap*Q.txt"), "error: Invalid date field *Q in cap*Q.txt");
  EXPECT_EQ(Expand("cap*"), "error: Invalid date field * in cap*");
  EXPECT_EQ(Expand("*H%E"), "error: Invalid date field %E in *H%E");
  // Each *A gives "Saturday", six characters more than the field: 42 stay
  // within 255 more, 43 do not.
  std::string longName;
  for (int i = 0; i < 43; i++) longName += "*A";
  EXPECT_EQ(Expand(longName), "error: The date fields of " + longName + " give a name longer than 341 characters");
  longName.resize(42 * 2);
  EXPECT_EQ(Expand(longName).size(), 42u * 8);
}

}  // namespace
