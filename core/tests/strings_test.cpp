/*
 * Pins the string and heap helpers to literal results. The extension and prepend cases write into
 * buffers the test owns, while device paths, duplicates and raw blocks come from the heap and go
 * back through FreeMemory. The exhaustion checks tell the two allocators apart: Allocate ends in a
 * hook that ExpectHook captures, TryAllocate returns null.
 */
#include "core/util/strings.h"

#include <gtest/gtest.h>

#include "core/util/memory.h"
#include "testsupport/testing.h"

namespace {

TEST(ReplaceExtension, Table) {
  struct Case {
    const char* name;
    const char* ext;
    const char* result;
  };
  const Case cases[] = {
      {"CORVAN.CNF", "DMP", "CORVAN.DMP"},
      {"a.b\\c", "DMP", "a.b\\c.DMP"},  // the '.' is in a folder
      {".profile", "DMP", ".profile.DMP"},
      {"x", ".TMP", "x.TMP"},
      {"d:\\dir/name.old.ext", "new", "d:\\dir/name.old.new"},
      {"c:.x", "y", "c:.y"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_STREQ(ReplaceExtension(out, sizeof out, c.name, c.ext), c.result) << c.name;
  }
  char small[8];
  // Eight bytes hold seven characters and the null, so "ABCDEF.LONG" is cut right after the dot.
  EXPECT_STREQ(ReplaceExtension(small, sizeof small, "ABCDEF.X", "LONG"), "ABCDEF.");
}

TEST(Strings, PrependFindStrip) {
  char text[32] = "world";
  EXPECT_STREQ(PrependString(text, "hello "), "hello world");
  EXPECT_STREQ(FindCharOrEnd("a=b", '='), "=b");
  const char* s = "abc";
  // Without a match the result points at the terminator, so subtracting the start still gives a
  // length.
  EXPECT_EQ(FindCharOrEnd(s, '='), s + 3);
  EXPECT_STREQ(FindCharOrEnd(nullptr, '='), "");
  char padded[] = "name   ";
  StripTrailingChar(padded, ' ');
  EXPECT_STREQ(padded, "name");
  EXPECT_EQ(CompareNoCase("BoardName", "BOARDNAME"), 0);
  EXPECT_NE(CompareNoCase("Board", "BoardName"), 0);
}

TEST(Strings, DevicePaths) {
  char* path = MakeDevicePath("Corvan0");
  EXPECT_STREQ(path, "\\\\.\\Corvan0");
  // An existing prefix is not doubled, yet the result is a second block: both pointers are freed
  // below.
  char* again = MakeDevicePath(path);
  EXPECT_STREQ(again, path);
  EXPECT_STREQ(SkipDevicePrefix(path), "Corvan0");
  EXPECT_STREQ(SkipDevicePrefix("COM1"), "COM1");
  EXPECT_EQ(SkipDevicePrefix(nullptr), nullptr);
  FreeMemory(path);
  FreeMemory(again);
}

TEST(Memory, AllocationAndExhaustion) {
  char* copy = DuplicateString("text");
  EXPECT_STREQ(copy, "text");
  FreeMemory(copy);
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
  unsigned char* zeroed = static_cast<unsigned char*>(Allocate(64));
  for (int i = 0; i < 64; i++) EXPECT_EQ(zeroed[i], 0);
  FreeMemory(zeroed);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer by default aborts on a request this large instead of returning null, hence
  // the guard.
  HookCall call = ExpectHook([] { Allocate(SIZE_MAX / 2); });
  EXPECT_EQ(call.kind, HookCall::OUT_OF_MEMORY);
  EXPECT_EQ(TryAllocate(SIZE_MAX / 2), nullptr);  // reported to the caller, not fatal
#endif
  unsigned char* tried = static_cast<unsigned char*>(TryAllocate(64));
  ASSERT_NE(tried, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(tried[i], 0);
  FreeMemory(tried);
}

}  // namespace
