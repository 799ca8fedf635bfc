// The unit dialogs' decisions without a window: list lines, the cut of unit
// names, the mount dialog's enabling and the checks of its fields, and where
// Browse starts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "console/gui/unitforms.h"

namespace {

// Stands in for a text-measuring callback: each character is as wide as the int behind context,
// and the text itself is never read. With a width of 6, five characters measure 30.
int CharWidth(void* context, const char* text, int n) { return n * *static_cast<int*>(context); }

// A form of the unit kinds the dialogs tell apart.
MountForm Form(bool tape, bool memory, bool drive, bool dismounted, bool sizeGiven = false, bool rx50 = false) {
  // The braces fill MountForm by position, and all six values are bool, so a changed field order
  // would still compile and quietly give every case below a different meaning.
  return MountForm{tape, memory, drive, dismounted, sizeGiven, rx50};
}

}  // namespace

TEST(UnitLines, StorageAndCharacterLinesByState) {
  char line[300];
  struct Case {
    const char* name;
    // How many characters of the name are shown, not its full length: 4 of "LongUnitName" gives
    // "Long".
    int nameLength;
    const char* keyword;
    // Three states, not a flag: 1 reads Online, 0 Offline and -1 Dismounted.
    int32_t online;
    uint32_t writeProtect;
    const char* file;
    const char* expected;
  } cases[] = {
      {"DL0", 3, "File", 1, 1, "C:\\IMG\\RL02.DSK", "DL0\tFile\tOnline\tYes\tC:\\IMG\\RL02.DSK"},
      {"DU0", 3, "MEM", 0, 0, nullptr, "DU0\tMEM\tOffline\tNo\t"},
      {"A:", 2, "Floppy", 1, 0, "\\\\.\\A:", "A:\tFloppy\tOnline\tNo\tA:"},
      {"MS0", 3, "FileTape", -1, 0, "T.TAP", "MS0\tFileTape\tDismounted\tNo\tT.TAP"},
      {"LongUnitName", 4, "File", 1, 0, "X", "Long\tFile\tOnline\tNo\tX"},
      {nullptr, 0, "File", 1, 0, "X", "\tFile\tOnline\tNo\tX"},
  };
  for (const Case& c : cases) {
    FormatStorageLine(line, sizeof line, c.name, c.nameLength, c.keyword, c.online, c.writeProtect, c.file);
    EXPECT_STREQ(line, c.expected);
  }
  // The state word is taken from the kCharKinds table, so these checks pin the table's wording for
  // printers and consoles as well as the line's layout.
  FormatCharLine(line, sizeof line, "Printer", 7, "Lpt", kCharKinds[CHAR_KIND_PRINTERS].connected, "OUT.LPT");
  EXPECT_STREQ(line, "Printer\tLpt\tConnected\tOUT.LPT");
  FormatCharLine(line, sizeof line, "ODT", 3, "PellixODT", kCharKinds[CHAR_KIND_CONSOLES].notConnected, nullptr);
  EXPECT_STREQ(line, "ODT\tPellixODT\tNot Captured\t");
}

// The cut name must measure strictly less than the limit. At 6 per character, limit 37 admits all
// six characters (36), while limit 36 admits only five (30). A limit of 3 is narrower than one
// character and still yields 1; only an empty or null name yields 0.
TEST(UnitLines, NamesAreCutBelowTheHeaderWidthKeepingOneCharacter) {
  int width = 6;
  struct Case {
    const char* name;
    int limit;
    int expected;
  } cases[] = {
      {"Disk#1", 100, 6},  // fits whole
      {"Disk#1", 36, 5},   // 6 characters are 36: not below the limit
      {"Disk#1", 37, 6},
      {"Disk#1", 3, 1},    // at least one character
      {"", 30, 0},
      {nullptr, 30, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitNameLength(c.name, c.limit, CharWidth, &width), c.expected) << c.name << " " << c.limit;
  }
}

// A mounted unit has everything disabled except a tape's notify, which stays available in both
// states. Dismounted, a drive offers only write protection, writeback belongs to memory disks
// alone, and the size box needs both a given size and rx50 off, since rx50 also disables the
// radios.
TEST(MountForms, EnablingForDriveMemoryAndDismountedUnits) {
  struct Case {
    const char* what;
    MountForm form;
    MountEnabling expected;  // file, browse, radios, sizeBox, writeProtect, writeback, rx50, notify
  } cases[] = {
      {"file disk dismounted, filesize", Form(false, false, false, true),
       {true, true, true, false, true, false, true, false}},
      {"file disk dismounted, size", Form(false, false, false, true, true),
       {true, true, true, true, true, false, true, false}},
      {"file disk dismounted, RX50", Form(false, false, false, true, true, true),
       {true, true, false, false, true, false, true, false}},
      {"file disk mounted", Form(false, false, false, false, true),
       {false, false, false, false, false, false, false, false}},
      {"memory disk dismounted", Form(false, true, false, true, true),
       {true, true, true, true, true, true, true, false}},
      {"memory disk mounted", Form(false, true, false, false, true),
       {false, false, false, false, false, false, false, false}},
      {"drive dismounted", Form(false, false, true, true, true),
       {false, false, false, false, true, false, false, false}},
      {"drive mounted", Form(false, false, true, false), {false, false, false, false, false, false, false, false}},
      {"tape dismounted", Form(true, false, false, true, true), {true, true, true, true, true, false, false, true}},
      {"tape mounted", Form(true, false, false, false), {false, false, false, false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    MountEnabling e = MountEnablingFor(c.form);
    const MountEnabling& x = c.expected;
    // The eight flags are spelled as one string so that a single failure shows which of them
    // differ. A mounted tape reads "-------N", a dismounted memory disk with a size "FBRSPWX-".
    EXPECT_EQ(std::string() + (e.file ? "F" : "-") + (e.browse ? "B" : "-") + (e.radios ? "R" : "-") +
                  (e.sizeBox ? "S" : "-") + (e.writeProtect ? "P" : "-") + (e.writeback ? "W" : "-") +
                  (e.rx50 ? "X" : "-") + (e.notify ? "N" : "-"),
              std::string() + (x.file ? "F" : "-") + (x.browse ? "B" : "-") + (x.radios ? "R" : "-") +
                  (x.sizeBox ? "S" : "-") + (x.writeProtect ? "P" : "-") + (x.writeback ? "W" : "-") +
                  (x.rx50 ? "X" : "-") + (x.notify ? "N" : "-"))
        << c.what;
  }
}

// Each kind has its own upper bound: 4194303 for tapes, 8388607 for memory disks and 4294967294
// for file disks. 4294967295 still fits 32 bits yet is refused, and 99999999999 must be refused
// rather than wrapped into range. Blanks around the digits are accepted; trailing letters or an
// empty text are not.
TEST(MountForms, SizeLimitsAtAndOnePastEachBound) {
  struct Case {
    bool tape, memory;
    const char* size;
    bool accepted;
    const char* limitText;  // in the refusal
  } cases[] = {
      {true, false, "4194303", true, nullptr},
      {true, false, "4194304", false, "between 1 and 4194303."},
      {false, true, "8388607", true, nullptr},
      {false, true, "8388608", false, "between 1 and 8388607."},
      {false, true, "0", false, "between 1 and 8388607."},
      {false, false, "4294967294", true, nullptr},
      {false, false, "4294967295", false, "between 1 and 4294967294."},
      {false, false, "99999999999", false, "between 1 and 4294967294."},
      {false, false, "1", true, nullptr},
      {false, false, " 12 ", true, nullptr},
      {false, false, "12k", false, "Illegal disk size."},
      {true, false, "", false, "Illegal tape size."},
  };
  for (const Case& c : cases) {
    // Dismounted with the size given, so the size text is really read; the file name in the
    // request below keeps a missing name from being the reason for a refusal.
    MountForm form = Form(c.tape, c.memory, false, true, true);
    uint32_t size = 0;
    MountRefusal refusal{};
    bool accepted = CheckMountRequest(form, MountRequest{true, false, "X.DSK", c.size}, &size, &refusal);
    EXPECT_EQ(accepted, c.accepted) << c.size;
    if (c.accepted) {
      // strtoull skips leading blanks and stops at the first character that is no digit, so " 12 "
      // gives the expected 12.
      EXPECT_EQ(size, static_cast<uint32_t>(strtoull(c.size, nullptr, 10))) << c.size;
    } else {
      EXPECT_EQ(refusal.field, MOUNT_FIELD_SIZE);
      EXPECT_NE(strstr(refusal.text, c.limitText), nullptr) << refusal.text;
    }
  }
}

// Whether a name is needed depends on the kind and the settings: a memory disk with its own size
// does without one, but not with filesize or writeback, and each of these has its own text. A size
// is passed on only when it was given, so "123" under filesize yields 0.
TEST(MountForms, MissingNamesAndUnreadableSizes) {
  const char* plain = "Missing file name.  The name of\nan existing file must be given.";
  const char* filesize =
      "Missing file name.  The name of an existing container\nfile must be given when 'Size = Filesize' is specified.";
  const char* writeback =
      "Missing file name.  The name of an existing container\nfile must be given when 'Writeback' is specified.";
  struct Case {
    const char* what;
    MountForm form;
    MountRequest request;
    // Only the beginning of the refusal, so a case may leave out the range that follows.
    const char* refusal;  // null: accepted
    MountField field;
    uint32_t size;        // passed when accepted
  } cases[] = {
      {"file disk, no name", Form(false, false, false, true), {true, false, "", ""}, plain, MOUNT_FIELD_FILE, 0},
      {"memory, no name, filesize", Form(false, true, false, true), {true, false, "", ""}, filesize, MOUNT_FIELD_FILE, 0},
      {"memory, no name, writeback", Form(false, true, false, true, true), {true, true, "", "100"}, writeback,
       MOUNT_FIELD_FILE, 0},
      {"memory, no name, size 100", Form(false, true, false, true, true), {true, false, "", "100"}, nullptr,
       MOUNT_FIELD_NONE, 100},
      {"memory, no name, size 0", Form(false, true, false, true, true), {true, false, "", "0"},
       "Illegal disk size.  The specified size must be a valid\ndecimal number between 1 and 8388607.",
       MOUNT_FIELD_SIZE, 0},
      {"filesize passes 0", Form(false, false, false, true), {true, false, "A.DSK", "123"}, nullptr,
       MOUNT_FIELD_NONE, 0},
      // Close keeps a dismounted unit's settings for later: no name needed,
      // but a size that does not read is not passed on.
      {"close, no name", Form(false, false, false, true), {false, false, "", ""}, nullptr, MOUNT_FIELD_NONE, 0},
      {"close, unreadable size", Form(true, false, false, true, true), {false, false, "T.TAP", "x"},
       "Illegal tape size.", MOUNT_FIELD_SIZE, 0},
      {"dismount, unreadable size", Form(false, false, false, false, true), {true, false, "A.DSK", ""},
       "Illegal disk size.", MOUNT_FIELD_SIZE, 0},
      {"dismount of a mounted disk", Form(false, false, false, false, true), {true, false, "A.DSK", "64"}, nullptr,
       MOUNT_FIELD_NONE, 64},
      {"drive, no name", Form(false, false, true, true), {true, false, "", ""}, nullptr, MOUNT_FIELD_NONE, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so an accepted request that fails to write the size is caught.
    uint32_t size = 99;
    MountRefusal refusal{};
    bool accepted = CheckMountRequest(c.form, c.request, &size, &refusal);
    EXPECT_EQ(accepted, c.refusal == nullptr) << c.what;
    if (accepted) {
      EXPECT_EQ(size, c.size) << c.what;
    } else {
      EXPECT_EQ(refusal.field, c.field) << c.what;
      // A find result of 0 means the refusal starts with the expected text; a match further in
      // would fail.
      EXPECT_EQ(std::string(refusal.text).find(c.refusal), 0u) << c.what << ": " << refusal.text;
    }
  }
}

// A text that is itself a folder becomes the start folder with no proposed name. Otherwise a path
// with a drive or a leading backslash is split after its last backslash, and a relative one stays
// whole as the name, even when its first part is a known folder.
TEST(BrowseSeeds, FolderAndProposedNameFromTheFileText) {
  static const std::set<std::string> folders = {"C:\\IMAGES", "\\DATA", "SUB"};
  // The set is static so the lambda can use it without a capture; only a captureless lambda
  // converts to a plain function pointer, the form in which BrowseForFile passes IsFolder.
  // Matching is by exact string, so "C:IMAGES" is no folder here.
  auto isFolder = [](const char* path) { return folders.count(path) != 0; };
  struct Case {
    const char* text;
    const char* folder;
    const char* name;
  } cases[] = {
      {"", "", ""},
      {"C:\\IMAGES", "C:\\IMAGES", ""},
      {"C:\\IMAGES\\RL02.DSK", "C:\\IMAGES\\", "RL02.DSK"},
      {"C:IMAGES\\RL02.DSK", "C:\\IMAGES\\", "RL02.DSK"},  // a drive's folder gets its leading backslash
      {"C:IMAGES", "", "C:IMAGES"},
      {"\\DATA", "\\DATA", ""},
      {"\\DATA\\T.TAP", "\\DATA\\", "T.TAP"},
      {"SUB", "SUB", ""},
      {"SUB\\X.DSK", "", "SUB\\X.DSK"},  // relative: from the remembered folder
      {"X.DSK", "", "X.DSK"},
  };
  for (const Case& c : cases) {
    BrowseStart start;
    SplitBrowseSeed(c.text, isFolder, &start);
    EXPECT_STREQ(start.folder, c.folder) << c.text;
    EXPECT_STREQ(start.name, c.name) << c.text;
  }
}
