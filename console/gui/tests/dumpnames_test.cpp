// Names and counts of the memory image dump.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/dumpnames.h"

// Checks the dump's text helpers without opening a window: which chosen names are refused, which
// typed block counts are accepted, and how a chosen name becomes a folder and a base name, from
// which DumpFileName builds the name of an image file. The names are handled as strings only, so
// no folder or file has to exist.
TEST(DumpNames, RefusedNames) {
  EXPECT_TRUE(IsInvalidDumpName("C:\\DUMPS\\.m11"));
  EXPECT_TRUE(IsInvalidDumpName(".m86"));
  EXPECT_TRUE(IsInvalidDumpName("C:\\DUMPS\\DUMP?.m11"));
  EXPECT_FALSE(IsInvalidDumpName("C:\\DUMPS.OLD\\DUMP1"));
  EXPECT_FALSE(IsInvalidDumpName("DUMP1.m11"));
  EXPECT_TRUE(IsInvalidDumpName("C:\\DUMPS\\."));
  EXPECT_FALSE(IsInvalidDumpName("C:\\DUMPS\\.OLD.m11"));  // base name ".OLD"
  EXPECT_FALSE(IsInvalidDumpName("..m11"));
}

TEST(DumpNames, BlockCounts) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"4088", true, 4088}, {" 0 ", true, 0},  {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"", false, 0}, {"-1", false, 0},
      {"12a", false, 0},    {"0x10", false, 0}, {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    // The 7 is never compared: only an accepted text has its value checked, so what a refused text
    // leaves here is left open.
    uint32_t value = 7;
    EXPECT_EQ(ParseBlockCount(c.text, &value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(DumpNames, FolderAndBaseNameRememberedForTheNextDump) {
  struct Case {
    const char* chosen;
    const char* folder;
    const char* base;
    const char* m11;
  } cases[] = {
      {"C:\\DUMPS\\DUMP1", "C:\\DUMPS", "DUMP1.", "C:\\DUMPS\\DUMP1.m11"},
      {"C:\\DUMPS\\DUMP1.m86", "C:\\DUMPS", "DUMP1.", "C:\\DUMPS\\DUMP1.m11"},
      {"C:\\A.B\\X.Y.Z", "C:\\A.B", "X.Y.", "C:\\A.B\\X.Y.m11"},
      {"C:\\DUMP1", "C:\\", "DUMP1.", "C:\\DUMP1.m11"},
      {"DUMP1", "", "DUMP1.", "DUMP1.m11"},
      {"C:\\DUMPS\\.OLD.m86", "C:\\DUMPS", ".OLD.", "C:\\DUMPS\\.OLD.m11"},
  };
  for (const Case& c : cases) {
    char folder[DUMP_PATH_SIZE], base[DUMP_PATH_SIZE], name[DUMP_PATH_SIZE];
    SplitDumpName(c.chosen, folder, base);
    EXPECT_STREQ(folder, c.folder) << c.chosen;
    // The base keeps a trailing dot and loses only its last extension: X.Y.Z becomes "X.Y.", and
    // adding m11 gives X.Y.m11.
    EXPECT_STREQ(base, c.base) << c.chosen;
    ASSERT_TRUE(DumpFileName(folder, base, "m11", name, sizeof name));
    EXPECT_STREQ(name, c.m11);
  }
  // Too long for a path: refused, with the whole name for the failure text.
  char name[DUMP_NAME_SIZE];
  // 250 letters, a backslash, "DUMP1234." and "m11" make 250 + 1 + 9 + 3 = 263 characters, beyond
  // MAX_PATH.
  std::string longFolder(250, 'd');
  EXPECT_FALSE(DumpFileName(longFolder.c_str(), "DUMP1234.", "m11", name, sizeof name));
  EXPECT_EQ(std::string(name), longFolder + "\\DUMP1234.m11");
}
