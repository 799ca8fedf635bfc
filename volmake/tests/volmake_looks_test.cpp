// volmake's windows as its own resources draw them, made in this process
// from volmake.exe's templates and painted off screen, so that no other
// window of a crowded display can stand in front: every total label shows
// the largest total it can be given whole, to the last pixel of its last
// digit.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "testsupport/programrun.h"
#include "volmake/drivetypes.h"
#include "volmake/resource.h"
#include "volmake/sizes.h"
#include "volmake/tests/pixels.h"

namespace {


// The most frequent colour of the picture: its background.
uint32_t Background(const Pixels& picture) {
  std::map<uint32_t, int> counts;
  for (int y = 0; y < picture.height(); y++) {
    for (int x = 0; x < picture.width(); x++) counts[picture.At(x, y)]++;
  }
  uint32_t background = 0;
  int most = -1;
  for (const auto& [colour, count] : counts) {
    if (count > most) {
      background = colour;
      most = count;
    }
  }
  return background;
}

// How many columns lie from the first to the last that holds a pixel other
// than the background; 0 for none.
int InkWidth(const Pixels& picture) {
  uint32_t background = Background(picture);
  int first = -1, last = -1;
  for (int x = 0; x < picture.width(); x++) {
    for (int y = 0; y < picture.height(); y++) {
      if (picture.At(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// volmake.exe's resources, and the main window's class its template names.
class VolmakeTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSA mainClass{};
    mainClass.style = CS_GLOBALCLASS;
    mainClass.lpfnWndProc = DefDlgProcA;
    mainClass.cbWndExtra = DLGWINDOWEXTRA;
    mainClass.hInstance = GetModuleHandleA(nullptr);
    mainClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    mainClass.lpszClassName = "VolmakeMain";
    RegisterClassA(&mainClass);
    module_ = LoadLibraryExA(BinPath("volmake.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    UnregisterClassA("VolmakeMain", GetModuleHandleA(nullptr));
  }
  HMODULE module_ = nullptr;
};

TEST_F(VolmakeTemplates, TotalsShowTheLargestTotalWhole) {
  // The main window shows only accepted sizes; the forms any total below
  // 2^64 (past it they show "N/A"), the drive type list one less.
  char accepted[32], any[32], listed[32];
  FormatImageSize(MAX_FORM_TOTAL, accepted, sizeof accepted);
  FormatThousands(UINT64_MAX, false, any, sizeof any);
  FormatDriveSize(DRIVE_SIZE_TOO_LARGE - 1, listed, sizeof listed);
  struct Row {
    const char* window;
    int dialog, label;
    const char* largest;
  } rows[] = {
      {"Volume Image Maker", IDD_MAIN, IDC_IMAGESIZE, accepted},
      {"Total Byte Selection", IDD_BYTES, IDC_TOTALBYTES, any},
      {"Heads Sectors and Cylinders", IDD_GEOMETRY, IDC_GEOMETRYSIZE, any},
      {"Configuration File Loader", IDD_DRIVETYPES, IDC_DRIVESIZE, listed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.window);
    HWND dialog = CreateDialogParamA(module_, MAKEINTRESOURCEA(row.dialog), nullptr, QuietDialog, 0);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    HWND label = GetDlgItem(dialog, row.label);
    ASSERT_NE(label, nullptr);
    SetWindowTextA(label, row.largest);
    RECT client;
    GetClientRect(label, &client);
    Pixels shown(client.right, client.bottom);
    SendMessageA(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(shown.dc()), PRF_CLIENT | PRF_ERASEBKGND);

    // The same text in the label's font, with room on every side.
    Pixels whole(client.right + 200, client.bottom + 20);
    HBRUSH background = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    RECT all{0, 0, client.right + 200, client.bottom + 20};
    FillRect(whole.dc(), &all, background);
    DeleteObject(background);
    HGDIOBJ font = SelectObject(whole.dc(), reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    SetBkMode(whole.dc(), TRANSPARENT);
    TextOutA(whole.dc(), 100, 10, row.largest, static_cast<int>(strlen(row.largest)));
    SelectObject(whole.dc(), font);

    EXPECT_GT(InkWidth(whole), 0);
    EXPECT_EQ(InkWidth(shown), InkWidth(whole)) << "the label shows part of " << row.largest;
    DestroyWindow(dialog);
  }
}

}  // namespace
