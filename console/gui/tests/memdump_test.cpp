// The memory image dump through the save dialog and its extension, against
// the simulated board's memory.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/guiids.h"
#include "console/gui/memdump.h"
#include "console/gui/tests/guitestsupport.h"
#include "core/board/tests/openedboard.h"
#include "core/bringup/identity.h"
#include "testsupport/testing.h"
#include "testsupport/windowprobe.h"

namespace {

// Drives the dump command from its save dialog to the finished files. The fixture fills the
// simulated board's memory with known bytes, opens the dialog on the GUI thread, types into its
// controls from the test's thread and compares the files with its own copy of those bytes. Open
// has to come first, since it looks up the controls the later steps write to. Once the dialog is
// gone the tests call Drain before they look at a file, so that the command has returned by then.
constexpr char TITLE[] = "Dump Memory Image(s)";
constexpr int FILE_NAME_EDIT = 0x480;   // edt1 of the save dialog
constexpr int FILE_NAME_COMBO = 0x47c;  // cmb13, its explorer-style name box

std::string Text(HWND window) { return WindowText(window); }
void SetText(HWND window, const std::string& text) {
  SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

class MemoryDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.ok());
    // These sizes are the upper limits the dialog is expected to show, in the same 1 KB units as
    // the counts.
    gBoardIdentity.j11MemoryKb = 4096;
    gBoardIdentity.x86MemoryKb = 512;
    j11_.resize(4096 * 1024);
    // i * 7 alone repeats every 256 bytes, which would make all 1 KB blocks alike. i / 1024 shifts
    // each block by one: byte 0 is 0, byte 1024 is 7169, stored as 1, so a dump that starts at the
    // wrong block is noticed.
    for (size_t i = 0; i < j11_.size(); i++) j11_[i] = static_cast<char>(i * 7 + i / 1024);
    SimWriteMemory(board_.board(), 0x400000, j11_.data(), static_cast<uint32_t>(j11_.size()));
    x86_.resize(512 * 1024);
    // Another factor than above, so that J11 bytes in the x86 image would show; i / 4096 makes the
    // 128 pieces of 4 KB differ from each other.
    for (size_t i = 0; i < x86_.size(); i++) x86_[i] = static_cast<char>(i * 13 + i / 4096);
    SimWriteMemory(board_.board(), 0, x86_.data(), static_cast<uint32_t>(x86_.size()));
  }

  // Opens the command's save dialog; the extension's two edits and the name box.
  HWND Open() {
    // Posted, because the command keeps the GUI thread busy until its dialog ends and Run would
    // wait for that.
    gui_.Post([this] { DumpMemoryImages(gui_.frame()); });
    HWND dialog = WaitForWindow(gui_.threadId(), TITLE);
    if (!dialog) return nullptr;
    j11Edit_ = FindControl(dialog, IDC_DUMP_J11_COUNT);
    x86Edit_ = FindControl(dialog, IDC_DUMP_X86_COUNT);
    name_ = FindControl(dialog, FILE_NAME_COMBO);
    if (!name_) name_ = FindControl(dialog, FILE_NAME_EDIT);
    return dialog;
  }
  // Posted too: OK may open a message box, and a sent message would not return until that box was
  // answered.
  void Confirm(HWND dialog) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

  // Members are destroyed in reverse order, so the GUI thread has ended before the board it reads
  // goes away.
  OpenedBoard board_{SimDefaultScenario(2)};
  GuiTestThread gui_;
  TempDir dir_;
  std::string j11_, x86_;  // the board's memory as the files should hold it
  HWND j11Edit_ = nullptr, x86Edit_ = nullptr, name_ = nullptr;
};

}  // namespace

TEST_F(MemoryDump, FilesHoldExactlyTheBoardsMemory) {
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(j11Edit_ && x86Edit_ && name_);
  EXPECT_EQ(Text(FindControl(dialog, IDC_DUMP_J11_LABEL)), "(0-4096):");
  EXPECT_EQ(Text(FindControl(dialog, IDC_DUMP_X86_LABEL)), "(0-512):");
  EXPECT_EQ(Text(j11Edit_), "4096");  // "all" shows as the largest legal count
  EXPECT_EQ(Text(x86Edit_), "512");
  EXPECT_EQ(Text(name_), "Corvan.");
  SaveScreenshot(dialog, "dump-dialog");

  SetText(j11Edit_, "4088");
  SetText(x86Edit_, "0");
  SetText(name_, dir_.File("DUMP1"));
  Confirm(dialog);
  EXPECT_TRUE(WaitUntilGone(dialog));
  gui_.Drain();
  std::string m11 = TempDir::Read(dir_.File("DUMP1.m11"));
  // 4088 blocks of 1024 bytes.
  ASSERT_EQ(m11.size(), 4186112u);
  EXPECT_TRUE(m11 == j11_.substr(0, m11.size()));
  // A count of zero creates no file at all, not an empty one.
  EXPECT_EQ(GetFileAttributesA(dir_.File("DUMP1.m86").c_str()), INVALID_FILE_ATTRIBUTES);

  // The next dump proposes the same base name and counts; a count above the
  // memory's size offers the largest, and the x86 image holds x86 memory.
  dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Text(name_), "DUMP1.");
  EXPECT_EQ(Text(j11Edit_), "4088");
  EXPECT_EQ(Text(x86Edit_), "0");
  SetText(j11Edit_, "1");
  SetText(x86Edit_, "600");
  SetText(name_, dir_.File("DUMP2"));
  Confirm(dialog);
  HWND box = WaitForWindow(gui_.threadId(), TITLE, "#32770", dialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(ItemText(box, 0xFFFF),
            "The specified number of 1KB X86 memory blocks to dump (600) is too large.\n\nPress OK to use the "
            "largest legal value; press CANCEL to edit the value.");
  // OK replaces 600 by 512, so the x86 file must equal the whole of x86_; the J11 count of 1 gives
  // 1024 bytes.
  PressButton(box, IDOK);
  EXPECT_TRUE(WaitUntilGone(dialog));
  gui_.Drain();
  std::string m86 = TempDir::Read(dir_.File("DUMP2.m86"));
  EXPECT_TRUE(m86 == x86_);
  EXPECT_TRUE(TempDir::Read(dir_.File("DUMP2.m11")) == j11_.substr(0, 1024));
}

TEST_F(MemoryDump, RefusalsKeepTheDialogOpen) {
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  struct Case {
    std::string name, j11, x86, message;
  } cases[] = {
      {dir_.File(".m11"), "1", "1", dir_.File(".m11") + "\nThe above file name is invalid."},
      {dir_.File("D1"), "12x", "1", "The specified number of 1KB J11 memory blocks to dump is illegal."},
      {dir_.File("D1"), "1", "-1", "The specified number of 1KB X86 memory blocks to dump is illegal."},
      {dir_.File("D1"), "0", "0",
       "Both specified dump sizes are zero, indicating\nthat neither dump file should be created.\n\nPress OK to "
       "terminate without creating either\ndump file; press CANCEL to edit the value(s)."},
  };
  // The cases share one open dialog, so each sets all three fields and leaves nothing over from
  // the case before.
  for (const Case& c : cases) {
    SetText(j11Edit_, c.j11);
    SetText(x86Edit_, c.x86);
    SetText(name_, c.name);
    Confirm(dialog);
    HWND box = WaitForWindow(gui_.threadId(), TITLE, "#32770", dialog);
    ASSERT_TRUE(box);
    EXPECT_EQ(ItemText(box, 0xFFFF), c.message);
    // With both counts zero, OK would end the command, so Cancel is pressed to get back to the
    // dialog.
    PressButton(box, c.j11 == "0" ? IDCANCEL : IDOK);
    // The next case looks for a box with the same title and class, and would find this one if it
    // were still showing.
    ASSERT_TRUE(WaitUntilGone(box));
    EXPECT_TRUE(IsWindowVisible(dialog)) << c.message;
  }
  PressButton(dialog, IDCANCEL);
  EXPECT_TRUE(WaitUntilGone(dialog));
  gui_.Drain();
  // D1 was named in three cases, yet neither the refusals nor the final Cancel may have created
  // its J11 file.
  EXPECT_EQ(GetFileAttributesA(dir_.File("D1.m11").c_str()), INVALID_FILE_ATTRIBUTES);
}
