// The CONTAINR.CNF shipped beside volmake.exe, read by volmake's own
// reader: every drive line is listed, the figures are the drives' own, and
// each type with a bad-sector table builds an image without a refusal,
// with the table where the drive's software looks for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/util/strings.h"
#include "testsupport/testing.h"
#include "volmake/drivetypes.h"
#include "volmake/imagebuild.h"
#include "volmake/sizes.h"

namespace {

std::vector<DriveTypeEntry> ReadShippedTypes() {
  std::vector<DriveTypeEntry> entries;
  FILE* file = fopen(SourcePath("volmake/CONTAINR.CNF").c_str(), "rb");
  EXPECT_NE(file, nullptr) << "no CONTAINR.CNF in volmake/";
  if (!file) return entries;
  EXPECT_TRUE(ReadDriveTypes(file, &entries));
  fclose(file);
  return entries;
}

// The lines that hold more than a remark: each must describe a drive.
size_t ItemLines(const std::string& text) {
  size_t count = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line = line.substr(0, line.find(';'));
    if (line.find_first_not_of(" \t\r") != std::string::npos) count++;
    start = end + 1;
  }
  return count;
}

const DriveTypeEntry* Find(const std::vector<DriveTypeEntry>& entries, const char* name) {
  for (const DriveTypeEntry& entry : entries) {
    if (strncmp(entry.display, name, strlen(name)) == 0 && entry.display[strlen(name)] == ' ') return &entry;
  }
  return nullptr;
}

TEST(ShippedDriveTypes, EveryLineIsADriveWithinTheSizeLimit) {
  std::vector<DriveTypeEntry> entries = ReadShippedTypes();
  EXPECT_EQ(entries.size(), ItemLines(TempDir::Read(SourcePath("volmake/CONTAINR.CNF"))))
      << "a line of the file describes no size";
  std::set<std::string> names;
  for (const DriveTypeEntry& entry : entries) {
    DriveTypeLine line = ParseDriveTypeLine(entry.line);
    SCOPED_TRACE(entry.line);
    EXPECT_TRUE(names.insert(line.drive).second) << "listed twice";
    EXPECT_NE(line.comment[0], 0);
    EXPECT_GT(entry.size, 0u);
    EXPECT_LE(entry.size, MAX_IMAGE_SIZE);
  }
}

TEST(ShippedDriveTypes, FiguresOfTheDrives) {
  struct Case {
    const char* drive;
    uint64_t bytes;
    uint32_t bad, sectors;
  } cases[] = {
      {"RX01", 256256, BAD_NONE, 0},           // 77 x 26 x 128
      {"RX02", 512512, BAD_NONE, 0},           // 77 x 26 x 256
      {"RX50", 409600, BAD_NONE, 0},           // 800 blocks
      {"RK05", 2494464, BAD_NONE, 12},         // 4872 blocks
      {"RL01", 5242880, BAD_RL01, 20},         // 10240 blocks
      {"RL02", 10485760, BAD_RL02, 20},        // 20480 blocks
      {"RK06", 13888512, BAD_RK06, 22},        // 27126 blocks
      {"RK07", 27540480, BAD_RK07, 22},        // 53790 blocks
      {"RM05", 256196608, BAD_NONE, 32},       // 500384 blocks
      {"RM80", 124658688, BAD_RM80, 31},       // 561 cylinders of 14 x 31
      {"RP06", 174423040, BAD_NONE, 22},       // 340670 blocks
      {"RA82", 622932480, BAD_NONE, 0},        // 1216665 blocks
      {"RD54", 159334400, BAD_NONE, 0},        // 311200 blocks
  };
  std::vector<DriveTypeEntry> entries = ReadShippedTypes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    const DriveTypeEntry* entry = Find(entries, c.drive);
    ASSERT_NE(entry, nullptr) << "not listed";
    EXPECT_EQ(entry->size, c.bytes);
    EXPECT_EQ(entry->badType, c.bad);
    EXPECT_EQ(entry->sectors, c.sectors);
  }
}

struct BuildLog {
  std::vector<std::string> failures;
};

TEST(ShippedDriveTypes, TablesBuildOnTheLastTrackOfTheData) {
  // The first block of each table: the last track of the pack (RL, RK), of
  // the 559 cylinders an RM80 holds data on.
  struct Case {
    const char* drive;
    uint64_t tableBlock;
  } cases[] = {
      {"RL01", 10240 - 20}, {"RL02", 20480 - 20}, {"RK06", 27126 - 22}, {"RK07", 53790 - 22},
      {"RM80", 559 * 14 * 31 - 31},
  };
  std::vector<DriveTypeEntry> entries = ReadShippedTypes();
  size_t withTables = 0;
  for (const DriveTypeEntry& entry : entries) withTables += entry.badType != BAD_NONE;
  EXPECT_EQ(withTables, sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    const DriveTypeEntry* entry = Find(entries, c.drive);
    ASSERT_NE(entry, nullptr) << "not listed";
    // As the Build command meets it after the type was accepted.
    SharedSizes shared{0, 512, BAD_NONE, 0};
    GeometryForm geometry = NewGeometryForm();
    BytesForm bytes = NewBytesForm();
    AcceptDriveType(*entry, &shared, &geometry, &bytes);
    uint64_t heads = 0, cylinders = 0;
    ASSERT_TRUE(GeometryFieldValue(geometry.fields[FIELD_HEADS], &heads));
    ASSERT_TRUE(GeometryFieldValue(geometry.fields[FIELD_CYLINDERS], &cylinders));
    TempDir dir;
    std::string path = dir.File("image.dsk");
    ImageBuildRequest request{path.c_str(), shared.imageSize, shared.badSectorType, shared.trackSectors,
                              static_cast<uint32_t>(heads), static_cast<uint32_t>(cylinders)};
    uint64_t offset = 0, length = 0;
    ASSERT_TRUE(BadSectorTablePlace(request, &offset, &length));
    EXPECT_EQ(offset, c.tableBlock * 512);
    BuildLog log;
    ImageBuildUi ui{&log, [](void*, BuildQuestion) { return true; },
                    [](void* context, const char* text) { static_cast<BuildLog*>(context)->failures.push_back(text); },
                    [](void*, int) {}, [](PackClock* clock) { *clock = {0, 0, 12, 1, 1, 2000}; }};
    EXPECT_EQ(BuildImage(request, ui), BUILD_DONE);
    EXPECT_TRUE(log.failures.empty()) << log.failures[0];
  }
}

}  // namespace
