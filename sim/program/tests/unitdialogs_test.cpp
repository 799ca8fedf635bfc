// CORVANSIM.exe's unit dialogs, driven from outside as an operator would
// (menu commands to the frame, control ids in the dialogs): a file disk
// dismounted and another image mounted, read through the board; a tape
// unloaded with Notify on brings up the question whose Yes opens the Tapes
// list; a printer disconnected and connected to another file; a console
// capture file whose write fails is reported.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/gui/unitdlgids.h"
#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "core/program/resource.h"
#include "devices/disk/blockstatus.h"
#include "sim/board/simclient.h"
#include "sim/firmware/x86state.h"
#include "sim/program/tests/blockfirmware.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/waits.h"
#include "testsupport/windowprobe.h"

namespace {

// Units take the physical table's slots in the order of their lines; the
// CPU's is 0. The CPU's control block (38 bytes, rounded to 48) is the
// first block of the simulated x86's heap and the console's the next.
constexpr uint16_t CON_UNIT = 1, DISK_UNIT = 2, TAPE_UNIT = 3;
// The shift turns a linear address into a segment with offset 0, which loses nothing only while
// the address is a multiple of 16; rounding the CPU's block to 48 keeps it so. The value also
// relies on the CON line coming straight after the CPU line in the configuration.
constexpr FarPointer CON_BLOCK = MakeFarPointer((X86_HEAP_START + 48) >> 4, 0);
constexpr BoardAddress IN_BUFFER = J11_MEMORY_BASE + 0x120000;

// The seed shifts each byte by the same amount, so images with seeds 1 and 7 differ at every
// offset: one begins 1, 14, 27 and the other 7, 20, 33.
std::string Image(uint32_t blocks, uint8_t seed) {
  std::string bytes(blocks * 512, 0);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
  return bytes;
}

bool WaitFor(const std::function<bool()>& done) { return WaitForCondition(done, HANG_WAIT_MS, 20); }

// Gives the whole line with tabs between its columns, or an empty string when nothing is selected,
// so a lost selection shows up as a failed comparison.
std::string SelectedLine(HWND dialog, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return "";
  // Across processes the line comes whole only in the wide form.
  wchar_t wide[600] = {};
  // LB_GETTEXT is told no buffer size, so the array has to hold the longest line and its
  // terminator.
  SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(wide));
  char text[600] = {};
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

// Posted, not sent: the call returns at once even if the handler opens another dialog, and the
// test stays free to drive that one. The effect therefore comes later and has to be waited for.
// The control's handle goes along as in a real notification.
void Command(HWND dialog, int id, int notification = BN_CLICKED) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Sent, so the text is in place on return, before a click posted afterwards can make the dialog
// read it.
void SetText(HWND dialog, int id, const std::string& text) {
  SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string Text(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

// The process's top-level windows (class, title, visible), for messages.
std::string ShownWindows(DWORD process) {
  std::string all = "windows:";
  for (HWND window : ProcessWindows(process)) {
    all += " " + WindowClass(window) + " \"" + WindowText(window) + "\"" + (IsWindowVisible(window) ? " visible" : "");
  }
  return all;
}

// Gives each test a fresh program with one console, disk, tape and printer, a client on each of
// its two pipes, and the frame that takes the menu commands. The clients are declared after the
// program and so are destroyed before it.
class UnitDialogsInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = program_.dir().Write("FIRST.DSK", Image(64, 1));
    second_ = program_.dir().Write("SECOND.DSK", Image(64, 7));
    program_.dir().Write("VT100.CNF", "");  // the console's terminal settings
    // The order of these lines fixes the slot numbers in the constants above: a unit inserted
    // before MT0 would send requests to the wrong unit.
    ASSERT_TRUE(program_.Start("CPU = J11\n"
                               "CON /UNITNAME:TT0 = DL11 177560 60\n"
                               "File /UNITNAME:DL0 /Name:'" + first_ + "' = RL02 174400 160\n"
                               "FileTape /UNITNAME:MT0 /Name:'" + program_.File("T") + "' /NOTIFY:ON = TS11 172520 224\n"
                               "Lpt /UNITNAME:LP0 /Name:'" + program_.File("FIRST.LPT") + "' /CONNECT:YES = LP11 177514 200\n",
                               "Kind = 1\n"));
    // Set only after a successful start. GoogleTest runs TearDown even when a later assertion here
    // fails, and a program that is running must still be ended.
    started_ = true;
    ASSERT_TRUE(program_.OpenControlPipe(&control_)) << program_.ReadText("CORVANSIM.DMP");
    ASSERT_TRUE(board_.Open(program_.controlPipe()));
    frame_ = program_.WaitForFrame();
    ASSERT_TRUE(frame_);
    pid_ = program_.run().processId();
  }
  void TearDown() override {
    if (!started_) return;
    board_.Close();
    control_.Write("X");
    // Also presses Shutdown in dialogs that hold up the exit; a program that hangs is killed and
    // its code 0xDEAD fails this check.
    EXPECT_EQ(program_.ExitCode(), 0u);
  }
  // The Devices command's list dialog, with its only or first line selected
  // as a click selects it.
  HWND OpenList(int command, const char* title, int listId) {
    PostMessageA(frame_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    HWND list = WaitForWindow(pid_, "#32770", title, HANG_WAIT_MS);
    if (!list) return nullptr;
    SendDlgItemMessageA(list, listId, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL raises no LBN_SELCHANGE by itself, so the dialog is told separately. As this is
    // posted, the list may be returned before the dialog has reacted, which is why tests wait for
    // the Change button to be enabled.
    Command(list, listId, LBN_SELCHANGE);
    return list;
  }
  HWND Window(const char* title) { return WaitForWindow(pid_, "#32770", title, HANG_WAIT_MS); }

  SimProgram program_;
  PipeClient control_;
  SimControlClient board_;
  HWND frame_ = nullptr;
  DWORD pid_ = 0;
  bool started_ = false;
  std::string first_, second_;
};

}  // namespace

TEST_F(UnitDialogsInProgram, ADiskDismountedAndAnotherImageMountedIsReadThroughTheBoard) {
  BlockFirmware x86(&board_);
  // Function 2 reads; byte offset 3 * 512 = 1536 is block 3. The first image has the value 1 there
  // and the second 7, so the same request tells which one is mounted.
  BlockPacket before = x86.Raise(DISK_UNIT, BlockRequest(2, 3 * 512, IN_BUFFER, 512));
  EXPECT_EQ(before.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(x86.Get(IN_BUFFER, 512) == Image(64, 1).substr(3 * 512, 512));

  HWND list = OpenList(IDM_DISKS, "Disk Unit Status", IDC_SU_LIST);
  ASSERT_TRUE(list);
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST), "DL0\tFile\tOnline\tNo\t" + first_);
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(list, IDC_SU_CHANGE)) != 0; }));
  Command(list, IDC_SU_CHANGE);
  HWND mount = Window("Mount/Dismount Disk Unit");
  ASSERT_TRUE(mount);
  EXPECT_EQ(Text(mount, IDC_MOUNT_ACTION), "&Dismount");
  Command(mount, IDC_MOUNT_ACTION);
  // One button serves both actions, and its caption tells which comes next. The new caption marks
  // the dismount as done; before that, the list and the read below could still show the old state.
  ASSERT_TRUE(WaitFor([&] { return Text(mount, IDC_MOUNT_ACTION) == "&Mount"; }));
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST), "DL0\tFile\tDismounted\tNo\t" + first_);
  EXPECT_EQ(x86.Raise(DISK_UNIT, BlockRequest(2, 3 * 512, IN_BUFFER, 512)).status, BLOCK_STATUS_NOT_READY);

  SetText(mount, IDC_MOUNT_FILE, second_);
  Command(mount, IDC_MOUNT_ACTION);
  // Unlike a dismount, a successful mount closes the dialog, so its disappearance is the sign to
  // go on.
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(mount); }));
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST), "DL0\tFile\tOnline\tNo\t" + second_);
  Command(list, IDC_SU_DONE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(list); }));

  BlockPacket after = x86.Raise(DISK_UNIT, BlockRequest(2, 3 * 512, IN_BUFFER, 512));
  EXPECT_EQ(after.status, BLOCK_STATUS_OK);
  EXPECT_TRUE(x86.Get(IN_BUFFER, 512) == Image(64, 7).substr(3 * 512, 512));
}

TEST_F(UnitDialogsInProgram, AnUnloadWithNotifyAsksAndYesOpensTheTapesList) {
  BlockFirmware x86(&board_);
  // The request completes while the question is still open: the same thread answers the box only
  // after Raise has returned.
  EXPECT_EQ(x86.Raise(TAPE_UNIT, BlockRequest(1, 0, 0, 0, 0x10)).status, BLOCK_STATUS_OK);
  bool found = false;
  std::string text = AnswerMessageBox(pid_, "Tape Dismount Notification", "Yes", HANG_WAIT_MS, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(text, "Tape unit MT0 has been dismounted.\nDo you want to mount a new tape at this time?");
  HWND list = Window("Tape Unit Status");
  ASSERT_TRUE(list);
  // No selection is made here, as OpenList would do: the list opened by Yes has to come up with
  // the tape's line already selected. It shows the container T by its T.TAP file.
  EXPECT_EQ(SelectedLine(list, IDC_SU_LIST), "MT0\tFileTape\tDismounted\tNo\t" + program_.File("T.TAP"));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(list, IDC_SU_CHANGE)));
  Command(list, IDC_SU_DONE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(list); })) << "the list is " << (IsWindowVisible(list) ? "shown" : "hidden")
                                                        << "; " << ShownWindows(pid_);
}

TEST_F(UnitDialogsInProgram, ACaptureStartedFromTheDialogWhoseWriteFailsIsReported) {
  // The capture file is a pipe of the test's, which goes away.
  const std::string pipeName = "\\\\.\\pipe\\" + UniquePipeName("cvcapture");
  // Inbound means that the test's end only reads and the program's end writes. The program can
  // open the pipe as soon as it exists, before ConnectNamedPipe is called.
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                 nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

  HWND list = OpenList(IDM_CONSOLES, "Console Unit Status", IDC_CU_LIST);
  ASSERT_TRUE(list);
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "TT0\tCON\tNot Captured\t");
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(list, IDC_CU_CHANGE)) != 0; }));
  Command(list, IDC_CU_CHANGE);
  HWND change = Window("Capture/End-Capture Console Data");
  ASSERT_TRUE(change);
  SetText(change, IDC_CC_FILE, pipeName);
  SendDlgItemMessageA(change, IDC_CC_MODE, CB_SETCURSEL, 5, 0);  // Write: the file must exist
  // As with the list, CB_SETCURSEL sends no notification, so the dialog has to be told of the new
  // mode before the action button is pressed.
  Command(change, IDC_CC_MODE, CBN_SELCHANGE);
  Command(change, IDC_CC_ACTION);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(change); }));
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "TT0\tCON\tCaptured\t" + pipeName);
  Command(list, IDC_CU_DONE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(list); }));

  // The capture already holds the other end, so this does not wait. The pipe must go away after
  // the capture has opened it and before the console output, so that it is the write that fails
  // and not the opening.
  ConnectNamedPipe(pipe, nullptr);
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);

  // The PDP-11 writes to its console.
  std::vector<uint8_t> block;
  ASSERT_TRUE(board_.ReadMemory(FarToLinear(CON_BLOCK), 8, &block));
  FarPointer output;
  // The far pointer to the output ring lies inside the bytes just read; copying it out avoids an
  // unaligned access.
  memcpy(&output, &block[DEVICE_BLOCK_OUTPUT_CHANNEL], 4);
  uint32_t accepted = 0;
  ASSERT_TRUE(board_.RingPut(output, "hello", &accepted));
  // The text is put in the ring before the request is raised, so it is there when the unit is told
  // of output.
  ASSERT_TRUE(board_.RaiseRequest({CON_UNIT, REQUEST_LINE_OUTPUT, 0}));

  bool found = false;
  // No leaves the capture ended, so TearDown meets no further question about it.
  std::string text = AnswerMessageBox(pid_, "Console Capture Error", "No", HANG_WAIT_MS, &found);
  ASSERT_TRUE(found);
  const std::string head = "An error occurred while attempting to write console TT0 capture data to file\n" +
                           pipeName + ":\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Only the head and the closing question are compared; the error text between them is left open.
  EXPECT_NE(text.find("\nDo you want to attempt to restart capturing at this time?"), std::string::npos);
}

TEST_F(UnitDialogsInProgram, APrinterDisconnectedAndConnectedToAnotherFile) {
  HWND list = OpenList(IDM_PRINTERS, "Printer Unit Status", IDC_CU_LIST);
  ASSERT_TRUE(list);
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "LP0\tLpt\tConnected\t" + program_.File("FIRST.LPT"));
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(list, IDC_CU_CHANGE)) != 0; }));
  Command(list, IDC_CU_CHANGE);
  HWND change = Window("Connect/Disconnect Printer Unit");
  ASSERT_TRUE(change);
  EXPECT_EQ(Text(change, IDC_CC_ACTION), "&Disconnect");
  Command(change, IDC_CC_ACTION);
  // Disconnecting leaves the dialog open for a new file name, while connecting closes it. The old
  // file stays listed until then.
  ASSERT_TRUE(WaitFor([&] { return Text(change, IDC_CC_ACTION) == "Connec&t"; }));
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "LP0\tLpt\tDisconnected\t" + program_.File("FIRST.LPT"));
  SetText(change, IDC_CC_FILE, program_.File("SECOND.LPT"));
  Command(change, IDC_CC_ACTION);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(change); }));
  EXPECT_EQ(SelectedLine(list, IDC_CU_LIST), "LP0\tLpt\tConnected\t" + program_.File("SECOND.LPT"));
  // Connecting alone creates the file; nothing has been printed yet.
  EXPECT_TRUE(program_.Exists("SECOND.LPT"));
  Command(list, IDC_CU_DONE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(list); }));
}
