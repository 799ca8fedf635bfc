// Textwell's window and its commands.
#include <windows.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/gui/appsettings.h"
#include "console/gui/filedialog.h"
#include "core/util/filesearch.h"
#include "core/util/version.h"
#include "textwell/resource.h"
#include "textwell/textwellcore.h"
#include "textwell/textwellwin.h"

// The one state of the program, shared by the window procedure, the commands here and the document
// functions. The handles of the child windows are filled in during WM_CREATE; the helpers below
// send to them and so need the window to exist.
TextwellState gTextwell;

namespace {

constexpr char SETTINGS_APPLICATION[] = "Textwell";
constexpr char SETTINGS_SECTION[] = "window";
constexpr char CNF_FILES[] = "CNF files|*.cnf|All files|*.*";
constexpr char MANUAL_FILES[] = "User manuals|userman.doc|All files|*.*";
constexpr char MANUAL_NAME[] = "userman.doc";
// Height in pixels of the strip above the text, which holds the path, the check box and the
// buttons; Layout gives the rest to the text.
constexpr int STRIP_HEIGHT = 30;
constexpr char COMMENT = ';';

// The name shown in questions: the file's, or "Untitled".
std::string DocumentName() { return gTextwell.file.empty() ? "Untitled" : gTextwell.file; }

// The rich-text box keeps the flag itself: typing sets it, and loading, saving or clearing the
// document resets it.
bool Modified() { return SendMessageA(gTextwell.text, EM_GETMODIFY, 0, 0) != 0; }
// The check box is the only place this state is kept. It stops SaveTo, not typing, so a document
// can be both read only and modified.
bool ReadOnlyChecked() { return SendMessageA(gTextwell.readOnly, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void CheckReadOnly(bool on) { SendMessageA(gTextwell.readOnly, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// No name, or a file that does not exist, counts as writable, so a new document can be saved under
// its name.
bool ReadOnlyOnDisk(const std::string& file) {
  DWORD attributes = file.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

int Ask(const std::string& text, UINT buttons) {
  return MessageBoxA(gTextwell.window, text.c_str(), TEXTWELL_TITLE, buttons);
}
void ShowError(const std::string& text) {
  MessageBoxA(gTextwell.window, text.c_str(), TEXTWELL_ERROR_TITLE, MB_OK | MB_ICONSTOP);
}

// The menu bar item doubles as a status display and a save command. This runs on every change of
// the text, so the caption is compared first and the bar is redrawn only when it differs.
void ShowModified() {
  HMENU menu = GetMenu(gTextwell.window);
  const char* caption = Modified() ? "&Save Changes" : "Unmodified";
  char current[32] = "";
  GetMenuStringA(menu, ID_MODIFIED, current, sizeof current, MF_BYCOMMAND);
  if (strcmp(current, caption) == 0) return;
  ModifyMenuA(menu, ID_MODIFIED, MF_BYCOMMAND | MF_STRING, ID_MODIFIED, caption);
  DrawMenuBar(gTextwell.window);
}

void ShowTitle() {
  std::string title = std::string(TEXTWELL_TITLE) + " - " +
                       (gTextwell.file.empty() ? "Untitled" : FileNamePart(gTextwell.file.c_str()));
  SetWindowTextA(gTextwell.window, title.c_str());
  SetWindowTextA(gTextwell.path, gTextwell.file.c_str());
}

// The recent files stand between the two separators of the File menu.
void ShowHistory() {
  HMENU file = GetSubMenu(GetMenu(gTextwell.window), 0);
  // All the ids are tried, whatever the number of entries shown before; deleting one that is not
  // in the menu just fails.
  for (size_t i = 0; i < HISTORY_SIZE; i++) DeleteMenu(file, ID_HISTORY0 + static_cast<UINT>(i), MF_BYCOMMAND);
  int launch = 0;
  while (launch < GetMenuItemCount(file) && GetMenuItemID(file, launch) != ID_FILELAUNCH) launch++;
  // The separator stands just before the Launch item, at launch - 1, and each insertion pushes it
  // down. With Launch at position 8, the first entry goes in at 7 and the second at 8, so they
  // keep the order of the history.
  for (size_t i = 0; i < gTextwell.history.size(); i++) {
    char caption[MAX_PATH + 8];
    snprintf(caption, sizeof caption, "&%zu %s", i + 1, gTextwell.history[i].c_str());
    InsertMenuA(file, static_cast<UINT>(launch - 1 + static_cast<int>(i)), MF_BYPOSITION | MF_STRING,
                ID_HISTORY0 + i, caption);
  }
}

// Must run while the window and its children still exist, because the values are read from them;
// Exit therefore calls it before DestroyWindow. LoadSettings and CreateTextwellWindow read the
// same keys back.
void SaveSettings() {
  AppSettings settings = OpenAppSettings(SETTINGS_APPLICATION, SETTINGS_SECTION);
  WINDOWPLACEMENT placement{sizeof placement};
  GetWindowPlacement(gTextwell.window, &placement);
  // The normal position is the restored one even while the window is maximized, so the size to go
  // back to is not lost.
  const RECT& r = placement.rcNormalPosition;
  WriteAppSettingNumber(settings, "top", r.top);
  WriteAppSettingNumber(settings, "left", r.left);
  WriteAppSettingNumber(settings, "width", r.right - r.left);
  WriteAppSettingNumber(settings, "height", r.bottom - r.top);
  WriteAppSettingNumber(settings, "state", static_cast<long>(placement.showCmd));
  WriteAppSetting(settings, "fontname", gTextwell.logFont.lfFaceName);
  HDC screen = GetDC(gTextwell.window);
  // Pixels back to points, the reverse of LoadSettings: a height of -16 at 96 dots per inch gives
  // 16 * 72 / 96 = 12.
  long points = MulDiv(gTextwell.logFont.lfHeight < 0 ? -gTextwell.logFont.lfHeight : gTextwell.logFont.lfHeight, 72,
                       GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(gTextwell.window, screen);
  WriteAppSettingNumber(settings, "fontsize", points);
  WriteAppSettingFlag(settings, "readonly", ReadOnlyChecked());
  WriteAppSetting(settings, "askcli", gTextwell.launchCommand.c_str());
  WriteAppSetting(settings, "history", FormatHistory(gTextwell.history).c_str());
  WriteAppSetting(settings, "searchtext", gTextwell.searchText.c_str());
  WriteAppSetting(settings, "userman", gTextwell.manualFolder.c_str());
  CHARRANGE caret{};
  SendMessageA(gTextwell.text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  WriteAppSettingNumber(settings, "cursor", caret.cpMin);
  CloseAppSettings(&settings);
}

// The font handle belongs to gTextwell: each new one replaces and deletes the last, and WM_DESTROY
// deletes the final one.
void ApplyFont() {
  if (gTextwell.font) DeleteObject(gTextwell.font);
  gTextwell.font = CreateFontIndirectA(&gTextwell.logFont);
  SendMessageA(gTextwell.text, WM_SETFONT, reinterpret_cast<WPARAM>(gTextwell.font), TRUE);
}

bool Save();
bool SaveAs();

// Before the document goes: true when it may (saved, or its changes let go).
bool LeaveDocument() {
  // An unmodified document goes without a question. Otherwise callers must stop on false, since
  // what they do next discards the text.
  if (!Modified()) return true;
  std::string name = DocumentName();
  bool readOnly = ReadOnlyChecked();
  std::string text = readOnly ? name + " has been changed but you have the Read Only box checked. Do you want to "
                                       "uncheck Read Only and save the changes?"
                              : name + " has been changed. Do you want to save it?";
  int answer = Ask(text, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDNO) return true;
  if (readOnly) {
    // Checked before the box is cleared: SaveTo would refuse such a file anyway, and the tick
    // should go on matching the disk.
    if (ReadOnlyOnDisk(gTextwell.file)) {
      Ask(name + " has the read-only attribute on the disk.\nYou can not unclick Read Only until you remove the\n"
                 "read-only (or R) attribute from the file. You may use\nexplorer to remove the attribute.",
          MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    CheckReadOnly(false);
  }
  // A save that fails, or a Save As dialog that is cancelled, returns false, so the document stays
  // open with its changes.
  return Save();
}

// Takes a name as the current document, after a load, after a save under another name, or for a
// file yet to be made. It ticks Read Only when the disk demands it but does not untick it, so a
// tick set by the user carries over to the next document.
void Opened(const std::string& file) {
  gTextwell.file = file;
  if (ReadOnlyOnDisk(file)) CheckReadOnly(true);
  AddToHistory(&gTextwell.history, file);
  ShowHistory();
  ShowTitle();
  ShowModified();
}

// Opens a file; one that cannot be read may still be taken as the name of
// a new document. A relative name becomes the full path, which the window
// shows and the recent files keep whatever folder a later run starts in.
void OpenFile(const std::string& name) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small, GetFullPathNameA returns the size it needs instead of a length,
  // so n must be below the buffer's size. Otherwise the name is used as given.
  const std::string file = n > 0 && n < sizeof full ? std::string(full) : name;
  DWORD error = 0;
  if (LoadDocument(file, &error)) {
    Opened(file);
    return;
  }
  // A failed load has not touched the text box, so answering No leaves the previous document in
  // place.
  if (Ask("I could not open the file " + file + "\nDo you want to use this file name anyway?",
          MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // The name is adopted with an empty text; the file itself is not created until the first save.
  ClearDocument();
  Opened(file);
}

void OpenCommand() {
  // Settled before the dialog opens. Cancelling the dialog afterwards leaves the text in the box,
  // even if the user chose not to save it.
  if (!LeaveDocument()) return;
  char name[MAX_PATH] = "";
  FileDialogRequest request{gTextwell.window, false, CNF_FILES, "cnf", nullptr, OFN_HIDEREADONLY};
  if (AskFileName(request, name, sizeof name)) OpenFile(name);
}

// Both ways of saving end here. The refusals come before SaveDocument, so nothing is written when
// one applies; true means that the file is on the disk.
bool SaveTo(const std::string& file) {
  if (ReadOnlyChecked()) {
    Ask("This file is Read Only. You must uncheck Read Only before you can save a file.", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (ReadOnlyOnDisk(file)) {
    Ask(file + " is protected with the read-only attribute on the disk.\nYou must remove this attribute before you "
               "can save the file.\nYou can use explorer to change the read-only, or R, attribute.",
        MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  DWORD error = 0;
  if (!SaveDocument(file, &error)) {
    // A failed save is told under the program's own title, as its other save refusals.
    Ask("Error number " + std::to_string(error) + " trying to save " + file, MB_OK | MB_ICONSTOP);
    return false;
  }
  // Only a save under another name changes the title, the path and the history.
  if (file != gTextwell.file) Opened(file);
  // SaveDocument clears the modified flag without changing the text, so no EN_CHANGE comes and the
  // menu has to be updated here.
  ShowModified();
  return true;
}

bool Save() { return gTextwell.file.empty() ? SaveAs() : SaveTo(gTextwell.file); }

bool SaveAs() {
  char name[MAX_PATH];
  lstrcpynA(name, gTextwell.file.c_str(), sizeof name);
  FileDialogRequest request{gTextwell.window, true, CNF_FILES, "cnf", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT};
  // A cancelled dialog gives false without trying to save, which LeaveDocument takes as a reason
  // to stay.
  return AskFileName(request, name, sizeof name) && SaveTo(name);
}

void CloseCommand() {
  if (!LeaveDocument()) return;
  // With no name, the next Save goes to SaveAs instead of overwriting the file just closed.
  gTextwell.file.clear();
  ClearDocument();
  ShowTitle();
  ShowModified();
}

// The menu, the Exit button and WM_CLOSE all come through here, so each asks about changes and
// stores the settings. Destroying the window then leads to WM_DESTROY, which ends the message
// loop.
void Exit() {
  if (!LeaveDocument()) return;
  SaveSettings();
  DestroyWindow(gTextwell.window);
}

void ReadOnlyClicked() {
  // An automatic check box has already flipped when its click arrives, so unticked here means the
  // user has just cleared it; for a file protected on the disk the tick is put back.
  if (!ReadOnlyChecked() && ReadOnlyOnDisk(gTextwell.file)) {
    CheckReadOnly(true);
    Ask(gTextwell.file + " has the read-only attribute on the disk.\nYou can not unclick Read Only until you remove "
                         "the\nread-only (or R) attribute from the file. You may use\nexplorer to remove the attribute.",
        MB_OK | MB_ICONEXCLAMATION);
  }
}

// From the caret on; at the end, from the start when the user wants.
void FindNext() {
  if (gTextwell.searchText.empty()) return;
  CHARRANGE selection{};
  SendMessageA(gTextwell.text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  // Starts at the end of the selection, so the match selected last time is not found again. The -1
  // means up to the end of the text. FR_DOWN alone ignores case and also matches inside words.
  FINDTEXTEXA find{{selection.cpMax, -1}, gTextwell.searchText.c_str(), {0, 0}};
  LRESULT at = SendMessageA(gTextwell.text, EM_FINDTEXTEX, FR_DOWN, reinterpret_cast<LPARAM>(&find));
  // A search that began at 0 has covered the whole text, so there is nothing to gain by asking to
  // start over.
  if (at < 0 && selection.cpMax > 0) {
    if (Ask("There are no more in the file.\nDo you want to search from the beginning?", MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
      return;
    }
    // The second search runs over the whole text, not just up to the old caret, so a sole match
    // that is already selected is found again.
    find.chrg = {0, -1};
    at = SendMessageA(gTextwell.text, EM_FINDTEXTEX, FR_DOWN, reinterpret_cast<LPARAM>(&find));
  }
  if (at < 0) {
    Ask("Search string not found", MB_OK | MB_ICONINFORMATION);
    return;
  }
  SendMessageA(gTextwell.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&find.chrgText));
  SendMessageA(gTextwell.text, EM_SCROLLCARET, 0, 0);
}

void Find() {
  // Edited as a copy: cancelling or clearing the text keeps the previous search string for Find
  // Next.
  std::string text = gTextwell.searchText;
  if (!AskText(gTextwell.window, "What text do you want to find?", &text) || text.empty()) return;
  gTextwell.searchText = text;
  FindNext();
}

void ChangeComment() {
  CHARRANGE selection{};
  SendMessageA(gTextwell.text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  size_t first = static_cast<size_t>(SendMessageA(gTextwell.text, EM_EXLINEFROMCHAR, 0, selection.cpMin));
  // cpMax lies one past the last selected character. With the lines "ab" and "cd", selecting the
  // first line and its break gives 0 to 3, and 3 is already the second line; 3 - 1 = 2 keeps that
  // line out. An empty selection uses the caret's own line.
  LONG lastChar = selection.cpMax > selection.cpMin ? selection.cpMax - 1 : selection.cpMax;
  size_t last = static_cast<size_t>(SendMessageA(gTextwell.text, EM_EXLINEFROMCHAR, 0, lastChar));
  std::vector<std::string> lines = DocumentLines();
  if (last >= lines.size()) last = lines.size() - 1;
  ToggleComment(&lines, first, last, COMMENT);
  // Only the touched lines are put back, as one replacement that can be undone, so the rest of the
  // text is left alone. The second iterator is one past the last line, as ranges need.
  ReplaceDocumentLines(first, last, std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(first),
                                                             lines.begin() + static_cast<ptrdiff_t>(last) + 1));
}

void Launch() {
  std::string command = gTextwell.launchCommand;
  if (!AskText(gTextwell.window, "What would you like the command line to be?", &command) || command.empty()) return;
  // Remembered before the start is tried, so a command that fails can be corrected the next time
  // instead of typed again.
  gTextwell.launchCommand = command;
  STARTUPINFOA startup{sizeof startup};
  PROCESS_INFORMATION process{};
  // With no application name given, the first word of the command line names the program. It runs
  // on its own: closing the two handles below neither ends it nor waits for it.
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ShowError("Error " + std::to_string(GetLastError()));
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// The manual in its folder of the settings, else beside the program, else
// where the user finds it; opened by the program registered for it.
void UserManual() {
  std::string path = gTextwell.manualFolder + "\\" + MANUAL_NAME;
  if (gTextwell.manualFolder.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    // The length up to the file name, so the folder keeps its backslash and the manual's name can
    // be appended directly: "C:\tw\textwell.exe" gives "C:\tw\".
    std::string folder(program, static_cast<size_t>(FileNamePart(program) - program));
    if (!folder.empty() && GetFileAttributesA((folder + MANUAL_NAME).c_str()) != INVALID_FILE_ATTRIBUTES) {
      path = folder + MANUAL_NAME;
    } else {
      char name[MAX_PATH];
      lstrcpynA(name, MANUAL_NAME, sizeof name);
      FileDialogRequest request{gTextwell.window, false, MANUAL_FILES, nullptr, nullptr,
                                OFN_HIDEREADONLY | OFN_FILEMUSTEXIST};
      // The chosen name is checked once more, so that path holds an existing file when it reaches
      // the code below.
      if (!AskFileName(request, name, sizeof name) || GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        ShowError("User manual not found: " + path);
        return;
      }
      path = name;
    }
  }
  gTextwell.manualFolder = path.substr(0, static_cast<size_t>(FileNamePart(path.c_str()) - path.c_str()));
  if (!gTextwell.manualFolder.empty() && gTextwell.manualFolder.back() == '\\') gTextwell.manualFolder.pop_back();
  HINSTANCE result = ShellExecuteA(gTextwell.window, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteA reports success with a value above 32; anything lower is an error code.
  if (reinterpret_cast<INT_PTR>(result) <= 32) ShowError("Error " + std::to_string(reinterpret_cast<INT_PTR>(result)));
}

void ChooseEditorFont() {
  CHOOSEFONTA choose{sizeof choose};
  // The dialog works on a copy, so cancelling leaves the current font settings as they were.
  LOGFONTA font = gTextwell.logFont;
  choose.hwndOwner = gTextwell.window;
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
  if (!ChooseFontA(&choose)) return;
  gTextwell.logFont = font;
  ApplyFont();
}

void Print() {
  PRINTDLGA print{sizeof print};
  print.hwndOwner = gTextwell.window;
  // PD_RETURNDC makes the dialog hand over a device context for the chosen printer, which is ours
  // to delete at the end.
  print.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
  if (!PrintDlgA(&print)) return;
  HDC printer = print.hDC;
  DOCINFOA document{sizeof document};
  std::string name = DocumentName();
  document.lpszDocName = name.c_str();
  int width = GetDeviceCaps(printer, PHYSICALWIDTH), height = GetDeviceCaps(printer, PHYSICALHEIGHT);
  int dpiX = GetDeviceCaps(printer, LOGPIXELSX), dpiY = GetDeviceCaps(printer, LOGPIXELSY);
  FORMATRANGE range{};
  range.hdc = range.hdcTarget = printer;
  // Twips, with a margin of half an inch.
  range.rcPage = {0, 0, MulDiv(width, 1440, dpiX), MulDiv(height, 1440, dpiY)};
  // A twip is 1/1440 inch, so 720 is the half inch. Paper 5100 dots wide at 600 per inch is 5100 *
  // 1440 / 600 = 12240 twips, and the text runs from 720 to 11520.
  range.rc = {720, 720, range.rcPage.right - 720, range.rcPage.bottom - 720};
  LONG length = GetWindowTextLengthA(gTextwell.text);
  if (StartDocA(printer, &document) > 0) {
    for (LONG at = 0; at < length;) {
      range.chrg = {at, -1};
      StartPage(printer);
      // Draws as much as fits on the page and returns the index of the first character left over,
      // where the next page starts.
      LONG next = static_cast<LONG>(SendMessageA(gTextwell.text, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&range)));
      EndPage(printer);
      // A page that took no text would otherwise be repeated without end.
      if (next <= at) break;
      at = next;
    }
    EndDoc(printer);
  }
  // Frees what the box cached for the printer, so it comes after the last page and before the
  // device context is deleted.
  SendMessageA(gTextwell.text, EM_FORMATRANGE, FALSE, 0);
  DeleteDC(printer);
  // PrintDlgA allocated these two blocks and leaves them to the caller to free.
  if (print.hDevMode) GlobalFree(print.hDevMode);
  if (print.hDevNames) GlobalFree(print.hDevNames);
}

// Menu items and buttons arrive with their ids alike, which is why some pairs of ids share a case.
void Command(int id) {
  switch (id) {
    case ID_FILEOPEN:
    case IDC_BROWSE: OpenCommand(); break;
    case ID_FILESAVE: Save(); break;
    case ID_FILESAVEAS: SaveAs(); break;
    case ID_FILEPRINT: Print(); break;
    case ID_FILECLOSE: CloseCommand(); break;
    case ID_FILEMANUAL:
    case ID_MANUAL: UserManual(); break;
    case ID_FILELAUNCH: Launch(); break;
    case ID_FILEEXIT:
    case IDC_EXIT: Exit(); break;
    case ID_EDITFONT: ChooseEditorFont(); break;
    case ID_EDITCOPY: SendMessageA(gTextwell.text, WM_COPY, 0, 0); break;
    case ID_EDITCUT: SendMessageA(gTextwell.text, WM_CUT, 0, 0); break;
    // Asks for plain text explicitly, so that formatted clipboard content is not pasted as such.
    case ID_EDITPASTE: SendMessageA(gTextwell.text, EM_PASTESPECIAL, CF_TEXT, 0); break;
    case ID_EDITSELECTALL: SendMessageA(gTextwell.text, EM_SETSEL, 0, -1); break;
    case ID_EDITCOMMENT: ChangeComment(); break;
    case ID_SEARCHFIND: Find(); break;
    case ID_SEARCHFINDNEXT: FindNext(); break;
    case ID_HELPABOUT:
      Ask(std::string("Textwell\n") + ProgramVersionText() + "\n" + ProgramBuildText(), MB_OK | MB_ICONINFORMATION);
      break;
    case ID_HELPDISPLAY: Ask(std::string("Command line:\n") + GetCommandLineA(), MB_OK); break;
    case ID_MODIFIED:
      if (Modified()) Save();
      break;
    case IDC_READONLY: ReadOnlyClicked(); break;
    default:
      // The history ids are consecutive, so the distance from ID_HISTORY0 is the index in the
      // list, as ShowHistory assigned them.
      if (id >= ID_HISTORY0 && id < ID_HISTORY0 + static_cast<int>(HISTORY_SIZE)) {
        size_t index = static_cast<size_t>(id - ID_HISTORY0);
        if (index < gTextwell.history.size() && LeaveDocument()) OpenFile(std::string(gTextwell.history[index]));
      }
  }
  // Gives the keyboard back to the text after a click on a button or a dialog. Exit may have
  // destroyed the window by now, hence the test.
  if (IsWindow(gTextwell.text)) SetFocus(gTextwell.text);
}

void Layout(int width, int height) {
  int buttons = 70, check = 90, gap = 6;
  // The controls are placed from the right edge inwards and the path takes what is left. At a
  // width of 760, Exit is at 684, Browse at 608 and Read Only at 512, which leaves the path 512 -
  // 12 = 500 pixels; in a narrow window it shrinks to 0.
  int x = width - gap - buttons;
  MoveWindow(gTextwell.exit, x, 4, buttons, STRIP_HEIGHT - 8, TRUE);
  x -= gap + buttons;
  MoveWindow(gTextwell.browse, x, 4, buttons, STRIP_HEIGHT - 8, TRUE);
  x -= gap + check;
  MoveWindow(gTextwell.readOnly, x, 4, check, STRIP_HEIGHT - 8, TRUE);
  MoveWindow(gTextwell.path, gap, 6, x - 2 * gap > 0 ? x - 2 * gap : 0, STRIP_HEIGHT - 12, TRUE);
  MoveWindow(gTextwell.text, 0, STRIP_HEIGHT, width, height > STRIP_HEIGHT ? height - STRIP_HEIGHT : 0, TRUE);
}

// Created with no size; Layout places the child when WM_SIZE comes. For a child window the menu
// parameter carries the control id, which comes back in WM_COMMAND.
HWND Child(HWND parent, const char* className, const char* text, DWORD style, int id, DWORD exStyle = 0) {
  HWND child = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), gTextwell.instance, nullptr);
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return child;
}

void CreateChildren(HWND window) {
  gTextwell.path = Child(window, "STATIC", "", SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_CENTERIMAGE, IDC_FILEPATH);
  gTextwell.readOnly = Child(window, "BUTTON", "&Read Only", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_READONLY);
  gTextwell.browse = Child(window, "BUTTON", "&Browse", BS_PUSHBUTTON | WS_TABSTOP, IDC_BROWSE);
  gTextwell.exit = Child(window, "BUTTON", "E&xit", BS_PUSHBUTTON | WS_TABSTOP, IDC_EXIT);
  // The class is registered by the rich edit library, which must be loaded before this window is
  // created. The font that Child sets is replaced by ApplyFont once the settings are read.
  gTextwell.text = Child(window, RICHEDIT_CLASSA, "",
                         ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL | ES_WANTRETURN | WS_VSCROLL |
                             WS_HSCROLL | WS_TABSTOP,
                         IDC_TEXT, WS_EX_CLIENTEDGE);
  // The text mode can be changed only while the box is empty, so this has to come before any
  // document is loaded.
  SendMessageA(gTextwell.text, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO, 0);
  // Without this the box stops taking typed text at its default limit of about 32,000 characters.
  SendMessageA(gTextwell.text, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
  // A rich edit control sends no EN_CHANGE unless asked; without it the Save Changes item would
  // not follow the typing.
  SendMessageA(gTextwell.text, EM_SETEVENTMASK, 0, ENM_CHANGE);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Stored here because CreateWindowExA has not returned yet, and later messages of the
      // creation already use the global state.
      gTextwell.window = window;
      CreateChildren(window);
      return 0;
    case WM_SIZE:
      Layout(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      SetFocus(gTextwell.text);
      return 0;
    case WM_COMMAND:
      // The text box's notifications stop here; passed on to Command, each would set the focus
      // again.
      if (LOWORD(wParam) == IDC_TEXT) {
        if (HIWORD(wParam) == EN_CHANGE) ShowModified();
        return 0;
      }
      Command(LOWORD(wParam));
      return 0;
    case WM_COPYDATA:
      return TakeFileAnswer(reinterpret_cast<COPYDATASTRUCT*>(lParam));
    case WM_CLOSE:
      // Not left to DefWindowProcA, which would destroy the window even when the user chose
      // Cancel.
      Exit();
      return 0;
    case WM_QUERYENDSESSION:
      // False, after Cancel or a failed save, asks Windows not to end the session.
      return LeaveDocument();
    case WM_DESTROY:
      if (gTextwell.font) DeleteObject(gTextwell.font);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void LoadSettings(const AppSettings& settings, HWND window, int show) {
  char text[1024];
  ReadAppSetting(settings, "fontname", "Courier New", text, sizeof text);
  gTextwell.logFont = LOGFONTA{};
  lstrcpynA(gTextwell.logFont.lfFaceName, text, LF_FACESIZE);
  long points = ReadAppSettingNumber(settings, "fontsize", 12);
  HDC screen = GetDC(window);
  // Negative asks for a character height rather than a cell height. 12 points at 96 dots per inch
  // give -(12 * 96 / 72) = -16; a stored size outside 1 to 199 falls back to 12.
  gTextwell.logFont.lfHeight = -MulDiv(points > 0 && points < 200 ? static_cast<int>(points) : 12,
                                       GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(window, screen);
  gTextwell.logFont.lfCharSet = DEFAULT_CHARSET;
  // Where the face is missing, another fixed-pitch one stands in.
  gTextwell.logFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  ApplyFont();
  CheckReadOnly(ReadAppSettingFlag(settings, "readonly", false));
  ReadAppSetting(settings, "askcli", "", text, sizeof text);
  gTextwell.launchCommand = text;
  ReadAppSetting(settings, "searchtext", "", text, sizeof text);
  gTextwell.searchText = text;
  ReadAppSetting(settings, "userman", "", text, sizeof text);
  gTextwell.manualFolder = text;
  ReadAppSetting(settings, "history", "", text, sizeof text);
  gTextwell.history = ParseHistory(text);
  ShowHistory();
  WINDOWPLACEMENT placement{sizeof placement};
  GetWindowPlacement(window, &placement);
  // LONG_MIN stands for a missing entry, since 0 and negative positions are valid, for example on
  // a monitor to the left of the main one.
  long left = ReadAppSettingNumber(settings, "left", LONG_MIN), top = ReadAppSettingNumber(settings, "top", LONG_MIN);
  long width = ReadAppSettingNumber(settings, "width", 0), height = ReadAppSettingNumber(settings, "height", 0);
  // Without a full position and a size above 100 each way, the window keeps the place it was
  // created with.
  if (left != LONG_MIN && top != LONG_MIN && width > 100 && height > 100) {
    placement.rcNormalPosition = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                                      static_cast<LONG>(top + height)};
  }
  long state = ReadAppSettingNumber(settings, "state", SW_SHOWNORMAL);
  // The caller's wish wins unless it is the ordinary one. Only a maximized state is restored; a
  // run that ended minimized opens at normal size.
  placement.showCmd = show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT ? (state == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED
                                                                                                     : SW_SHOWNORMAL)
                                                                      : static_cast<UINT>(show);
  // The window was created hidden; this call both places it and shows it.
  SetWindowPlacement(window, &placement);
}

void GoToLine(unsigned line) {
  LRESULT lines = SendMessageA(gTextwell.text, EM_GETLINECOUNT, 0, 0);
  // Lines count from 1 here and from 0 in the box, so the caller must not pass 0. A number past
  // the end goes to the last line: 50 in a text of 20 lines gives index 19.
  WPARAM index = line > static_cast<unsigned>(lines) ? static_cast<WPARAM>(lines - 1) : line - 1;
  LRESULT at = SendMessageA(gTextwell.text, EM_LINEINDEX, index, 0);
  CHARRANGE caret{static_cast<LONG>(at), static_cast<LONG>(at)};
  SendMessageA(gTextwell.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  SendMessageA(gTextwell.text, EM_SCROLLCARET, 0, 0);
}

}  // namespace

// The order matters: creating the window makes the children, the settings are then applied to
// them, and only then is a document opened, since that uses the history and the Read Only box.
// False means that the class or the window could not be made.
bool CreateTextwellWindow(HINSTANCE instance, int show, const char* commandLine) {
  gTextwell.instance = instance;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = TEXTWELL_CLASS;
  if (!RegisterClassA(&windowClass)) return false;
  HWND window = CreateWindowExA(0, TEXTWELL_CLASS, TEXTWELL_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                760, 540, nullptr, LoadMenuA(instance, MAKEINTRESOURCEA(IDM_TEXTWELL)), instance,
                                nullptr);
  if (!window) return false;
  AppSettings settings = OpenAppSettings(SETTINGS_APPLICATION, SETTINGS_SECTION);
  LoadSettings(settings, window, show);
  long cursor = ReadAppSettingNumber(settings, "cursor", 0);
  CloseAppSettings(&settings);
  // Gives the program a valid empty document, which stays when the command line names no file.
  ClearDocument();
  ShowTitle();
  TextwellCommand command = ParseTextwellCommand(commandLine);
  if (!command.file.empty()) {
    // Compared before OpenFile, which adds this file to the history and would make the test
    // meaningless.
    bool sameAsLast = !gTextwell.history.empty() && lstrcmpiA(gTextwell.history[0].c_str(), command.file.c_str()) == 0;
    OpenFile(command.file);
    // A line given on the command line goes before the stored caret, which is used only when the
    // file is the one most recently opened.
    if (command.line > 0) {
      GoToLine(command.line);
    } else if (sameAsLast && cursor > 0) {
      CHARRANGE caret{static_cast<LONG>(cursor), static_cast<LONG>(cursor)};
      SendMessageA(gTextwell.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
      SendMessageA(gTextwell.text, EM_SCROLLCARET, 0, 0);
    }
  }
  ShowModified();
  SetFocus(gTextwell.text);
  return true;
}
