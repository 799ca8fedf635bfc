// The unit dialogs under Wine, driven by their control ids on a GUI thread
// of the test's own: the lists over a table of test types whose status
// pairs record what they are asked, the mount and connect dialogs, Browse,
// and the frame's handlers of dismounts, status changes and capture errors.
#include <gtest/gtest.h>

#include <direct.h>

#include <string>
#include <vector>

#include "console/gui/dialogs.h"
#include "console/gui/filedialog.h"
#include "console/gui/tests/guitestsupport.h"
#include "console/gui/unitdialogs.h"
#include "console/gui/unitdlgids.h"
#include "console/units/consolecommon.h"
#include "core/files/openmode.h"
#include "core/framework/devicetable.h"
#include "testsupport/testing.h"

namespace {

// A storage unit as its type reports it; ChangeStatus applies what it is
// asked, except that a mount fails while failText is set.
struct FakeStorage {
  // 1 is online, 0 offline and -1 dismounted, as the list's status column words them.
  int32_t online;
  std::string name;
  uint32_t writeProtect, size, writeback, rx50, notify;
  // The class bits the query returns, by which the lists pick their units.
  uint32_t bits;
  std::string failText;
  struct Call {
    int32_t online;
    std::string name;
    uint32_t writeProtect, size, writeback, rx50, notify;
  };
  std::vector<Call> calls;
};

// The cast is unchecked, so it holds just for units made with a FakeStorage record.
FakeStorage* StorageOf(Unit* unit) { return static_cast<FakeStorage*>(unit->privateRecord); }

// Every out pointer may be null when the caller does not want that field. An empty name is
// reported as null, and a name that is given points into the record, so it lasts until the
// record's name next changes.
uint32_t FakeStorageQuery(Unit* unit, int32_t* online, const char** name, uint32_t* writeProtect, uint32_t* size,
                          uint32_t* writeback, uint32_t* rx50, uint32_t* notify) {
  FakeStorage* s = StorageOf(unit);
  if (online) *online = s->online;
  if (name) *name = s->name.empty() ? nullptr : s->name.c_str();
  if (writeProtect) *writeProtect = s->writeProtect;
  if (size) *size = s->size;
  if (writeback) *writeback = s->writeback;
  if (rx50) *rx50 = s->rx50;
  if (notify) *notify = s->notify;
  return s->bits;
}

// The request is logged before anything else, so a mount that fails is recorded too. A dismounted
// unit takes the name, write protection and size; a mounted one changes just its state and notify
// flag. The result is null on success or the error text, and *online tells the caller the state
// reached.
char* FakeStorageChange(Unit* unit, int32_t* online, const char* name, uint32_t writeProtect, uint32_t size,
                        uint32_t writeback, uint32_t rx50, uint32_t notify) {
  FakeStorage* s = StorageOf(unit);
  s->calls.push_back({*online, name ? name : "", writeProtect, size, writeback, rx50, notify});
  // This tests the state before the request: a dismount therefore leaves the old name and size in
  // the record.
  if (s->online == -1) {
    s->name = name ? name : "";
    s->writeProtect = writeProtect;
    s->size = size;
    s->notify = notify;
    // The failing mount has already stored the name, but puts -1 in *online and returns before the
    // unit's own state changes.
    if (*online == 1 && !s->failText.empty()) {
      *online = -1;
      return LocalText(s->failText.c_str());
    }
  }
  s->online = *online;
  s->notify = notify;
  return nullptr;
}

struct FakeChar {
  uint32_t connected;
  std::string name;
  uint32_t mode;
  uint32_t bits;
  std::vector<std::pair<uint32_t, std::string>> calls;  // connected wanted, name
};

FakeChar* CharOf(Unit* unit) { return static_cast<FakeChar*>(unit->privateRecord); }

uint32_t FakeCharQuery(Unit* unit, uint32_t* connected, const char** name, uint32_t* mode) {
  FakeChar* c = CharOf(unit);
  if (connected) *connected = c->connected;
  if (name) *name = c->name.empty() ? nullptr : c->name.c_str();
  if (mode) *mode = c->mode;
  return c->bits;
}

// There is no failure path, and the name must not be null, since it goes straight into
// std::string.
char* FakeCharChange(Unit* unit, uint32_t* connected, const char* name, uint32_t mode) {
  FakeChar* c = CharOf(unit);
  c->calls.push_back({*connected, name});
  c->name = name;
  c->mode = mode;
  c->connected = *connected;
  return nullptr;
}

const UnitStatusOps kStorageOps = {{.storage = FakeStorageQuery}, {.storage = FakeStorageChange}};
// With no change function the unit can be listed and its dialog opened, but nothing can be done to
// it.
const UnitStatusOps kQueryOnlyOps = {{.storage = FakeStorageQuery}, {.storage = nullptr}};
const UnitStatusOps kCharOps = {{.character = FakeCharQuery}, {.character = FakeCharChange}};
// The real console functions stand here, so the capture test writes through the program's own code
// and not a fake.
const UnitStatusOps kConsoleOps = {{.character = ConsoleQueryStatus}, {.character = ConsoleChangeStatus}};

DeviceType gDiskType = {"FakeDisk", DEVICE_KIND_DISK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kStorageOps};
DeviceType gFixedType = {"Fixed", DEVICE_KIND_DISK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kQueryOnlyOps};
DeviceType gTapeType = {"FakeTape", DEVICE_KIND_TAPE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kStorageOps};
DeviceType gLptType = {"FakeLpt", DEVICE_KIND_CHARACTER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kCharOps};
DeviceType gConType = {"FakeCon", DEVICE_KIND_ODT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kConsoleOps};
// A type without a status pair is not listed.
DeviceType gSilentType = {"Silent", DEVICE_KIND_DISK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The table stands outside the unnamed namespace so that the program's code can link to it; the
// null entry ends it.
DeviceType* const gDeviceTypeTable[] = {&gDiskType, &gFixedType, &gTapeType, &gLptType,
                                        &gConType,  &gSilentType, nullptr};

namespace {

// The test units, made once for the program.
struct Units {
  // Units keep bare pointers to these records, so the records live in the same object as the unit
  // pointers. The initial states matter: the first test compares the lists with them line by line.
  FakeStorage dl0{1, "C:\\IMAGES\\RL02.DSK", 1, 0, 0, 0, 0, 0x0C, "", {}};
  FakeStorage du0{-1, "", 0, 0, 0, 0, 0, 0x0E, "", {}};
  // The device prefix is part of the stored name; the dialogs show the drive as plain "A:".
  FakeStorage floppy{0, "\\\\.\\A:", 0, 0, 0, 0, 0, 0x0D, "", {}};
  FakeStorage longName{-1, "", 0, 0, 0, 0, 0, 0x0C, "", {}};
  FakeStorage fixed{-1, "", 0, 0, 0, 0, 0, 0x0C, "", {}};
  FakeStorage mt0{1, "T.TAP", 0, 0, 0, 0, 1, 0x14, "", {}};
  FakeChar printer{0, "OUT.LPT", 3, 0x24, {}};
  FakeChar line{0, "", 0, 0x00, {}};
  FakeChar printer2{1, "P2.LPT", 0, 0x24, {}};
  Console* console = AllocateConsole();
  Unit *uDl0, *uDu0, *uFloppy, *uLong, *uFixed, *uMt0, *uPrinter, *uLine, *uPrinter2, *uConsole;

  Units() {
    Controller* disks = CreateController(&gDiskType, nullptr);
    uDl0 = Make(disks, 0, "DL0", &dl0);
    uDu0 = Make(disks, 1, "DU0", &du0);
    uFloppy = Make(disks, 2, "A:", &floppy);
    uLong = Make(disks, 3, "AVeryLongUnitNameIndeed", &longName);
    uFixed = Make(CreateController(&gFixedType, nullptr), 0, "FX0", &fixed);
    uMt0 = Make(CreateController(&gTapeType, nullptr), 0, "MT0", &mt0);
    // Units are listed newest first: the walk meets Printer first, then the
    // plain line, which ends the controller's walk before Printer2.
    Controller* lines = CreateController(&gLptType, nullptr);
    uPrinter2 = Make(lines, 0, "Printer2", &printer2);
    uLine = Make(lines, 1, "Line", &line);
    uPrinter = Make(lines, 2, "Printer", &printer);
    uConsole = Make(CreateController(&gConType, nullptr), 0, "ODT", console);
    // This unit shares FX0's record, which does no harm as its type has no status functions that
    // would read it.
    Make(CreateController(&gSilentType, nullptr), 0, "Hidden", &fixed);
  }
  // The record is untyped here and must match the controller's type: FakeStorage for the storage
  // functions, FakeChar for the character ones and a Console for the console's. A mismatch would
  // compile and then be read as the wrong struct.
  static Unit* Make(Controller* controller, uint16_t number, const char* name, void* record) {
    Unit* unit = CreateUnit(controller, number, name);
    unit->privateRecord = record;
    return unit;
  }
};

// Built at the first call and kept until the program ends, so what one test does to a unit is
// still there for the next. Tests therefore set the states they need and clear the recorded calls
// themselves.
Units& U() {
  static Units units;
  return units;
}

std::vector<std::string> ListLines(HWND dialog, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  std::vector<std::string> lines;
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; i++) {
    // LB_GETTEXT is not told the buffer's size, so a line must fit in these 600 bytes with its
    // null.
    char text[600] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    lines.push_back(text);
  }
  return lines;
}

std::string SelectedLine(HWND dialog, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  // No selection gives an empty text, which no real line can be, since the columns are parted by
  // tabs.
  if (index == LB_ERR) return "";
  char text[600] = {};
  SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
  return text;
}

// BM_SETCHECK changes the box without telling the dialog, so the press follows to make the dialog
// react to the new state.
void Check(HWND dialog, int id, bool on) {
  SendMessageA(GetDlgItem(dialog, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  PressButton(dialog, id);
}

// The dialogs run on the GUI thread while the test drives them from its own, so a test calls Drain
// or waits for a window to go before it reads what a handler has changed.
class UnitDialogs : public ::testing::Test {
 protected:
  // The units have to exist before a dialog walks them, and making them here keeps that off the
  // GUI thread.
  void SetUp() override { U(); }

  HWND OpenList(void (*show)(Unit*), Unit* unit, const char* title) {
    // The lambda takes its values by copy because it may run after this function's own variables
    // are gone. Post does not wait, as the list stays open until the test closes it.
    gui_.Post([show, unit] { show(unit); });
    return WaitForWindow(gui_.threadId(), title);
  }
  // The change dialog of the list's selected unit.
  HWND OpenChange(HWND list, int changeId, const char* title) {
    PressButton(list, changeId);
    return WaitForWindow(gui_.threadId(), title);
  }
  // The message box with that title: its text, answered with the button.
  std::string Answer(const char* title, int button, HWND except = nullptr) {
    HWND box = WaitForWindow(gui_.threadId(), title, "#32770", except);
    if (!box) return "(no box)";
    std::string text;
    // A message box keeps its text in child windows; leaving out the buttons gives the message
    // without their captions. It is read before the press, while the box still exists.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (WindowClass(child) != "Button") text += WindowText(child);
    }
    PressButton(box, button);
    // Waiting here keeps a later box with the same title from being mistaken for this one, as when
    // the RX50 question comes twice.
    WaitUntilGone(box);
    return text;
  }
  // The control with the focus in the dialog. Other programs on the shared
  // display may take the activation; the dialog gives its focus control
  // back when it is active again.
  HWND FocusIn(HWND dialog) {
    HWND focus = gui_.Focus();
    // At most 50 tries; after that the null focus is returned and the caller's comparison fails.
    for (int i = 0; i < 50 && !focus; i++) {
      gui_.Run([dialog] { SetForegroundWindow(dialog); });
      focus = gui_.Focus();
    }
    return focus;
  }
  void Close(HWND dialog, int id) {
    PressButton(dialog, id);
    EXPECT_TRUE(WaitUntilGone(dialog));
  }
  // A new GUI thread for each test, unlike the units, which all tests share.
  GuiTestThread gui_;
};

}  // namespace

// The expected lines are the states Units starts with. Later tests mount DU0 and dismount MT0 in
// the same shared records, so this test has to run before them.
TEST_F(UnitDialogs, ListsTakeTheUnitsOfTheirKindByClassBits) {
  HWND disks = OpenList(ShowDiskUnitsDialog, nullptr, "Disk Unit Status");
  ASSERT_TRUE(disks);
  std::vector<std::string> lines = ListLines(disks, IDC_SU_LIST);
  // Four units of the first disk type and FX0. Hidden is a disk as well, but its type has no
  // status functions. The lines come sorted by name, not in the order the units were made.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "A:\tFakeDisk\tOffline\tNo\tA:");  // the drive without its device prefix
  EXPECT_EQ(lines[2], "DL0\tFakeDisk\tOnline\tYes\tC:\\IMAGES\\RL02.DSK");
  EXPECT_EQ(lines[3], "DU0\tFakeDisk\tDismounted\tNo\t");
  EXPECT_EQ(lines[4], "FX0\tFixed\tDismounted\tNo\t");
  // The long name is cut to the width of the Unit Name header.
  std::string cut = lines[1].substr(0, lines[1].find('\t'));
  EXPECT_LT(cut.size(), strlen("AVeryLongUnitNameIndeed"));
  // Where the cut falls depends on the font, so the test sets bounds: shorter than the full name,
  // at least three characters and still its beginning.
  EXPECT_GE(cut.size(), 3u);
  EXPECT_EQ(std::string("AVeryLongUnitNameIndeed").substr(0, cut.size()), cut);
  // Opened without a unit, the list selects nothing, and Change has nothing to work on.
  EXPECT_EQ(SelectedLine(disks, IDC_SU_LIST), "");
  EXPECT_FALSE(ItemEnabled(disks, IDC_SU_CHANGE));
  SaveScreenshot(disks, "unitdialogs_1200_disks");
  Close(disks, IDC_SU_DONE);

  // Handing over a unit selects its line at once and enables Change.
  HWND tapes = OpenList(ShowTapeUnitsDialog, U().uMt0, "Tape Unit Status");
  ASSERT_TRUE(tapes);
  EXPECT_EQ(ListLines(tapes, IDC_SU_LIST), std::vector<std::string>{"MT0\tFakeTape\tOnline\tNo\tT.TAP"});
  EXPECT_EQ(SelectedLine(tapes, IDC_SU_LIST), "MT0\tFakeTape\tOnline\tNo\tT.TAP");
  EXPECT_TRUE(ItemEnabled(tapes, IDC_SU_CHANGE));
  Close(tapes, IDCANCEL);

  HWND printers = OpenList(ShowPrinterUnitsDialog, nullptr, "Printer Unit Status");
  ASSERT_TRUE(printers);
  // Printers and consoles share the same control ids, with the two headers worded for each kind.
  EXPECT_EQ(ItemText(printers, IDC_CU_STATUSHEADER), "Connect\nStatus");
  EXPECT_EQ(ItemText(printers, IDC_CU_FILEHEADER), "Output\nFilename");
  // Printer2 is missing though it is connected, because the plain line before it ended the walk.
  EXPECT_EQ(ListLines(printers, IDC_CU_LIST), std::vector<std::string>{"Printer\tFakeLpt\tDisconnected\tOUT.LPT"});
  SaveScreenshot(printers, "unitdialogs_1400_printers");
  Close(printers, IDC_CU_DONE);

  HWND consoles = OpenList(ShowConsoleUnitsDialog, U().uConsole, "Console Unit Status");
  ASSERT_TRUE(consoles);
  EXPECT_EQ(ItemText(consoles, IDC_CU_STATUSHEADER), "Capture\nStatus");
  EXPECT_EQ(ItemText(consoles, IDC_CU_FILEHEADER), "Capture\nFilename");
  EXPECT_EQ(ListLines(consoles, IDC_CU_LIST), std::vector<std::string>{"ODT\tFakeCon\tNot Captured\t"});
  EXPECT_TRUE(ItemEnabled(consoles, IDC_CU_CHANGE));
  SaveScreenshot(consoles, "unitdialogs_1400_consoles");
  Close(consoles, IDC_CU_DONE);
  gui_.Drain();
}

// One unit goes through the whole cycle: refused without a name, failed by the unit, mounted,
// dismounted and cancelled. A successful mount closes the dialog, while a failure or a dismount
// leaves it open for another try.
TEST_F(UnitDialogs, MountClosesDismountStaysAndAFailedMountShowsTheUnitsError) {
  FakeStorage& s = U().longName;
  s.calls.clear();
  // While this text is set, the fake turns down each mount with it.
  s.failText = "The image cannot be opened";
  HWND list = OpenList(ShowDiskUnitsDialog, U().uLong, "Disk Unit Status");
  ASSERT_TRUE(list);
  HWND mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Disk Unit");
  ASSERT_TRUE(mount);
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_UNITNAME), "AVeryLongUnitNameIndeed");
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_ACCESS), "FakeDisk");
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_ACTION), "&Mount");
  EXPECT_TRUE(ItemChecked(mount, IDC_MOUNT_FILESIZE));
  SaveScreenshot(mount, "unitdialogs_1300_mount");

  // No name: refused, the focus on File.
  PressButton(mount, IDC_MOUNT_ACTION);
  EXPECT_EQ(Answer("Corvan/NT", IDOK, list), "Missing file name.  The name of\nan existing file must be given.");
  // The missing name was caught in the dialog, before the unit was asked.
  EXPECT_TRUE(s.calls.empty());

  // The blanks around the name are dropped before the unit gets it, as the recorded call shows.
  SetItemText(mount, IDC_MOUNT_FILE, "  NEW.DSK  ");
  PressButton(mount, IDC_MOUNT_ACTION);
  EXPECT_EQ(Answer("Corvan/NT", IDOK, list), "Disk mount error:\n\nThe image cannot be opened");
  // The handler goes on after its message box closes, so the record may be read once the GUI
  // thread is idle.
  gui_.Drain();
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].online, 1);
  EXPECT_EQ(s.calls[0].name, "NEW.DSK");
  // With the file size button chosen, the size is passed as 0.
  EXPECT_EQ(s.calls[0].size, 0u);
  EXPECT_TRUE(IsWindowVisible(mount));
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_ACTION), "&Mount");
  EXPECT_TRUE(ItemEnabled(mount, IDC_MOUNT_FILE));

  // The name is still in the box from the failed try, so pressing again is enough.
  s.failText.clear();
  PressButton(mount, IDC_MOUNT_ACTION);
  EXPECT_TRUE(WaitUntilGone(mount));
  EXPECT_EQ(s.online, 1);
  // The first column is left out of the comparison because the long name is cut there by a width
  // that varies.
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST).substr(SelectedLine(list, IDC_SU_LIST).find('\t')),
            "\tFakeDisk\tOnline\tNo\tNEW.DSK");

  // The dialog takes its action from the unit's state: online now, it offers Dismount and locks
  // the file name until the unit is free.
  mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Disk Unit");
  ASSERT_TRUE(mount);
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_ACTION), "&Dismount");
  EXPECT_FALSE(ItemEnabled(mount, IDC_MOUNT_FILE));
  PressButton(mount, IDC_MOUNT_ACTION);
  gui_.Drain();
  EXPECT_EQ(s.online, -1);
  EXPECT_EQ(s.calls.back().online, -1);
  EXPECT_TRUE(IsWindowVisible(mount));
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_ACTION), "&Mount");
  EXPECT_TRUE(ItemEnabled(mount, IDC_MOUNT_FILE));
  // The list behind the open dialog already shows the dismount.
  EXPECT_NE(SelectedLine(list, IDC_SU_LIST).find("\tDismounted\t"), std::string::npos);
  // Cancel calls nothing.
  size_t calls = s.calls.size();
  Close(mount, IDC_MOUNT_CANCEL);
  EXPECT_EQ(s.calls.size(), calls);
  Close(list, IDC_SU_DONE);
  gui_.Drain();
}

TEST_F(UnitDialogs, MemoryDiskSizesAndDriveFields) {
  FakeStorage& s = U().du0;
  s.calls.clear();
  HWND list = OpenList(ShowDiskUnitsDialog, U().uDu0, "Disk Unit Status");
  ASSERT_TRUE(list);
  HWND mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Disk Unit");
  ASSERT_TRUE(mount);
  EXPECT_TRUE(ItemEnabled(mount, IDC_MOUNT_WRITEBACK));
  EXPECT_FALSE(ItemEnabled(mount, IDC_MOUNT_SIZE));
  PressButton(mount, IDC_MOUNT_UNITLABEL);  // a click on "blocks" sets the size radio
  gui_.Drain();
  EXPECT_TRUE(ItemEnabled(mount, IDC_MOUNT_SIZE));
  // Zero is just below the lowest size allowed, so it must be refused.
  SetItemText(mount, IDC_MOUNT_SIZE, "0");
  PressButton(mount, IDC_MOUNT_ACTION);
  EXPECT_EQ(Answer("Corvan/NT", IDOK, list),
            "Illegal disk size.  The specified size must be a valid\ndecimal number between 1 and 8388607.");
  // After the message the focus goes to the box at fault, so that the number can be typed over.
  EXPECT_EQ(FocusIn(mount), GetDlgItem(mount, IDC_MOUNT_SIZE));
  // Write protection and writeback exclude each other.
  Check(mount, IDC_MOUNT_WRITEBACK, true);
  gui_.Drain();
  Check(mount, IDC_MOUNT_WRITEPROTECT, true);
  gui_.Drain();
  // The box ticked last wins: writeback was on until write protection was ticked.
  EXPECT_FALSE(ItemChecked(mount, IDC_MOUNT_WRITEBACK));
  SetItemText(mount, IDC_MOUNT_SIZE, "100");
  PressButton(mount, IDC_MOUNT_ACTION);
  EXPECT_TRUE(WaitUntilGone(mount));
  // One call, although Mount was pressed twice: the refused size never reached the unit.
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].size, 100u);
  EXPECT_EQ(s.calls[0].writeProtect, 1u);
  EXPECT_EQ(s.calls[0].writeback, 0u);

  // A host drive: its name in Access Method and File, the file fields off.
  gui_.Run([list] { SendDlgItemMessageA(list, IDC_SU_LIST, LB_SETCURSEL, 0, 0); });
  // The first line is the A: drive; the list's selection decides which unit the change dialog
  // opens for.
  mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Disk Unit");
  ASSERT_TRUE(mount);
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_ACCESS), "FakeDisk A:");
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_FILE), "A:");
  // A host drive has no image file or size to choose, and the protection boxes are off along with
  // those fields.
  for (int id : {IDC_MOUNT_FILE, IDC_MOUNT_BROWSE, IDC_MOUNT_FILESIZE, IDC_MOUNT_SIZE, IDC_MOUNT_RX50,
                 IDC_MOUNT_WRITEPROTECT, IDC_MOUNT_WRITEBACK}) {
    EXPECT_FALSE(ItemEnabled(mount, id)) << id;
  }
  Close(mount, IDCANCEL);
  Close(list, IDCANCEL);
  gui_.Drain();
}

TEST_F(UnitDialogs, Rx50AsksUnlessTheSizeIs800AndForcesIt) {
  FakeStorage& s = U().fixed;  // a type without ChangeStatus: nothing changes
  // A size other than 800, so that ticking RX50 has something to ask about.
  s.size = 64;
  HWND list = OpenList(ShowDiskUnitsDialog, U().uFixed, "Disk Unit Status");
  ASSERT_TRUE(list);
  HWND mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Disk Unit");
  ASSERT_TRUE(mount);
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_SIZE), "64");
  Check(mount, IDC_MOUNT_RX50, true);
  // Cancel takes the tick back and leaves the size at 64.
  EXPECT_NE(Answer("RX50 Disk Configuration", IDCANCEL, list).find("exactly 800 blocks"), std::string::npos);
  gui_.Drain();
  EXPECT_FALSE(ItemChecked(mount, IDC_MOUNT_RX50));
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_SIZE), "64");
  Check(mount, IDC_MOUNT_RX50, true);
  Answer("RX50 Disk Configuration", IDOK, list);
  gui_.Drain();
  EXPECT_TRUE(ItemChecked(mount, IDC_MOUNT_RX50));
  // OK puts 800 in the box and locks both size controls, since an RX50 disk can have no other
  // size.
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_SIZE), "800");
  EXPECT_FALSE(ItemEnabled(mount, IDC_MOUNT_SIZE));
  EXPECT_FALSE(ItemEnabled(mount, IDC_MOUNT_FILESIZE));
  // Unchecked and checked again with 800 in the box: no question.
  Check(mount, IDC_MOUNT_RX50, false);
  gui_.Drain();
  // Clearing the box frees the size again but leaves the 800 standing, which is why the next tick
  // asks nothing.
  EXPECT_TRUE(ItemEnabled(mount, IDC_MOUNT_SIZE));
  Check(mount, IDC_MOUNT_RX50, true);
  gui_.Drain();
  // The wait is cut to 300 ms because a window that is not expected would otherwise cost the full
  // time-out.
  EXPECT_FALSE(WaitForWindow(gui_.threadId(), "RX50 Disk Configuration", "#32770", nullptr, 300));
  EXPECT_TRUE(ItemChecked(mount, IDC_MOUNT_RX50));
  // Without ChangeStatus, Mount changes nothing and the dialog stays.
  SetItemText(mount, IDC_MOUNT_FILE, "X.DSK");
  PressButton(mount, IDC_MOUNT_ACTION);
  gui_.Drain();
  EXPECT_TRUE(IsWindowVisible(mount));
  EXPECT_EQ(s.online, -1);
  Close(mount, IDC_MOUNT_CLOSE);
  Close(list, IDCANCEL);
  gui_.Drain();
}

TEST_F(UnitDialogs, TapeNamesTakeTheTapExtensionTypedOrBrowsed) {
  FakeStorage& s = U().mt0;
  // The shared tape unit starts out online; a mount can be tried just from the dismounted state.
  s.online = -1;
  s.calls.clear();
  HWND list = OpenList(ShowTapeUnitsDialog, U().uMt0, "Tape Unit Status");
  ASSERT_TRUE(list);
  HWND mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Tape Unit");
  ASSERT_TRUE(mount);
  EXPECT_TRUE(ItemChecked(mount, IDC_MOUNT_NOTIFY));
  SaveScreenshot(mount, "unitdialogs_1301_mount");
  // Browse with a name handed over: SYS1.DAT comes back as SYS1.TAP.
  ASSERT_TRUE(SendFileAnswer(mount, "C:\\TAPES\\SYS1.DAT"));
  PressButton(mount, IDC_MOUNT_BROWSE);
  // Browse puts its answer in the box on the GUI thread, so the text is read after that is done.
  gui_.Drain();
  EXPECT_EQ(ItemText(mount, IDC_MOUNT_FILE), "C:\\TAPES\\SYS1.TAP");
  // A typed name stays as it is in the box and gets its extension when Mount is pressed: SYS2.DAT
  // reaches the unit as SYS2.TAP.
  SetItemText(mount, IDC_MOUNT_FILE, "SYS2.DAT");
  Check(mount, IDC_MOUNT_NOTIFY, false);
  PressButton(mount, IDC_MOUNT_ACTION);
  EXPECT_TRUE(WaitUntilGone(mount));
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].name, "SYS2.TAP");
  EXPECT_EQ(s.calls[0].notify, 0u);
  Close(list, IDCANCEL);
  gui_.Drain();
}

TEST_F(UnitDialogs, BrowseLeavesTheCurrentFolderAlone) {
  TempDir dir;
  char original[MAX_PATH];
  // The current folder belongs to the whole process. It is put back at the end, for the other
  // tests and because Windows does not remove a folder that is some process's current one.
  ASSERT_TRUE(_getcwd(original, sizeof original));
  std::string before = dir.path();
  ASSERT_EQ(_chdir(before.c_str()), 0);
  CreateDirectoryA(dir.File("Images").c_str(), nullptr);
  std::string other = dir.File("Other");
  CreateDirectoryA(other.c_str(), nullptr);
  HWND list = OpenList(ShowConsoleUnitsDialog, U().uConsole, "Console Unit Status");
  ASSERT_TRUE(list);
  HWND change = OpenChange(list, IDC_CU_CHANGE, "Capture/End-Capture Console Data");
  ASSERT_TRUE(change);
  // The folder in the box is where Browse should start: the bare NEW.TXT typed later has to come
  // back as a file in Other.
  SetItemText(change, IDC_CC_FILE, other + "\\CAP.TXT");
  PressButton(change, IDC_CC_BROWSE);
  HWND files = WaitForWindow(gui_.threadId(), "Character Device Output Files (*.txt)");
  ASSERT_TRUE(files);
  HWND name = FindControl(files, 0x47C);  // the file name box
  // The second id serves file dialogs that have no control with the first.
  if (!name) name = FindControl(files, 0x480);
  ASSERT_TRUE(name);
  SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("NEW.TXT"));
  // Posted so that this thread does not wait inside the file dialog while it closes.
  PostMessageA(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(WaitUntilGone(files));
  gui_.Drain();
  EXPECT_EQ(ItemText(change, IDC_CC_FILE), other + "\\NEW.TXT");
  // The system's file dialog can move the current folder to the one it shows, so the folder is
  // compared after a file has been picked elsewhere.
  char now[MAX_PATH];
  EXPECT_TRUE(_getcwd(now, sizeof now));
  EXPECT_EQ(std::string(now), before);
  Close(change, IDC_CC_CANCEL);
  Close(list, IDCANCEL);
  gui_.Drain();
  _chdir(original);
}

TEST_F(UnitDialogs, PrinterConnectAndDisconnect) {
  FakeChar& p = U().printer;
  p.calls.clear();
  HWND list = OpenList(ShowPrinterUnitsDialog, U().uPrinter, "Printer Unit Status");
  ASSERT_TRUE(list);
  HWND change = OpenChange(list, IDC_CU_CHANGE, "Connect/Disconnect Printer Unit");
  ASSERT_TRUE(change);
  EXPECT_EQ(ItemText(change, IDC_CC_FILE), "OUT.LPT");
  EXPECT_EQ(ItemText(change, IDC_CC_ACTION), "Connec&t");
  // The position in the mode box is the mode itself, so the record's 3 selects the fourth entry.
  EXPECT_EQ(SendDlgItemMessageA(change, IDC_CC_MODE, CB_GETCURSEL, 0, 0), 3);
  SaveScreenshot(change, "unitdialogs_1500_printer");
  // A single blank counts as no name once it is trimmed, and the unit is not asked.
  SetItemText(change, IDC_CC_FILE, " ");
  PressButton(change, IDC_CC_ACTION);
  EXPECT_EQ(Answer("Corvan/NT", IDOK, list), "Filename must be given");
  EXPECT_TRUE(p.calls.empty());
  SetItemText(change, IDC_CC_FILE, "NEW.LPT");
  gui_.Run([change] {
    // Setting the selection by message sends no CBN_SELCHANGE, so the test sends the notice that a
    // user's choice would cause.
    SendDlgItemMessageA(change, IDC_CC_MODE, CB_SETCURSEL, 2, 0);
    SendMessageA(change, WM_COMMAND, MAKEWPARAM(IDC_CC_MODE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(change, IDC_CC_MODE)));
  });
  PressButton(change, IDC_CC_ACTION);
  EXPECT_TRUE(WaitUntilGone(change));
  ASSERT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(p.calls[0], std::make_pair(1u, std::string("NEW.LPT")));
  EXPECT_EQ(p.mode, 2u);
  // The line is already up to date when the change dialog is gone.
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "Printer\tFakeLpt\tConnected\tNEW.LPT");

  change = OpenChange(list, IDC_CU_CHANGE, "Connect/Disconnect Printer Unit");
  ASSERT_TRUE(change);
  EXPECT_EQ(ItemText(change, IDC_CC_ACTION), "&Disconnect");
  EXPECT_FALSE(ItemEnabled(change, IDC_CC_FILE));
  // A disconnect leaves the dialog open and keeps the name, ready for another connect.
  PressButton(change, IDC_CC_ACTION);
  gui_.Drain();
  EXPECT_TRUE(IsWindowVisible(change));
  EXPECT_EQ(ItemText(change, IDC_CC_ACTION), "Connec&t");
  EXPECT_TRUE(ItemEnabled(change, IDC_CC_FILE));
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "Printer\tFakeLpt\tDisconnected\tNEW.LPT");
  Close(change, IDC_CC_CLOSE);
  Close(list, IDC_CU_DONE);
  gui_.Drain();
}

TEST_F(UnitDialogs, ConsoleCaptureAndACaptureErrorTellsTheOperator) {
  TempDir dir;
  const std::string file = dir.File("CAPTURE.TXT");
  HWND list = OpenList(ShowConsoleUnitsDialog, U().uConsole, "Console Unit Status");
  ASSERT_TRUE(list);
  HWND change = OpenChange(list, IDC_CU_CHANGE, "Capture/End-Capture Console Data");
  ASSERT_TRUE(change);
  // The same dialog serves printers and consoles; for a console the action is worded as a capture.
  EXPECT_EQ(ItemText(change, IDC_CC_ACTION), "Cap&ture");
  SetItemText(change, IDC_CC_FILE, file);
  PressButton(change, IDC_CC_ACTION);
  EXPECT_TRUE(WaitUntilGone(change));
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "ODT\tFakeCon\tCaptured\t" + file);
  EXPECT_NE(U().console->captureHandle, INVALID_HANDLE_VALUE);
  Close(list, IDC_CU_DONE);
  gui_.Drain();

  // A failed write (as CaptureWrite leaves it) reported with no list open:
  // Yes opens the Consoles list on the unit.
  EnterCriticalSection(&U().console->captureLock);
  // The handle and the error text change together under the capture lock, so no other thread sees
  // a closed handle still in place.
  CloseHandle(U().console->captureHandle);
  U().console->captureHandle = INVALID_HANDLE_VALUE;
  StoreLastError(U().console, LocalText("There is not enough space on the disk."));
  LeaveCriticalSection(&U().console->captureLock);
  gui_.Post([] { ReportCaptureError(U().uConsole); });
  EXPECT_EQ(Answer("Console Capture Error", IDYES),
            "An error occurred while attempting to write console ODT capture data to file\n" + file +
                ":\nThere is not enough space on the disk.\nDo you want to attempt to restart capturing at this time?");
  // The report takes the stored text with it, so the next one has no reason left to give.
  EXPECT_EQ(U().console->lastError, nullptr);
  list = WaitForWindow(gui_.threadId(), "Console Unit Status");
  ASSERT_TRUE(list);
  // The unit kept its file name through the failure, and the capture can be restarted with it.
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "ODT\tFakeCon\tNot Captured\t" + file);

  // With the list and the unit's change dialog open: the dialog ends and
  // the notice only informs.
  change = OpenChange(list, IDC_CU_CHANGE, "Capture/End-Capture Console Data");
  ASSERT_TRUE(change);
  gui_.Post([] { ReportCaptureError(U().uConsole); });
  std::string text = Answer("Console Capture Error", IDOK);
  // The stored error was used up by the first report, so this message stops after the file name
  // and its colon.
  EXPECT_EQ(text.substr(text.size() - 2), ":\n");
  // The dialog may be gone or just hidden at this moment; either way it has ended for the user.
  EXPECT_FALSE(IsWindow(change) && IsWindowVisible(change));
  Close(list, IDCANCEL);
  gui_.Drain();
}

TEST_F(UnitDialogs, TapeDismountNoticesAndStatusRefresh) {
  FakeStorage& s = U().mt0;
  // Reporting a dismount does not carry one out, so the record is set to dismounted by hand.
  s.online = -1;
  // No list open: the question, whose Yes opens the Tapes list on the unit.
  gui_.Post([] { ReportTapeDismount(1, U().uMt0); });
  EXPECT_EQ(Answer("Tape Dismount Notification", IDYES),
            "Tape unit MT0 has been dismounted.\nDo you want to mount a new tape at this time?");
  HWND list = WaitForWindow(gui_.threadId(), "Tape Unit Status");
  ASSERT_TRUE(list);
  // Yes opens the list with the unit already selected, so Change leads straight to mounting a new
  // tape.
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST).substr(0, 4), "MT0\t");

  // The unit's mount dialog open: it ends, and the notice comes even without
  // the ask flag, as information.
  HWND mount = OpenChange(list, IDC_SU_CHANGE, "Mount/Dismount Tape Unit");
  ASSERT_TRUE(mount);
  gui_.Post([] { ReportTapeDismount(0, U().uMt0); });
  // The question is left out because the list is already open for mounting a tape, so OK is the
  // answer here.
  EXPECT_EQ(Answer("Tape Dismount Notification", IDOK), "Tape unit MT0 has been dismounted.\n");
  EXPECT_TRUE(WaitUntilGone(mount));
  Close(list, IDCANCEL);
  gui_.Drain();

  // A status change redraws the unit's line and keeps the selection.
  list = OpenList(ShowDiskUnitsDialog, U().uDl0, "Disk Unit Status");
  ASSERT_TRUE(list);
  const std::string selected = SelectedLine(list, IDC_SU_LIST);
  // The record is changed behind the dialog's back; the list learns of it through
  // RefreshUnitStatus.
  U().floppy.online = 1;
  gui_.Run([] { RefreshUnitStatus(U().uFloppy); });
  EXPECT_EQ(ListLines(list, IDC_SU_LIST)[0], "A:\tFakeDisk\tOnline\tNo\tA:");
  // The changed line is the drive's, while DL0 was selected and must remain so.
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST), selected);
  // A tape's change does not touch the Disks list.
  gui_.Run([] { RefreshUnitStatus(U().uMt0); });
  EXPECT_EQ(ListLines(list, IDC_SU_LIST).size(), 5u);
  Close(list, IDCANCEL);
  gui_.Drain();
}
