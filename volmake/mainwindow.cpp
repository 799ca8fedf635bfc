// The main window: the file to create, the three ways to choose its size,
// the size chosen, Build, and the settings kept per user.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "console/gui/appsettings.h"
#include "console/gui/filedialog.h"
#include "core/util/strings.h"
#include "volmake/imagebuild.h"
#include "volmake/resource.h"
#include "volmake/volmakewin.h"

// One shared record, gVolmake, holds the windows, sizes, forms and settings that these functions
// pass between them. CreateMainWindow fills in its sizes and forms and then creates the dialog,
// whose WM_INITDIALOG stores the window handle and runs StartUp. From then on MainProc hands
// commands to Command, which opens a size form, changes a setting or calls Build. The bytes and
// geometry forms hide this window and report back through gVolmake.sizes and SetImageSize. Build
// turns that state into a request and lends BuildImage its callbacks for questions, errors and
// progress. Functions that touch controls or the menu need gVolmake.main to be set first.
VolmakeState gVolmake;

namespace {

constexpr char SETTINGS_APPLICATION[] = "VOLMAKE";
constexpr char SETTINGS_SECTION[] = "VOLMAKEWINDOW";
constexpr char INSTANCE_MUTEX[] = "VolmakeInstance";
constexpr char ALL_FILES[] = "All files|*.*";

// Set by StartUp when it puts DestinationProc in front; DestinationProc needs it to pass on what
// it does not handle.
WNDPROC gDestinationProc;  // the file name box's own procedure

HMENU Menu() { return GetMenu(gVolmake.main); }

void CheckMenu(int id, bool on) { CheckMenuItem(Menu(), id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); }

// Makes a folder ready to have a file name appended directly: "C:\packs" becomes "C:\packs\",
// while "C:" and "C:\" stay as they are. The empty case is tested first, so that folder[n - 1] is
// not read before the start of the buffer.
void AddFolderSeparator(char* folder, size_t size) {
  size_t n = strlen(folder);
  if (n == 0 || (folder[n - 1] != '\\' && folder[n - 1] != ':')) CopyText(folder + n, size - n, "\\");
}

// Joins folder and name with nothing between them, so startFolder must already end in a separator.
void ShowDefaultFileName() {
  char name[FILE_PATH_SIZE];
  snprintf(name, sizeof name, "%s%s", gVolmake.startFolder, DEFAULT_IMAGE_NAME);
  SetDlgItemTextA(gVolmake.main, IDC_DESTINATION, name);
}

// Beside an installed main program the images go to its Images folder,
// when one can be written there.
void ProbeDefaultFolder() {
  char path[FILE_PATH_SIZE];
  snprintf(path, sizeof path, "%scorvan.exe", gVolmake.startFolder);
  // Opened just to learn whether it exists; sharing both reads and writes lets the open succeed
  // beside other users of the file that allow it.
  HANDLE program = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (program == INVALID_HANDLE_VALUE) return;
  CloseHandle(program);
  snprintf(path, sizeof path, "%sImages\\volmake.tmp", gVolmake.startFolder);
  // Creating a file is the test for write access. CREATE_NEW fails when the name is already there,
  // so an existing file is neither emptied nor later deleted.
  HANDLE probe = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return;
  CloseHandle(probe);
  if (!DeleteFileA(path)) return;
  char images[FILE_PATH_SIZE];
  snprintf(images, sizeof images, "%sImages\\", gVolmake.startFolder);
  // The folder is adopted after the directory change succeeds, so on failure both the current
  // directory and startFolder stay where they were.
  if (!SetCurrentDirectoryA(images)) return;
  CopyText(gVolmake.startFolder, sizeof gVolmake.startFolder, images);
}

// Reads back the names SaveSettings writes, so a name changed in one must change in the other. It
// runs inside StartUp, after the defaults are set, because the current flags and folder are passed
// as the values to use when nothing is stored.
void LoadSettings() {
  AppSettings settings = OpenAppSettings(SETTINGS_APPLICATION, SETTINGS_SECTION);
  long left = ReadAppSettingNumber(settings, "left", 0), top = ReadAppSettingNumber(settings, "top", 0);
  SetWindowPos(gVolmake.main, nullptr, static_cast<int>(left), static_cast<int>(top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  gVolmake.sizes.sectorBytes = static_cast<uint32_t>(ReadAppSettingNumber(settings, "BPS", 0));
  // In the order of the form's field indexes: the third entry, "tracks", is what SaveSettings
  // writes from FIELD_CYLINDERS.
  static const char* const fields[GEOMETRY_FIELD_COUNT] = {"heads", "sectors", "tracks"};
  for (int i = 0; i < GEOMETRY_FIELD_COUNT; i++) {
    ReadAppSetting(settings, fields[i], "0", gVolmake.geometryForm.fields[i], FIELD_TEXT_SIZE);
  }
  long bad = ReadAppSettingNumber(settings, "badtype", 0);
  // The range is checked while the number is still signed: a stored -1 gives 0 here, where a cast
  // first would make it a huge unsigned value.
  gVolmake.sizes.badSectorType = bad >= 0 && bad <= static_cast<long>(BAD_RM80) ? static_cast<uint32_t>(bad) : 0;
  gVolmake.saveOnExit = ReadAppSettingFlag(settings, "saveonexit", gVolmake.saveOnExit);
  gVolmake.defaultStartup = ReadAppSettingFlag(settings, "defaultstartup", gVolmake.defaultStartup);
  // The stored folder counts only with the default folder turned off, so this flag has to be read
  // before "startdir".
  if (!gVolmake.defaultStartup) {
    ReadAppSetting(settings, "startdir", gVolmake.startFolder, gVolmake.startFolder, sizeof gVolmake.startFolder);
  }
  CloseAppSettings(&settings);
  CheckMenu(IDM_SAVEONEXIT, gVolmake.saveOnExit);
  CheckMenu(IDM_DEFAULTFOLDER, gVolmake.defaultStartup);
}

// Needs the main window to exist still, since the position comes from GetWindowRect. The size is
// not stored, and LoadSettings moves the window without resizing it.
void SaveSettings() {
  AppSettings settings = OpenAppSettings(SETTINGS_APPLICATION, SETTINGS_SECTION);
  RECT window;
  GetWindowRect(gVolmake.main, &window);
  WriteAppSettingNumber(settings, "top", window.top);
  WriteAppSettingNumber(settings, "left", window.left);
  WriteAppSettingNumber(settings, "BPS", static_cast<long>(gVolmake.sizes.sectorBytes));
  WriteAppSetting(settings, "heads", gVolmake.geometryForm.fields[FIELD_HEADS]);
  WriteAppSetting(settings, "sectors", gVolmake.geometryForm.fields[FIELD_SECTORS]);
  WriteAppSetting(settings, "tracks", gVolmake.geometryForm.fields[FIELD_CYLINDERS]);
  WriteAppSettingNumber(settings, "badtype", static_cast<long>(gVolmake.sizes.badSectorType));
  WriteAppSetting(settings, "startdir", gVolmake.startFolder);
  WriteAppSettingFlag(settings, "saveonexit", gVolmake.saveOnExit);
  WriteAppSettingFlag(settings, "defaultstartup", gVolmake.defaultStartup);
  CloseAppSettings(&settings);
}

// Saving comes before DestroyWindow, while the window can still tell its position. Destroying it
// brings WM_DESTROY, where MainProc posts the quit message. With save false the settings are left
// alone even if saveOnExit is set.
void EndProgram(bool save) {
  if (save && gVolmake.saveOnExit) SaveSettings();
  DestroyWindow(gVolmake.main);
}

// The buffer works both ways: it holds the name to start from and receives the chosen one. Callers
// use it again only after a true result.
bool AskSaveName(char* name, size_t size) {
  FileDialogRequest request{gVolmake.main, true, ALL_FILES, nullptr, nullptr, OFN_HIDEREADONLY};
  return AskFileName(request, name, size);
}

void SaveAs() {
  char name[FILE_PATH_SIZE];
  GetDlgItemTextA(gVolmake.main, IDC_DESTINATION, name, sizeof name);
  if (AskSaveName(name, sizeof name)) SetDlgItemTextA(gVolmake.main, IDC_DESTINATION, name);
}

// Turning the option on returns to the folder StartUp found. Turning it off asks for a file, whose
// folder becomes the new start folder; if that dialog is cancelled the option stays off and the
// folder is unchanged.
void ToggleDefaultFolder() {
  gVolmake.defaultStartup = !gVolmake.defaultStartup;
  CheckMenu(IDM_DEFAULTFOLDER, gVolmake.defaultStartup);
  if (gVolmake.defaultStartup) {
    CopyText(gVolmake.startFolder, sizeof gVolmake.startFolder, gVolmake.defaultStartFolder);
    ShowDefaultFileName();
    return;
  }
  char name[FILE_PATH_SIZE];
  CopyText(name, sizeof name, DEFAULT_IMAGE_NAME);
  if (!AskSaveName(name, sizeof name)) return;
  // The full name goes to the box before the lines below cut it down to its folder.
  SetDlgItemTextA(gVolmake.main, IDC_DESTINATION, name);
  // The offset of the file name is also the length of the folder with its separator: for
  // "D:\packs\a.img" it is 9, and ending the text there leaves "D:\packs\".
  size_t folder = static_cast<size_t>(FileNamePart(name) - name);
  name[folder] = 0;
  CopyText(gVolmake.startFolder, sizeof gVolmake.startFolder, name);
}

void About() {
  char text[256];
  snprintf(text, sizeof text, "%s\nMarch 24, 2000\nVersion 4.30\n%s", VOLMAKE_TITLE,
           gVolmake.secondary ? "Secondary instance" : "Primary instance");
  MessageBoxA(gVolmake.main, text, "About volmake", MB_OK | MB_ICONINFORMATION);
}

// The progress frame lies below the window's bottom edge while hidden: the
// window grows to show it.
void ShowProgressFrame(bool show) {
  HWND frame = GetDlgItem(gVolmake.main, IDC_PROGRESSFRAME);
  // BuildProgress calls this for each percentage, so an unchanged state must return here;
  // otherwise the window would grow again at every step.
  if ((IsWindowVisible(frame) != 0) == show) return;
  RECT frameRect, sizeFrame;
  GetWindowRect(frame, &frameRect);
  GetWindowRect(GetDlgItem(gVolmake.main, IDC_SIZEFRAME), &sizeFrame);
  // Both frames move with the window, so their distance is the same when showing and when hiding.
  // With bottoms at 460 and 400 the window grows by 60 and later shrinks by the same 60.
  int extra = frameRect.bottom - sizeFrame.bottom;
  RECT window;
  GetWindowRect(gVolmake.main, &window);
  SetWindowPos(gVolmake.main, nullptr, 0, 0, window.right - window.left,
               window.bottom - window.top + (show ? extra : -extra), SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(frame, show ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(gVolmake.main, IDC_GAUGE), show ? SW_SHOW : SW_HIDE);
  // Paints at once instead of waiting for the message loop, which Build does not return to until
  // BuildImage is done.
  UpdateWindow(gVolmake.main);
}

bool BuildAsk(void*, BuildQuestion question) {
  // Cancel is the starting answer, so a question without a case below counts as refused.
  int answer = IDCANCEL;
  switch (question) {
    case ASK_NO_SIZE:
      answer = MessageBoxA(gVolmake.main, "You need to specify the size", "", MB_OKCANCEL | MB_ICONINFORMATION);
      break;
    case ASK_REPLACE:
      // Cancel is the default button here, so a hasty Enter does not agree to deleting the file.
      answer = MessageBoxA(gVolmake.main, "That file already exists. I'm going to delete the old file.", VOLMAKE_TITLE,
                           MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
      break;
    case ASK_SLOW_FAT:
      answer = MessageBoxA(gVolmake.main,
                           "On FAT drives, files larger than 100MB can take a long time to create.\n"
                           "If you are using an NTFS drive, all files should be created quickly.",
                           VOLMAKE_TITLE, MB_OKCANCEL | MB_ICONINFORMATION);
      break;
  }
  return answer == IDOK;
}

void BuildFail(void*, const char* text) { MessageBoxA(gVolmake.main, text, VOLMAKE_TITLE, MB_OK | MB_ICONSTOP); }

// PROGRESS_HIDE is a signal rather than a percentage and puts the frame away. Other values go to
// the gauge unchanged, on the 0 to 100 range StartUp gave it.
void BuildProgress(void*, int percent) {
  if (percent == PROGRESS_HIDE) {
    ShowProgressFrame(false);
    return;
  }
  ShowProgressFrame(true);
  HWND gauge = GetDlgItem(gVolmake.main, IDC_GAUGE);
  SendMessageA(gauge, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  UpdateWindow(gauge);
}

// Runs the whole build inside the command handler: BuildImage calls back into BuildAsk, BuildFail
// and BuildProgress before it returns.
void Build() {
  char text[64];
  GetDlgItemTextA(gVolmake.main, IDC_IMAGESIZE, text, sizeof text);
  // DigitsValue skips everything but digits, so "1,048,576" reads as 1048576 and "N/A" as 0.
  // Setting the size again brings the stored value, the text and the Build controls into line with
  // what was read.
  SetImageSize(DigitsValue(text));
  char path[FILE_PATH_SIZE];
  GetDlgItemTextA(gVolmake.main, IDC_DESTINATION, path, sizeof path);
  // A field that is not a whole number leaves its variable untouched, so these zeros are what the
  // request then carries.
  uint64_t heads = 0, cylinders = 0;
  GeometryFieldValue(gVolmake.geometryForm.fields[FIELD_HEADS], &heads);
  GeometryFieldValue(gVolmake.geometryForm.fields[FIELD_CYLINDERS], &cylinders);
  // Heads and cylinders are read as 64-bit numbers and capped, not cut: 4294967296 becomes
  // UINT32_MAX, where a plain cast would give 0.
  ImageBuildRequest request{path,
                            gVolmake.sizes.imageSize,
                            gVolmake.sizes.badSectorType,
                            gVolmake.sizes.trackSectors,
                            static_cast<uint32_t>(heads > UINT32_MAX ? UINT32_MAX : heads),
                            static_cast<uint32_t>(cylinders > UINT32_MAX ? UINT32_MAX : cylinders)};
  // The null context is enough, since the callbacks find the window through gVolmake.
  ImageBuildUi ui{nullptr, BuildAsk, BuildFail, BuildProgress, ReadLocalPackClock};
  HCURSOR pointer = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  ImageBuildResult result = BuildImage(request, ui);
  SetCursor(pointer);
  // EndProgram destroys the main window, so nothing after it may use a control. Results other than
  // these two end here without a message.
  if (result == BUILD_END_PROGRAM) {
    EndProgram(false);
  } else if (result == BUILD_DONE) {
    char done[FILE_PATH_SIZE + 64];
    FormatBuildDone(path, request.size, done, sizeof done);
    MessageBoxA(gVolmake.main, done, VOLMAKE_TITLE, MB_OK);
    SetFocus(GetDlgItem(gVolmake.main, IDC_DESTINATION));
  }
}

// A double click in the file name box asks for a name.
LRESULT CALLBACK DestinationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Returning 0 keeps the double click from the edit control, which would otherwise select a word.
  if (message == WM_LBUTTONDBLCLK) {
    SaveAs();
    return 0;
  }
  return CallWindowProcA(gDestinationProc, window, message, wParam, lParam);
}

// The program's icon, large and small, in a window's caption.
void ShowProgramIcon(HWND window) {
  static const int SIZES[][2] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
  for (const auto& size : SIZES) {
    int pixels = GetSystemMetrics(size[1]);
    // LR_SHARED leaves the icon to the system, so it must not be destroyed here.
    HANDLE icon = LoadImageA(nullptr, IDI_APPLICATION, IMAGE_ICON, pixels, pixels, LR_SHARED);
    SendMessageA(window, WM_SETICON, static_cast<WPARAM>(size[0]), reinterpret_cast<LPARAM>(icon));
  }
}

// Runs once from WM_INITDIALOG, and its order matters: the folder is settled first, then the
// defaults, then the stored settings that may replace them, and last what depends on those.
void StartUp() {
  DWORD n = GetCurrentDirectoryA(sizeof gVolmake.startFolder, gVolmake.startFolder);
  // A return value as large as the buffer means the path did not fit and the buffer holds no
  // usable folder.
  if (n == 0 || n >= sizeof gVolmake.startFolder) gVolmake.startFolder[0] = 0;
  AddFolderSeparator(gVolmake.startFolder, sizeof gVolmake.startFolder);
  ProbeDefaultFolder();
  // Remembered after the probe and before LoadSettings, so ToggleDefaultFolder can return to this
  // folder whatever startdir was stored.
  CopyText(gVolmake.defaultStartFolder, sizeof gVolmake.defaultStartFolder, gVolmake.startFolder);
  gVolmake.saveOnExit = true;
  gVolmake.defaultStartup = true;
  LoadSettings();
  ShowDefaultFileName();
  // The mutex lives as long as the process.
  CreateMutexA(nullptr, FALSE, INSTANCE_MUTEX);
  // Must follow CreateMutexA directly, as another call could change the last error. It also comes
  // after LoadSettings, so a second instance turns saving off whatever was stored and does not
  // overwrite the first one's settings on exit.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    gVolmake.secondary = true;
    gVolmake.saveOnExit = false;
    CheckMenu(IDM_SAVEONEXIT, false);
  }
  gVolmake.sizes.sectorBytes = 512;
  // The size is still 0 at this point, so this shows "N/A" and disables Build until a size is
  // accepted.
  SetImageSize(gVolmake.sizes.imageSize);
  gDestinationProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      GetDlgItem(gVolmake.main, IDC_DESTINATION), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DestinationProc)));
  SendDlgItemMessageA(gVolmake.main, IDC_GAUGE, PBM_SETRANGE32, 0, 100);
}

// Button, menu and keyboard share these ids, so one case can serve several of them. An id without
// a case does nothing.
void Command(int id) {
  switch (id) {
    case IDC_BROWSE:
    case IDM_SAVEAS:
      SaveAs();
      break;
    case IDC_LOADCONFIG:
      OpenDriveTypeForm();
      break;
    case IDC_HST:
      OpenGeometryForm();
      break;
    case IDC_TOTAL:
      OpenBytesForm();
      break;
    case IDC_BUILD:
    case IDM_BUILD:
      Build();
      break;
    case IDOK:  // Enter: from the file name box on to Build
      // The Build button is disabled while the size is 0, and focus must not go to a disabled
      // control.
      if (GetFocus() == GetDlgItem(gVolmake.main, IDC_DESTINATION) &&
          IsWindowEnabled(GetDlgItem(gVolmake.main, IDC_BUILD))) {
        SetFocus(GetDlgItem(gVolmake.main, IDC_BUILD));
      }
      break;
    case IDC_EXIT:
    // Escape arrives as IDCANCEL and, like the Exit button and closing the window, saves if
    // saveOnExit is set; the menu's IDM_EXIT below leaves without saving.
    case IDCANCEL:
      EndProgram(true);
      break;
    case IDM_EXIT:
      EndProgram(false);
      break;
    case IDM_SAVEONEXIT:
      gVolmake.saveOnExit = !gVolmake.saveOnExit;
      CheckMenu(IDM_SAVEONEXIT, gVolmake.saveOnExit);
      break;
    case IDM_SAVENOW:
      // An explicit request, so saveOnExit is not consulted.
      SaveSettings();
      break;
    case IDM_DEFAULTFOLDER:
      ToggleDefaultFolder();
      break;
    case IDM_ABOUT:
      About();
      break;
  }
}

INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // CreateDialogA has not returned yet, so the handle is stored here for StartUp and the
      // functions it calls.
      gVolmake.main = dialog;
      StartUp();
      return TRUE;
    case WM_COMMAND:
      Command(LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      EndProgram(true);
      return TRUE;
    case WM_COPYDATA:
      // A dialog procedure's return value just says whether the message was handled; the answer
      // for the sender goes through DWLP_MSGRESULT.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TakeFileAnswer(reinterpret_cast<COPYDATASTRUCT*>(lParam)));
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// Returns null when the dialog cannot be created. The state is filled in before CreateDialogA
// because StartUp runs within that call: set afterwards, NewGeometryForm would wipe out the fields
// LoadSettings had read.
HWND CreateMainWindow(HINSTANCE instance, int show) {
  gVolmake.instance = instance;
  gVolmake.sizes = SharedSizes{0, 512, BAD_NONE, 0};
  gVolmake.bytesForm = NewBytesForm();
  gVolmake.geometryForm = NewGeometryForm();
  WNDCLASSA windowClass{};
  // A dialog with a class of its own needs the dialog manager's procedure and its extra window
  // bytes, or MainProc would not be reached.
  windowClass.lpfnWndProc = DefDlgProcA;
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = VOLMAKE_MAIN_CLASS;
  RegisterClassA(&windowClass);
  HWND main = CreateDialogA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainProc);
  if (main) ShowWindow(main, show);
  return main;
}

// The one place that changes the size and its display together. Writing imageSize alone would
// leave the old text and could leave Build disabled for a valid size; 0 shows as "N/A" and
// disables both the button and the menu item.
void SetImageSize(uint64_t value) {
  gVolmake.sizes.imageSize = value;
  char text[32];
  FormatImageSize(value, text, sizeof text);
  SetDlgItemTextA(gVolmake.main, IDC_IMAGESIZE, text);
  EnableWindow(GetDlgItem(gVolmake.main, IDC_BUILD), value != 0);
  EnableMenuItem(Menu(), IDM_BUILD, MF_BYCOMMAND | (value != 0 ? MF_ENABLED : MF_GRAYED));
}

// Creates a form at its first opening and keeps it, hidden between uses. After a failure the
// handle stays null, so the next opening tries again.
HWND SizeForm(HWND* form, int templateId, DLGPROC procedure) {
  if (*form) return *form;
  *form = CreateDialogA(gVolmake.instance, MAKEINTRESOURCEA(templateId), nullptr, procedure);
  if (*form) ShowProgramIcon(*form);
  return *form;
}

// The form takes the main window's place on the screen. It is enabled and shown before the main
// window is disabled and hidden, so the program keeps a window that can be active.
void OpenSizeForm(HWND form) {
  RECT main;
  GetWindowRect(gVolmake.main, &main);
  SetWindowPos(form, nullptr, main.left, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EnableWindow(form, TRUE);
  ShowWindow(form, SW_SHOW);
  EnableWindow(gVolmake.main, FALSE);
  ShowWindow(gVolmake.main, SW_HIDE);
}

void CloseSizeForm(HWND form) {
  // The main window comes back before the form goes, for if no window of the program were enabled
  // and visible, Windows could activate another program's.
  EnableWindow(gVolmake.main, TRUE);
  ShowWindow(gVolmake.main, SW_SHOW);
  EnableWindow(form, FALSE);
  ShowWindow(form, SW_HIDE);
  SetForegroundWindow(gVolmake.main);
}

// The form's button and menu item share one id, so both follow the same flag.
void EnableFormAccept(HWND form, bool enabled) {
  EnableWindow(GetDlgItem(form, IDC_ACCEPT), enabled);
  EnableMenuItem(GetMenu(form), IDC_ACCEPT, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Leaves equal text alone, which avoids flicker and, in an edit box, a needless change notice and
// a caret sent back to the start.
void SetControlText(HWND dialog, int id, const char* text) {
  char current[FILE_PATH_SIZE];
  GetDlgItemTextA(dialog, id, current, sizeof current);
  if (strcmp(current, text) != 0) SetDlgItemTextA(dialog, id, text);
}
