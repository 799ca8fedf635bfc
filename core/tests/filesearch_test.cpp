/*
 * Runs the file search against a fake host whose program path, environment and set of files each
 * test fills in, and once on Windows against real folders. The search functions take no host
 * argument, yet changes to the fake's fields show in the next call. The cases fix the order of the
 * places searched, the spelling of the result and what happens to paths that are too long.
 */
#include "core/util/filesearch.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/util/memory.h"
#include "testsupport/testing.h"

namespace {

// The search order over a fake file system: program folder, the name
// itself, CORVAN, PATH, then the variable named after the extension.
TEST(FindFile, SearchOrder) {
  FakeHost host;
  host.programPath = "C:\\BIN\\CORVAN.EXE";
  // The lists mix entries with and without a closing '\' or ':', since a separator may be added
  // only where none is there.
  host.env["CORVAN"] = "D:\\CORVAN;E:\\LONG\\";
  host.env["PATH"] = "C:\\WINDOWS;F:";
  host.env["CNF"] = "G:\\CNFS";
  struct Case {
    std::set<std::string> files;
    const char* name;
    const char* result;
  };
  const Case cases[] = {
      {{"C:\\BIN\\A.CNF", "A.CNF"}, "A.CNF", "C:\\BIN\\A.CNF"},  // program folder before current
      {{"a.cnf"}, "a.cnf", "a.cnf"},                            // the name itself, unchanged
      {{"D:\\CORVAN\\b.cnf"}, "b.cnf", "D:\\CORVAN\\B.CNF"},    // CORVAN, upper-cased
      {{"E:\\LONG\\b.cnf"}, "b.cnf", "E:\\LONG\\B.CNF"},        // entry ending in '\'
      {{"C:\\WINDOWS\\c.bin"}, "c.bin", "C:\\WINDOWS\\C.BIN"},  // PATH
      {{"F:c.bin"}, "c.bin", "F:C.BIN"},                        // entry ending in ':'
      {{"G:\\CNFS\\d.cnf"}, "d.cnf", "G:\\CNFS\\D.CNF"},        // variable named after .cnf
      {{"G:\\CNFS\\d.cnf", "D:\\CORVAN\\d.cnf"}, "d.cnf", "D:\\CORVAN\\D.CNF"},
      {{"G:\\CNFS\\e"}, "e", "e"},                              // no extension: no variable
      {{}, "missing.cnf", "missing.cnf"},
      {{"D:\\CORVAN\\sub\\x.cnf"}, "sub\\x.cnf", "sub\\x.cnf"}, // a folder is not searched
      {{"C:\\BIN\\sub\\y.cnf", "sub\\y.cnf"}, "sub\\y.cnf", "sub\\y.cnf"},
  };
  for (const Case& c : cases) {
    // Only the files change from case to case; the variables stay, so a case with two files shows
    // which place comes first.
    host.files = c.files;
    char out[FILE_PATH_SIZE];
    EXPECT_STREQ(FindFile(c.name, out), c.result) << c.name;
  }
}

TEST(FindFile, LongEntriesAreSkipped) {
  FakeHost host;
  // With "\f.dat" this entry makes 265 characters, too long for a path. It is passed over and the
  // search goes on to the next entry.
  std::string longEntry(259, 'X');
  host.env["CORVAN"] = longEntry + ";H:\\OK";
  host.files = {"H:\\OK\\f.dat"};
  char out[FILE_PATH_SIZE];
  EXPECT_STREQ(FindFile("f.dat", out), "H:\\OK\\F.DAT");
  // 250 + 6 characters still fit, so now the first entry wins although H:\OK has the file too.
  host.env["CORVAN"] = std::string(250, 'Y') + ";H:\\OK";
  host.files = {std::string(250, 'Y') + "\\f.dat", "H:\\OK\\f.dat"};
  EXPECT_STREQ(FindFile("f.dat", out), (std::string(250, 'Y') + "\\F.DAT").c_str());
  // The file exists, but its path of 6 + 255 characters is too long, so the result is the bare
  // name, as for a file not found.
  host.files = {"H:\\OK\\" + std::string(255, 'n')};
  EXPECT_STREQ(FindFile(std::string(255, 'n').c_str(), out), std::string(255, 'n').c_str());
}

TEST(FindFile, AllocAndStaticAndDefaultName) {
  FakeHost host;
  host.programPath = "C:\\BIN\\CORVANSIM.EXE";
  host.files = {"C:\\BIN\\z.cnf"};
  // The caller frees this result with FreeMemory, but not the one from FindFileStatic. A hit in
  // the program folder keeps the case of the name.
  char* found = FindFileAlloc("z.cnf");
  EXPECT_STREQ(found, "C:\\BIN\\z.cnf");
  FreeMemory(found);
  EXPECT_STREQ(FindFileStatic("z.cnf"), "C:\\BIN\\z.cnf");
  char* name = DefaultFileName("CNF");
  EXPECT_STREQ(name, "CORVANSIM.CNF");
  FreeMemory(name);
}

TEST(SearchDirList, EmptyWhenMissing) {
  FakeHost host;
  // The junk shows that a failed search clears the buffer.
  char out[FILE_PATH_SIZE] = "junk";
  SearchDirList("x.y", "NOSUCHVARIABLE", out);
  EXPECT_STREQ(out, "");
  host.env["EMPTY"] = "";
  SearchDirList("x.y", "EMPTY", out);
  EXPECT_STREQ(out, "");
}

#if defined(_WIN32)
// The real file system under Wine: folders, variables and an open stream.
TEST(FindFileReal, TemporaryFolders) {
  TempDir a, b;
  b.Write("only-in-b.cnf", "x");
  // The first folder lacks the file, so the search has to reach the second entry.
  std::string variable = a.path() + ";" + b.path();
  _putenv_s("CORVAN", variable.c_str());
  char out[FILE_PATH_SIZE];
  std::string expected = b.File("only-in-b.cnf");
  for (char& c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_STREQ(FindFile("only-in-b.cnf", out), expected.c_str());
  // An empty value removes the variable, so the next search depends on CNF alone and later tests
  // find neither.
  _putenv_s("CORVAN", "");

  _putenv_s("CNF", b.path().c_str());
  char path[FILE_PATH_SIZE];
  FILE* f = OpenFileAlongPath("only-in-b.cnf", "r", path);
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Unlike the result of FindFile above, this path is not upper-cased. A failed open returns null
  // and empties it.
  EXPECT_STREQ(path, b.File("only-in-b.cnf").c_str());
  EXPECT_EQ(OpenFileAlongPath("absent.cnf", "r", path), nullptr);
  EXPECT_STREQ(path, "");
  _putenv_s("CNF", "");
}
#endif

}  // namespace
