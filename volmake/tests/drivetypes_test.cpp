// CONTAINR.CNF: items, quotes, remarks, commas, the case rules of keys and
// BAD values, the size rule, and what accepting a type hands on.
#include "volmake/drivetypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/util/strings.h"
#include "testsupport/testing.h"

namespace {

// ParseDriveTypeLine reads the same array PrepareDriveTypeLine was handed, so the two calls keep
// this order and the literal is first copied into a writable buffer. That buffer is gone when
// Parse returns, so a DriveTypeLine must hold its drive and comment texts itself.
DriveTypeLine Parse(const char* text) {
  char line[DRIVE_LINE_SIZE];
  CopyText(line, sizeof line, text);
  PrepareDriveTypeLine(line);
  return ParseDriveTypeLine(line);
}

TEST(DriveTypeLine, Items) {
  // Sizes are expected in bytes. A full geometry counts sectors of 512 bytes: 2 heads x 20 sectors
  // x 512 cylinders is 20480 sectors, or 10485760 bytes. One part at 0 makes the geometry
  // incomplete and the BYTES item counts instead, yet the parts that were read are still reported.
  // KBYTES=1440 is multiplied by 1024, and TRACKS sets the cylinders just as CYLINDERS does.
  struct Case {
    const char* line;
    uint64_t size;
    uint32_t bad;
    uint64_t heads, sectors, cylinders;
    const char* drive;
    const char* comment;
  } cases[] = {
      {"DRIVE=RL02 COMMENT=\"RL02 cartridge\" BAD=RL02 HEADS=2 SECTORS=20 CYLINDERS=512", 10485760, BAD_RL02, 2, 20,
       512, "RL02", "RL02 cartridge"},
      {"DRIVE=RX50 BLOCKS=800 ; COMMENT=ignored BYTES=1", 409600, 0, 0, 0, 0, "RX50", ""},
      {"  DRIVE=RK07,BAD=rk07,SECTORS=22,heads=3,TRACKS=815  ", 512ull * 3 * 22 * 815, BAD_NONE, 3, 22, 815, "RK07",
       ""},  // BAD must be upper case; keys need not
      {"drive=X bad=RK06 HeAdS=1 Sectors=22 cylinders=10", 512ull * 22 * 10, BAD_RK06, 1, 22, 10, "X", ""},
      {"DRIVE=G BYTES=1000 HEADS=1 SECTORS=2 CYLINDERS=3", 3072, 0, 1, 2, 3, "G", ""},  // geometry wins
      {"DRIVE=G HEADS=1 SECTORS=2 CYLINDERS=0 BYTES=1000", 1000, 0, 1, 2, 0, "G", ""},  // incomplete geometry
      {"DRIVE=K KBYTES=1440", 1474560, 0, 0, 0, 0, "K", ""},
      {"DRIVE=M MBYTES=20MB", 20971520, 0, 0, 0, 0, "M", ""},  // the leading number
      {"DRIVE=N BYTES=abc", 0, 0, 0, 0, 0, "N", ""},
      {"DRIVE=A DRIVE=B BLOCKS=1 BLOCKS=2", 1024, 0, 0, 0, 0, "B", ""},  // later items win
      {"BLOCKS =7 BAD =RM80", 3584, BAD_RM80, 0, 0, 0, "", ""},  // the key is right-trimmed
      {"BLOCKS= 7", 0, 0, 0, 0, 0, "", ""},                        // the value ends at the blank
      {"COMMENT=\"open quote BLOCKS=4", 0, 0, 0, 0, 0, "", "open quote BLOCKS=4"},
      {"UNKNOWN=5 BLOCKS=3 BAD=RL03", 1536, 0, 0, 0, 0, "", ""},
      {"; only a remark", 0, 0, 0, 0, 0, "", ""},
      {"", 0, 0, 0, 0, 0, "", ""},
      {"no items at all", 0, 0, 0, 0, 0, "", ""},
      {"BLOCKS=99999999999999999999", DRIVE_SIZE_TOO_LARGE, 0, 0, 0, 0, "", ""},  // never wraps to a small size
      // A geometry is multiplied as written, however large its parts.
      {"HEADS=5000000000 SECTORS=1 CYLINDERS=1", 2560000000000ull, 0, 5000000000ull, 1, 1, "", ""},
      {"HEADS=256 SECTORS=256 CYLINDERS=99999999", 512ull * 256 * 256 * 99999999, 0, 256, 256, 99999999, "", ""},
      {"HEADS=4294967296 SECTORS=4294967296 CYLINDERS=2", DRIVE_SIZE_TOO_LARGE, 0, 4294967296ull, 4294967296ull, 2, "",
       ""},
      {"HEADS=1 SECTORS=1 CYLINDERS=99999999999999999999", DRIVE_SIZE_TOO_LARGE, 0, 1, 1, DRIVE_SIZE_TOO_LARGE, "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DriveTypeLine d = Parse(c.line);
    EXPECT_EQ(d.size, c.size);
    EXPECT_EQ(d.badType, c.bad);
    EXPECT_EQ(d.heads, c.heads);
    EXPECT_EQ(d.sectors, c.sectors);
    // An overflowing count is kept as DRIVE_SIZE_TOO_LARGE in its own field too, so this
    // comparison covers the marker as well as ordinary numbers.
    EXPECT_EQ(d.cylinders, c.cylinders);
    EXPECT_STREQ(d.drive, c.drive);
    EXPECT_STREQ(d.comment, c.comment);
  }
}

// The largest ordinary value has 20 digits and 6 commas, 26 characters, which fits the 32-byte
// text with its terminator.
TEST(DriveTypeLine, SizeTexts) {
  struct Case {
    uint64_t size;
    const char* text;
  } cases[] = {
      {0, "N/A"},
      {409600, "409,600"},
      {UINT64_MAX - 1, "18,446,744,073,709,551,614"},
      {DRIVE_SIZE_TOO_LARGE, "N/A"},  // no plausible number for what does not fit
  };
  for (const Case& c : cases) {
    char text[32];
    FormatDriveSize(c.size, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.size;
  }
}

TEST(DriveTypeFile, ListsTheLinesWithASize) {
  TempDir dir;
  std::string path = dir.Write("CONTAINR.CNF",
                               "; drive types\r\n"
                               "DRIVE=RL02 COMMENT=\"RL02 cartridge\" BAD=RL02 HEADS=2 SECTORS=20 CYLINDERS=512\r\n"
                               "\r\n"
                               "DRIVE=INCOMPLETE HEADS=2\n"
                               "DRIVE=RX50 BLOCKS=800 ; floppy\n"
                               "DRIVE=LONGNAME COMMENT=" + std::string(120, 'c') + " BLOCKS=1\n"
                               "DRIVE=BIG " + std::string(2000, ' ') + "BLOCKS=5\n"
                               "DRIVE=LAST BLOCKS=2");  // no line end
  // Binary mode hands the reader the \r of each \r\n on Windows too, so the mixed line ends above
  // reach it as written.
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<DriveTypeEntry> entries;
  EXPECT_TRUE(ReadDriveTypes(file, &entries));
  fclose(file);
  // Of the eight lines, the remark, the blank line, INCOMPLETE and BIG give no entry. The tail of
  // BIG must not be taken for a line of its own either: its BLOCKS=5 would make a fifth entry. The
  // assertion stops the test before the indexing below if entries are missing.
  ASSERT_EQ(entries.size(), 4u);  // the overlong line is cut before its size
  // The display text is 100 characters wide: 4 for the name, a blank and 14 of comment make 19,
  // and blanks fill the other 81.
  EXPECT_EQ(std::string(entries[0].display), "RL02 RL02 cartridge" + std::string(100 - 19, ' '));
  EXPECT_EQ(entries[0].size, 10485760u);
  EXPECT_EQ(entries[0].sectors, 20u);
  EXPECT_EQ(entries[0].badType, BAD_RL02);
  EXPECT_EQ(std::string(entries[1].display), "RX50 " + std::string(95, ' '));
  EXPECT_EQ(entries[1].size, 409600u);
  // Unlike the four-letter names, this eight-letter one gets no blank before its comment, so 92 of
  // the 120 letters fit.
  EXPECT_EQ(std::string(entries[2].display), "LONGNAME" + std::string(92, 'c'));  // cut to 100
  EXPECT_EQ(std::string(entries[3].display).substr(0, 5), "LAST ");
  EXPECT_EQ(entries[3].size, 1024u);
}

// The unit follows from the size: 1000 is no multiple of 512, so it is handed on as bytes, while
// 409600 becomes 800 blocks. Geometry parts the line does not give become "0", and SECTORS reaches
// trackSectors even when the size came from BLOCKS.
TEST(DriveTypeFile, AcceptFillsTheOtherForms) {
  struct Case {
    const char* line;
    uint32_t bad, sectors;
    const char* fields[3];
    uint32_t unit;
    const char* count;
  } cases[] = {
      {"DRIVE=RL02 BAD=RL02 HEADS=2 SECTORS=20 CYLINDERS=512", BAD_RL02, 20, {"2", "20", "512"}, UNIT_BLOCKS, "20480"},
      {"DRIVE=ODD BYTES=1000", BAD_NONE, 0, {"0", "0", "0"}, UNIT_BYTES, "1000"},
      {"DRIVE=RX50 BLOCKS=800 BAD=RK06 SECTORS=10", BAD_RK06, 10, {"0", "10", "0"}, UNIT_BLOCKS, "800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DriveTypeLine parsed = Parse(c.line);
    DriveTypeEntry entry = MakeDriveTypeEntry(c.line, parsed);
    // The bad-sector type and the 99 track sectors are leftovers that none of the cases expects,
    // so a field that accepting fails to overwrite shows up.
    SharedSizes shared{0, 512, BAD_RM80, 99};
    GeometryForm geometry = NewGeometryForm();
    BytesForm bytes = NewBytesForm();
    // A block size other than 512 shows whether accepting resets it: 800 blocks left at 4096 would
    // total 3276800 instead of 409600.
    bytes.sectorBytes = 4096;
    AcceptDriveType(entry, &shared, &geometry, &bytes);
    EXPECT_EQ(shared.imageSize, parsed.size);
    EXPECT_EQ(shared.badSectorType, c.bad);
    EXPECT_EQ(shared.trackSectors, c.sectors);
    EXPECT_EQ(geometry.badOption, c.bad);
    for (int i = 0; i < 3; i++) EXPECT_STREQ(geometry.fields[i], c.fields[i]);
    EXPECT_EQ(bytes.unit, c.unit);
    EXPECT_STREQ(bytes.count, c.count);
    // The unit, count and sector size the form was given must multiply back to the parsed size, so
    // the three have to change together.
    EXPECT_EQ(BytesFormTotal(bytes).bytes, parsed.size);
  }
}

}  // namespace
