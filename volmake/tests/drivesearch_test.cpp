// Where CONTAINR.CNF is found: the program's folder, the current folder,
// its parent, CORVAN and PATH, in temporary folders; empty files are passed
// over, and the last folder of the list is searched too.
#include "volmake/drivesearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/testing.h"

namespace {

#if defined(_WIN32)
constexpr char SEP[] = "\\";
#else
constexpr char SEP[] = "/";
#endif

TEST(DriveTypeSearch, ListOrder) {
  FakeHost host;
  host.programPath = "C:\\TOOLS\\VOLMAKE.EXE";
  host.env["CORVAN"] = "D:\\CVN";
  host.env["PATH"] = "E:\\BIN;F:\\";
  char list[1024];
  DriveTypeSearchList("G:\\WORK\\", list, sizeof list);
  EXPECT_STREQ(list, "C:\\TOOLS\\;G:\\WORK\\;..;D:\\CVN;E:\\BIN;F:\\");
  host.env.clear();
  DriveTypeSearchList("G:\\WORK\\", list, sizeof list);
  EXPECT_STREQ(list, "C:\\TOOLS\\;G:\\WORK\\;..;;");
}

TEST(DriveTypeSearch, FindsTheFirstNonEmptyFile) {
  TempDir dir;
  FakeHost host;
  auto folder = [&](const char* name) { return dir.File(name) + SEP; };
  for (const char* name : {"prog", "current", "corvan", "path1", "path2"}) {
    std::filesystem::create_directory(dir.File(name));
  }
  host.programPath = folder("prog") + "volmake.exe";
  host.env["CORVAN"] = folder("corvan");
  host.env["PATH"] = folder("path1") + ";" + folder("path2");
  const std::string current = folder("current");
  struct Case {
    std::vector<std::pair<const char*, const char*>> files;  // folder, contents
    const char* found;                                        // folder, or null
  } cases[] = {
      {{{"prog", "x"}, {"current", "x"}}, "prog"},
      {{{"prog", ""}, {"current", "x"}}, "current"},  // an empty file is passed over
      {{{"corvan", "x"}, {"path1", "x"}}, "corvan"},
      {{{"path1", "x"}}, "path1"},
      {{{"path2", "x"}}, "path2"},  // the last folder of PATH too
      {{{"path2", ""}}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    for (const char* name : {"prog", "current", "corvan", "path1", "path2"}) {
      std::filesystem::remove(dir.File(name) + SEP + DRIVE_TYPE_FILE);
    }
    std::string trace;
    for (const auto& [where, contents] : c.files) {
      dir.Write(std::string(where) + SEP + DRIVE_TYPE_FILE, contents);
      trace += std::string(where) + (contents[0] ? "+ " : "0 ");
    }
    SCOPED_TRACE(trace);
    char out[FILE_PATH_SIZE];
    bool found = FindDriveTypeFile(current.c_str(), out);
    EXPECT_EQ(found, c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(std::string(out), folder(c.found) + DRIVE_TYPE_FILE);
    } else {
      // Nothing found: the program folder's file, a real place to name.
      EXPECT_EQ(std::string(out), folder("prog") + DRIVE_TYPE_FILE);
    }
  }
}

}  // namespace
