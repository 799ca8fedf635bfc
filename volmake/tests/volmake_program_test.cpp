// volmake.exe under Wine and Xvfb, driven by messages as a person drives it
// with the mouse: its windows, their icons and their pictures, the drive
// types shipped beside it, a drive type from CONTAINR.CNF to a built image
// that CORVANSIM.exe mounts, the settings in the registry, the second
// copy's rule and the default folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/gui/filedialog.h"
#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/disk/blockstatus.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/blockfirmware.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/programrun.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"
#include "volmake/drivetypes.h"
#include "volmake/tests/pixels.h"
#include "volmake/resource.h"

namespace {

constexpr char SETTINGS_KEY[] = "Software\\Pellix Data\\VOLMAKE";
constexpr char SETTINGS_SECTION[] = "Software\\Pellix Data\\VOLMAKE\\VOLMAKEWINDOW";
constexpr char TITLE[] = "Volume Image Maker";

std::string Setting(const char* name) {
  char value[512] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, SETTINGS_SECTION, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return "<missing>";
  }
  return value;
}

// The settings of every test start empty and are removed at the end.
class Volmake : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY); }
};

// A copy of the program in a folder of the test's, so that the drive types
// beside it are the test's own (or none).
std::string CopyProgram(const TempDir& dir) {
  std::string copy = dir.File("volmake.exe");
  EXPECT_TRUE(CopyFileA(BinPath("volmake.exe").c_str(), copy.c_str(), FALSE)) << GetLastError();
  return copy;
}

// The drive types as volmake's own reader lists them from the file.
std::vector<DriveTypeEntry> ReadTypes(const std::string& path) {
  std::vector<DriveTypeEntry> entries;
  FILE* file = fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return entries;
  EXPECT_TRUE(ReadDriveTypes(file, &entries));
  fclose(file);
  return entries;
}

// An entry of another program's list box. Asked in UTF-16: Wine carries an
// ANSI LB_GETTEXT between processes as UTF-16, twice the bytes asked for.
std::string ListText(HWND list, int index) {
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0 || length > static_cast<LRESULT>(4 * DRIVE_DISPLAY_WIDTH)) return "<no text>";
  std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide.data()));
  wide.resize(wcslen(wide.c_str()));
  std::string text;
  for (wchar_t c : wide) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

// Whether the window's caption shows the program's small icon (the
// system's application icon, the main window's): its opaque pixels, those
// that read the same drawn on black and on white, found together near the
// window's top left corner on the screen.
bool CaptionShowsProgramIcon(HWND window) {
  const int icon = GetSystemMetrics(SM_CXSMICON), area = 3 * icon;
  HICON program = static_cast<HICON>(LoadImageA(nullptr, IDI_APPLICATION, IMAGE_ICON, icon, icon, LR_SHARED));
  Pixels onBlack(icon, icon), onWhite(icon, icon);
  PatBlt(onWhite.dc(), 0, 0, icon, icon, WHITENESS);
  DrawIconEx(onBlack.dc(), 0, 0, program, icon, icon, 0, nullptr, DI_NORMAL);
  DrawIconEx(onWhite.dc(), 0, 0, program, icon, icon, 0, nullptr, DI_NORMAL);
  std::vector<POINT> opaque;
  for (int y = 0; y < icon; y++) {
    for (int x = 0; x < icon; x++) {
      if (onBlack.At(x, y) == onWhite.At(x, y)) opaque.push_back({x, y});
    }
  }
  if (opaque.size() < static_cast<size_t>(icon)) return false;
  RECT r;
  GetWindowRect(window, &r);
  Pixels caption(area, area);
  HDC screen = GetDC(nullptr);
  BitBlt(caption.dc(), 0, 0, area, area, screen, r.left, r.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  for (int top = 0; top + icon <= area; top++) {
    for (int left = 0; left + icon <= area; left++) {
      bool all = true;
      for (size_t i = 0; i < opaque.size() && all; i++) {
        all = caption.At(left + opaque[i].x, top + opaque[i].y) == onBlack.At(opaque[i].x, opaque[i].y);
      }
      if (all) return true;
    }
  }
  return false;
}

// The window's caption shows the program's icon, on the screen; the window
// is kept above the windows of other tests while it is looked at.
void ExpectProgramIcon(HWND form) {
  SetWindowPos(form, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(WaitForCondition([&] { return CaptionShowsProgramIcon(form); }, HANG_WAIT_MS, 50))
      << WindowText(form) << " shows another icon";
  SetWindowPos(form, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// One running copy of the program, started in a folder of its own.
class VolmakeRun {
 public:
  explicit VolmakeRun(const std::string& folder, const std::string& program = BinPath("volmake.exe")) {
    EXPECT_TRUE(run_.Start(program, "", {}, folder)) << run_.error();
    main_ = WaitForWindow(run_.processId(), "VolmakeMain", TITLE, HANG_WAIT_MS);
    EXPECT_NE(main_, nullptr) << "no main window";
  }
  HWND main() const { return main_; }
  DWORD id() const { return run_.processId(); }

  HWND Control(HWND window, int id) {
    HWND control = FindControl(window, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
  }
  std::string Text(HWND window, int id) { return WindowText(Control(window, id)); }
  void SetText(HWND window, int id, const std::string& text) {
    SendMessageA(Control(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void Click(HWND window, int id) { SendMessageA(Control(window, id), BM_CLICK, 0, 0); }
  bool Enabled(HWND window, int id) { return IsWindowEnabled(Control(window, id)) != 0; }
  void Command(HWND window, int id) { PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(id), 0); }

  // A form opened from the main window, which hides while it is open.
  HWND OpenForm(int button, const char* title) {
    PostMessageA(Control(main_, button), BM_CLICK, 0, 0);
    HWND form = WaitForWindow(run_.processId(), "#32770", title, HANG_WAIT_MS);
    EXPECT_NE(form, nullptr) << "no form " << title;
    return form;
  }
  // A message box: its text; it is answered with the button.
  std::string Answer(const char* title, const char* button) {
    bool found = false;
    std::string text = AnswerMessageBox(run_.processId(), title, button, HANG_WAIT_MS, &found);
    EXPECT_TRUE(found) << "no message box " << title;
    return text;
  }
  // The E&xit button (saves when marked) and the end of the process.
  void Exit(int how = IDC_EXIT) {
    if (how == IDC_EXIT) {
      PostMessageA(Control(main_, IDC_EXIT), BM_CLICK, 0, 0);
    } else {
      Command(main_, how);
    }
    DWORD code = 1;
    EXPECT_TRUE(run_.Wait(HANG_WAIT_MS, &code));
    EXPECT_EQ(code, 0u);
  }

 private:
  ProgramRun run_;
  HWND main_ = nullptr;
};

TEST_F(Volmake, SizeFormsAndTheirPictures) {
  TempDir dir;
  VolmakeRun volmake(dir.path());
  HWND main = volmake.main();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(volmake.Text(main, IDC_DESTINATION), dir.path() + "\\image.du0");
  EXPECT_EQ(volmake.Text(main, IDC_IMAGESIZE), "N/A");
  EXPECT_FALSE(volmake.Enabled(main, IDC_BUILD));
  ExpectProgramIcon(main);

  // Total bytes: 10 MB, then the same in blocks of 512.
  HWND bytes = volmake.OpenForm(IDC_TOTAL, "Total Byte Selection");
  ASSERT_NE(bytes, nullptr);
  ExpectProgramIcon(bytes);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_FALSE(volmake.Enabled(bytes, IDC_ACCEPT));
  volmake.SetText(bytes, IDC_COUNT, "10");
  EXPECT_EQ(volmake.Text(bytes, IDC_TOTALBYTES), "10,485,760");
  EXPECT_TRUE(volmake.Enabled(bytes, IDC_ACCEPT));
  EXPECT_FALSE(volmake.Enabled(bytes, IDC_BLOCKSIZE0 + 3));
  volmake.Click(bytes, IDC_UNIT0 + 1);  // &Blocks
  EXPECT_EQ(volmake.Text(bytes, IDC_COUNT), "20480");
  EXPECT_TRUE(volmake.Enabled(bytes, IDC_BLOCKSIZE0 + 3));
  EXPECT_EQ(volmake.Text(bytes, IDC_TOTALBYTES), "10,485,760");
  volmake.SetText(bytes, IDC_COUNT, "8388609");  // one block past 4 GB
  EXPECT_FALSE(volmake.Enabled(bytes, IDC_ACCEPT));
  volmake.SetText(bytes, IDC_COUNT, "2880");
  EXPECT_EQ(volmake.Text(bytes, IDC_TOTALBYTES), "1,474,560");
  // The largest image, in bytes, here and on the main window.
  volmake.Click(bytes, IDC_UNIT0 + 0);  // B&ytes
  EXPECT_EQ(volmake.Text(bytes, IDC_COUNT), "1474560");
  volmake.SetText(bytes, IDC_COUNT, "2147483646");
  EXPECT_EQ(volmake.Text(bytes, IDC_TOTALBYTES), "2,147,483,646");
  EXPECT_TRUE(SaveScreenshot(bytes, "volmake-bytes"));
  volmake.Click(bytes, IDC_ACCEPT);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(IsWindowVisible(bytes));
  EXPECT_EQ(volmake.Text(main, IDC_IMAGESIZE), "2,147,483,646");
  EXPECT_TRUE(volmake.Enabled(main, IDC_BUILD));
  EXPECT_TRUE(SaveScreenshot(main, "volmake-main"));

  // Geometry: a cylinders value past the scroll bar disables the bar only.
  HWND geometry = volmake.OpenForm(IDC_HST, "Heads Sectors and Cylinders");
  ASSERT_NE(geometry, nullptr);
  ExpectProgramIcon(geometry);
  volmake.SetText(geometry, IDC_FIELD0 + 0, "2");
  volmake.SetText(geometry, IDC_FIELD0 + 1, "20");
  volmake.SetText(geometry, IDC_FIELD0 + 2, "512");
  EXPECT_EQ(volmake.Text(geometry, IDC_GEOMETRYSIZE), "10,485,760");
  volmake.SetText(geometry, IDC_FIELD0 + 2, "3000");
  EXPECT_FALSE(volmake.Enabled(geometry, IDC_SCROLL0 + 2));
  EXPECT_TRUE(volmake.Enabled(geometry, IDC_ACCEPT));
  volmake.SetText(geometry, IDC_FIELD0 + 0, "two");
  EXPECT_EQ(volmake.Text(geometry, IDC_GEOMETRYSIZE), "0");
  EXPECT_FALSE(volmake.Enabled(geometry, IDC_ACCEPT));
  volmake.SetText(geometry, IDC_FIELD0 + 0, "14");
  volmake.SetText(geometry, IDC_FIELD0 + 1, "31");
  volmake.SetText(geometry, IDC_FIELD0 + 2, "561");
  volmake.Click(geometry, IDC_BAD0 + 5);  // RM8&0
  // A scroll bar moves its field.
  SendMessageA(geometry, WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(volmake.Control(geometry, IDC_SCROLL0)));
  EXPECT_EQ(volmake.Text(geometry, IDC_FIELD0), "15");
  SendMessageA(geometry, WM_HSCROLL, SB_LINELEFT, reinterpret_cast<LPARAM>(volmake.Control(geometry, IDC_SCROLL0)));
  EXPECT_EQ(volmake.Text(geometry, IDC_GEOMETRYSIZE), "124,658,688");
  // A total far past any image, whole, for the picture; not to be accepted.
  volmake.SetText(geometry, IDC_FIELD0 + 0, "256");
  volmake.SetText(geometry, IDC_FIELD0 + 1, "256");
  volmake.SetText(geometry, IDC_FIELD0 + 2, "99999999");
  volmake.Click(geometry, IDC_BLOCKSIZE0 + 6);  // 4,0&96
  EXPECT_EQ(volmake.Text(geometry, IDC_GEOMETRYSIZE), "26,843,545,331,564,544");
  EXPECT_FALSE(volmake.Enabled(geometry, IDC_ACCEPT));
  EXPECT_TRUE(SaveScreenshot(geometry, "volmake-geometry"));
  volmake.SetText(geometry, IDC_FIELD0 + 0, "14");
  volmake.SetText(geometry, IDC_FIELD0 + 1, "31");
  volmake.SetText(geometry, IDC_FIELD0 + 2, "561");
  volmake.Click(geometry, IDC_BLOCKSIZE0 + 3);  // &512
  EXPECT_EQ(volmake.Text(geometry, IDC_GEOMETRYSIZE), "124,658,688");
  volmake.Click(geometry, IDC_ACCEPT);
  EXPECT_EQ(volmake.Text(main, IDC_IMAGESIZE), "124,658,688");

  // The total form follows in blocks; Cancel changes nothing.
  bytes = volmake.OpenForm(IDC_TOTAL, "Total Byte Selection");
  EXPECT_EQ(volmake.Text(bytes, IDC_COUNT), "243474");
  EXPECT_EQ(SendMessageA(volmake.Control(bytes, IDC_UNIT0 + 1), BM_GETCHECK, 0, 0), BST_CHECKED);
  volmake.SetText(bytes, IDC_COUNT, "1");
  volmake.Click(bytes, IDCANCEL);
  EXPECT_EQ(volmake.Text(main, IDC_IMAGESIZE), "124,658,688");

  // The drive types shipped beside the program, in the file's order.
  HWND types = volmake.OpenForm(IDC_LOADCONFIG, "Configuration File Loader");
  ASSERT_NE(types, nullptr);
  ExpectProgramIcon(types);
  std::vector<DriveTypeEntry> shipped = ReadTypes(BinPath("CONTAINR.CNF"));
  HWND list = volmake.Control(types, IDC_DRIVELIST);
  ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(shipped.size()));
  ASSERT_FALSE(shipped.empty());
  for (size_t i = 0; i < shipped.size(); i++) EXPECT_EQ(ListText(list, static_cast<int>(i)), shipped[i].display);
  EXPECT_TRUE(SaveScreenshot(types, "volmake-drivetypes-shipped"));
  volmake.Click(types, IDCANCEL);
  volmake.Exit();
}

// Typed past what the form reads, a count or geometry field's end would be
// dropped unseen: the fields take no more.
TEST_F(Volmake, SizeFieldsTakeNoMoreThanTheFormReads) {
  TempDir dir;
  VolmakeRun volmake(dir.path());
  ASSERT_NE(volmake.main(), nullptr);
  const std::string typed(FIELD_TEXT_SIZE + 10, '0');
  auto type = [&](HWND form, int id) {
    volmake.SetText(form, id, "");
    for (char c : typed) SendMessageA(volmake.Control(form, id), WM_CHAR, static_cast<unsigned char>(c), 1);
    EXPECT_EQ(volmake.Text(form, id), typed.substr(0, FIELD_TEXT_SIZE - 1)) << id;
  };
  HWND bytes = volmake.OpenForm(IDC_TOTAL, "Total Byte Selection");
  ASSERT_NE(bytes, nullptr);
  type(bytes, IDC_COUNT);
  volmake.Click(bytes, IDCANCEL);
  HWND geometry = volmake.OpenForm(IDC_HST, "Heads Sectors and Cylinders");
  ASSERT_NE(geometry, nullptr);
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) type(geometry, IDC_FIELD0 + i);
  volmake.Click(geometry, IDCANCEL);
  volmake.Exit();
}

TEST_F(Volmake, NoDriveTypeFileAnywhere) {
  // The error names the file in the program's folder.
  TempDir dir;
  VolmakeRun volmake(dir.path(), CopyProgram(dir));
  ASSERT_NE(volmake.main(), nullptr);
  HWND types = volmake.OpenForm(IDC_LOADCONFIG, "Configuration File Loader");
  std::string error = volmake.Answer(TITLE, "OK");
  EXPECT_EQ(error.rfind("Error loading '", 0), 0u) << error;
  EXPECT_NE(error.find("\\CONTAINR.CNF': "), std::string::npos) << error;
  EXPECT_EQ(SendMessageA(volmake.Control(types, IDC_DRIVELIST), LB_GETCOUNT, 0, 0), 0);
  volmake.Click(types, IDCANCEL);
  volmake.Exit();
}

TEST_F(Volmake, DriveTypeToAnImageThatCorvansimMounts) {
  TempDir dir;
  dir.Write("CONTAINR.CNF",
            "; common drives\r\n"
            "DRIVE=RX50 COMMENT=\"RX50 floppy\" BLOCKS=800\r\n"
            "DRIVE=RL02 COMMENT=\"RL02 cartridge\" BAD=RL02 HEADS=2 SECTORS=40 CYLINDERS=512\r\n"
            "DRIVE=MAX COMMENT=\"the largest image\" BYTES=2147483646\r\n");
  const std::string image = dir.File("rl02.dsk");
  {
    VolmakeRun volmake(dir.path(), CopyProgram(dir));
    HWND main = volmake.main();
    ASSERT_NE(main, nullptr);
    HWND types = volmake.OpenForm(IDC_LOADCONFIG, "Configuration File Loader");
    ASSERT_NE(types, nullptr);
    HWND list = volmake.Control(types, IDC_DRIVELIST);
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(volmake.Text(types, IDC_DRIVESIZE), "409,600");  // the first is taken
    SendMessageA(list, LB_SETCURSEL, 2, 0);
    SendMessageA(types, WM_COMMAND, MAKEWPARAM(IDC_DRIVELIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(volmake.Text(types, IDC_DRIVESIZE), "2,147,483,646");
    EXPECT_TRUE(SaveScreenshot(types, "volmake-drivetypes"));
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    SendMessageA(types, WM_COMMAND, MAKEWPARAM(IDC_DRIVELIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(volmake.Text(types, IDC_DRIVESIZE), "20,971,520");
    volmake.Click(types, IDC_ACCEPT);
    EXPECT_EQ(volmake.Text(main, IDC_IMAGESIZE), "20,971,520");

    volmake.SetText(main, IDC_DESTINATION, image);
    PostMessageA(volmake.Control(main, IDC_BUILD), BM_CLICK, 0, 0);
    EXPECT_EQ(volmake.Answer(TITLE, "OK"), image + " was created with 20,971,520 bytes");
    // Building again asks before the old image goes; Cancel keeps it.
    PostMessageA(volmake.Control(main, IDC_BUILD), BM_CLICK, 0, 0);
    EXPECT_EQ(volmake.Answer(TITLE, "Cancel"), "That file already exists. I'm going to delete the old file.");
    volmake.Exit();
  }
  std::string bytes = TempDir::Read(image);
  ASSERT_EQ(bytes.size(), 20971520u);
  std::string table(1024, '\xFF');
  table.replace(0, 8, std::string("\x07\x15\x24\x00\x00\x00\x00\x00", 8));
  for (int i = 0; i < 20; i++) EXPECT_TRUE(bytes.substr(bytes.size() - 20480 + i * 1024, 1024) == table) << i;
  EXPECT_TRUE(bytes.substr(0, bytes.size() - 20480) == std::string(bytes.size() - 20480, '\0'));

  // The main program mounts it as a file disk: its blocks read back, and a
  // write lands in the image.
  SimProgram program;
  ASSERT_TRUE(program.Start("CPU = J11\nFile /Name:'" + image + "' = RL02 174400 160\n",
                            "Kind = 1\n"));
  PipeClient control;
  ASSERT_TRUE(program.OpenControlPipe(&control)) << program.ReadText("CORVANSIM.DMP");
  SimControlClient board;
  ASSERT_TRUE(board.Open(program.controlPipe()));
  BlockFirmware x86(&board);
  constexpr BoardAddress BUFFER = J11_MEMORY_BASE + 0x100000;
  BlockPacket read = x86.Raise(1, BlockRequest(2, 20971520 - 2048, BUFFER, 2048));
  EXPECT_EQ(read.status, BLOCK_STATUS_OK);
  EXPECT_EQ(read.done, 2048u);
  EXPECT_TRUE(x86.Get(BUFFER, 2048) == table + table);
  BlockPacket past = x86.Raise(1, BlockRequest(2, 20971520 - 512, BUFFER, 1024));
  EXPECT_EQ(past.status, BLOCK_STATUS_BAD_REQUEST);
  BlockPacket write = x86.Raise(1, BlockRequest(9, 0, BUFFER, 1024));
  EXPECT_EQ(write.status, BLOCK_STATUS_OK);
  board.Close();
  ASSERT_TRUE(control.Write("X"));
  EXPECT_EQ(program.ExitCode(), 0u);
  std::string after = TempDir::Read(image);
  ASSERT_EQ(after.size(), 20971520u);
  EXPECT_TRUE(after.substr(0, 1024) == table);
}

TEST_F(Volmake, SecondCopySavesNothingUnlessAsked) {
  TempDir first, second;
  VolmakeRun a(first.path());
  ASSERT_NE(a.main(), nullptr);
  {
    VolmakeRun b(second.path());
    ASSERT_NE(b.main(), nullptr);
    b.Command(b.main(), IDM_ABOUT);
    EXPECT_EQ(b.Answer("About volmake", "OK"), "Volume Image Maker\nMarch 24, 2000\nVersion 4.30\nSecondary instance");
    b.Exit();
    EXPECT_EQ(Setting("startdir"), "<missing>");
  }
  a.Command(a.main(), IDM_ABOUT);
  EXPECT_EQ(a.Answer("About volmake", "OK"), "Volume Image Maker\nMarch 24, 2000\nVersion 4.30\nPrimary instance");
  a.Exit();
  EXPECT_EQ(Setting("startdir"), first.path() + "\\");
  EXPECT_EQ(Setting("saveonexit"), "True");
  EXPECT_EQ(Setting("defaultstartup"), "True");
  EXPECT_EQ(Setting("BPS"), "512");
  EXPECT_EQ(Setting("heads"), "0");
}

TEST_F(Volmake, DefaultFolderAndStartFolder) {
  // Beside an installed main program the images go to its Images folder.
  TempDir installed;
  installed.Write("corvan.exe", "");
  installed.Write("Images\\keep", "");
  {
    VolmakeRun volmake(installed.path());
    ASSERT_NE(volmake.main(), nullptr);
    EXPECT_EQ(volmake.Text(volmake.main(), IDC_DESTINATION), installed.path() + "\\Images\\image.du0");
    volmake.Exit(IDM_EXIT);  // the menu's Exit saves nothing
    EXPECT_EQ(Setting("startdir"), "<missing>");
  }

  // Unmarking the default folder and choosing a file elsewhere makes its
  // folder the start folder, kept across runs; marking it again goes back.
  TempDir start, other;
  {
    VolmakeRun volmake(start.path());
    ASSERT_NE(volmake.main(), nullptr);
    ASSERT_TRUE(SendFileAnswer(volmake.main(), (other.path() + "\\disk.dsk").c_str()));
    volmake.Command(volmake.main(), IDM_DEFAULTFOLDER);
    for (DWORD t = GetTickCount(); volmake.Text(volmake.main(), IDC_DESTINATION).find("disk.dsk") == std::string::npos &&
                                   GetTickCount() - t < HANG_WAIT_MS;) {
      Sleep(20);
    }
    EXPECT_EQ(volmake.Text(volmake.main(), IDC_DESTINATION), other.path() + "\\disk.dsk");
    volmake.Exit();
  }
  EXPECT_EQ(Setting("startdir"), other.path() + "\\");
  EXPECT_EQ(Setting("defaultstartup"), "False");
  {
    VolmakeRun volmake(start.path());
    ASSERT_NE(volmake.main(), nullptr);
    EXPECT_EQ(volmake.Text(volmake.main(), IDC_DESTINATION), other.path() + "\\image.du0");
    volmake.Command(volmake.main(), IDM_DEFAULTFOLDER);
    for (DWORD t = GetTickCount(); volmake.Text(volmake.main(), IDC_DESTINATION).find(start.path()) == std::string::npos &&
                                   GetTickCount() - t < HANG_WAIT_MS;) {
      Sleep(20);
    }
    EXPECT_EQ(volmake.Text(volmake.main(), IDC_DESTINATION), start.path() + "\\image.du0");
    volmake.Exit();
  }
  EXPECT_EQ(Setting("startdir"), start.path() + "\\");
  EXPECT_EQ(Setting("defaultstartup"), "True");
}

}  // namespace
