// Textwell.exe under Wine and Xvfb, driven by messages: a large file with
// mixed line ends edited, undone and saved byte for byte, a kept edit that
// changes nothing else, the /L: line, the read-only refusals and a failed
// save, the recent files kept across runs, the About box's build, and a
// picture of the window.
#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <string>

#include "console/gui/filedialog.h"
#include "testsupport/programrun.h"
#include "testsupport/testing.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"
#include "textwell/resource.h"

namespace {

constexpr char SETTINGS_KEY[] = "Software\\Pellix Data\\Textwell";
constexpr char WINDOW_KEY[] = "Software\\Pellix Data\\Textwell\\window";

class Textwell : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY); }
};

class TextwellRun {
 public:
  TextwellRun(const std::string& arguments, const std::string& folder) {
    EXPECT_TRUE(run_.Start(BinPath("Textwell.exe"), arguments, {}, folder)) << run_.error();
    window_ = WaitForWindow(run_.processId(), "Textwell", nullptr, HANG_WAIT_MS);
    EXPECT_NE(window_, nullptr) << "no window";
    text_ = window_ ? FindControl(window_, IDC_TEXT) : nullptr;
  }
  HWND window() const { return window_; }
  HWND text() const { return text_; }
  DWORD id() const { return run_.processId(); }
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(text_, message, w, l); }
  // A menu command, as the menu sends it; it may open a message box, so
  // the test does not wait for it.
  void Command(int id) { PostMessageA(window_, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  bool Modified() { return Send(EM_GETMODIFY) != 0; }
  // Save, and wait until the document counts as saved.
  void Save() {
    Command(ID_FILESAVE);
    for (DWORD start = GetTickCount(); Modified() && GetTickCount() - start < HANG_WAIT_MS;) Sleep(20);
    EXPECT_FALSE(Modified());
  }
  std::string Answer(const char* button, const char* title = "Textwell") {
    bool found = false;
    std::string text = AnswerMessageBox(run_.processId(), title, button, HANG_WAIT_MS, &found);
    EXPECT_TRUE(found) << "no message box " << title;
    return text;
  }
  bool ReadOnlyChecked() { return SendMessageA(FindControl(window_, IDC_READONLY), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void Exit() {
    PostMessageA(FindControl(window_, IDC_EXIT), BM_CLICK, 0, 0);
    WaitEnd();
  }
  void WaitEnd() {
    DWORD code = 1;
    EXPECT_TRUE(run_.Wait(HANG_WAIT_MS, &code));
    EXPECT_EQ(code, 0u);
  }
  // The title, once it names the file.
  std::string WaitForTitle(const std::string& title) {
    std::string now;
    for (DWORD start = GetTickCount(); (now = WindowText(window_)) != title && GetTickCount() - start < HANG_WAIT_MS;) {
      Sleep(20);
    }
    return now;
  }

 private:
  ProgramRun run_;
  HWND window_ = nullptr;
  HWND text_ = nullptr;
};

// About 100 KB of configuration lines, most ending in CR LF, some in LF or
// CR alone, the last without an end.
std::string MixedFile() {
  std::string text;
  for (int i = 0; text.size() < 100000; i++) {
    text += "File /Name:'DISK" + std::to_string(i) + ".DSK' = RL02 174400 160 ; unit " + std::to_string(i);
    text += i % 7 == 3 ? "\n" : i % 11 == 5 ? "\r" : "\r\n";
  }
  return text + "; the end";
}

TEST_F(Textwell, MixedLineEndsAreSavedAsTheyWere) {
  TempDir dir;
  const std::string original = MixedFile();
  const std::string path = dir.Write("DEMO.CNF", original);
  TextwellRun textwell("\"" + path + "\"", dir.path());
  ASSERT_NE(textwell.text(), nullptr);
  EXPECT_EQ(textwell.WaitForTitle("Textwell - DEMO.CNF"), "Textwell - DEMO.CNF");
  EXPECT_EQ(WindowText(FindControl(textwell.window(), IDC_FILEPATH)), path);
  EXPECT_GT(textwell.Send(EM_GETLINECOUNT), 1500);
  EXPECT_FALSE(textwell.Modified());
  EXPECT_TRUE(SaveScreenshot(textwell.window(), "textwell-main"));

  // A key typed and undone: saved, the file is what it was.
  textwell.Send(EM_SETSEL, 100, 100);
  textwell.Send(WM_CHAR, 'X', 0);
  EXPECT_TRUE(textwell.Modified());
  textwell.Send(EM_UNDO);
  textwell.Save();
  EXPECT_TRUE(TempDir::Read(path) == original);

  // A line put before the tenth: only it is new, with the file's main end.
  LRESULT at = textwell.Send(EM_LINEINDEX, 9);
  textwell.Send(EM_SETSEL, static_cast<WPARAM>(at), at);
  textwell.Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("CPU = J11\r"));
  textwell.Save();
  size_t lineStart = 0;  // past the ninth line end
  for (int ends = 0; ends < 9; lineStart++) {
    char c = original[lineStart];
    if (c != '\r' && c != '\n') continue;
    if (c == '\r' && original[lineStart + 1] == '\n') lineStart++;
    ends++;
  }
  std::string expected = original;
  expected.insert(lineStart, "CPU = J11\r\n");
  std::string saved = TempDir::Read(path);
  EXPECT_EQ(saved.size(), original.size() + 11);
  EXPECT_EQ(saved.substr(0, 600), expected.substr(0, 600));
  EXPECT_TRUE(saved == expected);
  textwell.Exit();
}

TEST_F(Textwell, LineOfTheCommandLine) {
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 30; i++) text += "LINE" + std::to_string(i) + "\r\n";
  const std::string path = dir.Write("LINES.CNF", text);
  TextwellRun textwell("\"" + path + "\" /L:12", dir.path());
  ASSERT_NE(textwell.text(), nullptr);
  LRESULT selection = textwell.Send(EM_GETSEL);
  EXPECT_EQ(textwell.Send(EM_LINEFROMCHAR, LOWORD(selection)), 11);
  textwell.Exit();
  // A name relative to the folder Textwell starts in is shown and kept as
  // its full path.
  TextwellRun relative("LINES.CNF /L:3", dir.path());
  ASSERT_NE(relative.text(), nullptr);
  EXPECT_EQ(WindowText(FindControl(relative.window(), IDC_FILEPATH)), path);
  EXPECT_EQ(relative.Send(EM_LINEFROMCHAR, LOWORD(relative.Send(EM_GETSEL))), 2);
  relative.Exit();
  EXPECT_EQ(RegistryText(WINDOW_KEY, "history"), path);
}

TEST_F(Textwell, FindAndChangeComment) {
  TempDir dir;
  const std::string path = dir.Write("FIND.CNF", "CPU = J11\r\nFile = RL02\r\nFile = RK07\r\n");
  TextwellRun textwell("\"" + path + "\"", dir.path());
  ASSERT_NE(textwell.text(), nullptr);
  // Find asks for the text; the next one follows, then the search wraps.
  auto find = [&](const char* text) {
    HWND question = WaitForWindow(textwell.id(), "#32770", "Textwell", HANG_WAIT_MS);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(WindowText(FindControl(question, IDC_PROMPT)), "What text do you want to find?");
    SendMessageA(FindControl(question, IDC_ANSWER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    PressButton(question, "OK");
    for (DWORD start = GetTickCount(); IsWindow(question) && GetTickCount() - start < HANG_WAIT_MS;) Sleep(20);
  };
  auto selection = [&] { return LOWORD(textwell.Send(EM_GETSEL)); };
  textwell.Command(ID_SEARCHFIND);
  find("file");
  EXPECT_EQ(textwell.Send(EM_LINEFROMCHAR, selection()), 1);
  textwell.Command(ID_SEARCHFINDNEXT);
  for (DWORD start = GetTickCount(); textwell.Send(EM_LINEFROMCHAR, selection()) != 2 && GetTickCount() - start < HANG_WAIT_MS;) {
    Sleep(20);
  }
  EXPECT_EQ(textwell.Send(EM_LINEFROMCHAR, selection()), 2);
  textwell.Command(ID_SEARCHFINDNEXT);
  EXPECT_EQ(textwell.Answer("Yes"), "There are no more in the file.\nDo you want to search from the beginning?");
  EXPECT_EQ(textwell.Send(EM_LINEFROMCHAR, selection()), 1);
  textwell.Command(ID_SEARCHFIND);
  find("GPIB");
  EXPECT_EQ(textwell.Answer("Yes"), "There are no more in the file.\nDo you want to search from the beginning?");
  EXPECT_EQ(textwell.Answer("OK"), "Search string not found");

  // Change comment on the second and third lines, then back.
  textwell.Send(EM_SETSEL, static_cast<WPARAM>(textwell.Send(EM_LINEINDEX, 1)), textwell.Send(EM_LINEINDEX, 2) + 3);
  textwell.Command(ID_EDITCOMMENT);
  for (DWORD start = GetTickCount(); !textwell.Modified() && GetTickCount() - start < HANG_WAIT_MS;) Sleep(20);
  textwell.Save();
  EXPECT_EQ(TempDir::Read(path), "CPU = J11\r\n;File = RL02\r\n;File = RK07\r\n");
  textwell.Command(ID_EDITCOMMENT);
  for (DWORD start = GetTickCount(); !textwell.Modified() && GetTickCount() - start < HANG_WAIT_MS;) Sleep(20);
  textwell.Save();
  EXPECT_EQ(TempDir::Read(path), "CPU = J11\r\nFile = RL02\r\nFile = RK07\r\n");
  textwell.Exit();
}

TEST_F(Textwell, ManualAndLaunchFailuresAreReported) {
  TempDir dir;
  TextwellRun textwell("", dir.path());
  ASSERT_NE(textwell.window(), nullptr);
  // No manual beside the program, and the one the user names is not there.
  ASSERT_TRUE(SendFileAnswer(textwell.window(), dir.File("userman.doc").c_str()));
  textwell.Command(ID_MANUAL);
  std::string missing = textwell.Answer("OK", "Textwell error");
  EXPECT_EQ(missing.rfind("User manual not found: ", 0), 0u) << missing;
  // Launch runs the command line given, without a command interpreter.
  textwell.Command(ID_FILELAUNCH);
  HWND question = WaitForWindow(textwell.id(), "#32770", "Textwell", HANG_WAIT_MS);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(WindowText(FindControl(question, IDC_PROMPT)), "What would you like the command line to be?");
  const std::string command = dir.File("nothing-here.exe") + " & echo";
  SendMessageA(FindControl(question, IDC_ANSWER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(command.c_str()));
  PressButton(question, "OK");
  EXPECT_EQ(textwell.Answer("OK", "Textwell error"), "Error 2");
  textwell.Exit();
  EXPECT_EQ(RegistryText(WINDOW_KEY, "askcli"), command);
}

// About names the version and the build of this program, as its image
// says, not of another program built from the same modules.
TEST_F(Textwell, AboutShowsTheProgramsOwnBuild) {
  TempDir dir;
  TextwellRun textwell("", dir.path());
  ASSERT_NE(textwell.window(), nullptr);
  const std::string build = ProgramFileBuildText(BinPath("Textwell.exe"));
  ASSERT_NE(build, "");
  textwell.Command(ID_HELPABOUT);
  HWND about = WaitForWindow(textwell.id(), "#32770", "Textwell", HANG_WAIT_MS);
  ASSERT_NE(about, nullptr);
  SaveScreenshot(about, "textwell-about");
  EXPECT_EQ(textwell.Answer("OK"), "Textwell\nVersion 1.00\n" + build);
  textwell.Exit();
}

TEST_F(Textwell, ReadOnlyRefusals) {
  TempDir dir;
  const std::string path = dir.Write("LOCKED.CNF", "CPU = J11\r\n");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  {
    TextwellRun textwell("\"" + path + "\"", dir.path());
    ASSERT_NE(textwell.text(), nullptr);
    EXPECT_TRUE(textwell.ReadOnlyChecked());
    textwell.Send(WM_CHAR, 'X', 0);
    textwell.Command(ID_FILESAVE);
    EXPECT_EQ(textwell.Answer("OK"), "This file is Read Only. You must uncheck Read Only before you can save a file.");
    PostMessageA(FindControl(textwell.window(), IDC_READONLY), BM_CLICK, 0, 0);
    EXPECT_EQ(textwell.Answer("OK"), path + " has the read-only attribute on the disk.\nYou can not unclick Read Only "
                                            "until you remove the\nread-only (or R) attribute from the file. You may "
                                            "use\nexplorer to remove the attribute.");
    EXPECT_TRUE(textwell.ReadOnlyChecked());
    // Leaving the changed document asks; No lets the changes go.
    PostMessageA(FindControl(textwell.window(), IDC_EXIT), BM_CLICK, 0, 0);
    EXPECT_EQ(textwell.Answer("No"), path + " has been changed but you have the Read Only box checked. Do you want to "
                                            "uncheck Read Only and save the changes?");
    textwell.WaitEnd();
  }
  EXPECT_EQ(TempDir::Read(path), "CPU = J11\r\n");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Textwell, SaveRefusalsAndFailuresAreTold) {
  TempDir dir;
  const std::string locked = dir.Write("LOCKED.CNF", "CPU = J11\r\n");
  ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string nowhere = dir.File("MISSING\\NEW.CNF");
  // Held open by another program: the save fails and the file keeps its text.
  const std::string held = dir.Write("HELD.CNF", "CPU = J11\r\n");
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Case {
    std::string file, told;
  } cases[] = {
      {locked, locked + " is protected with the read-only attribute on the disk.\nYou must remove this attribute "
                        "before you can save the file.\nYou can use explorer to change the read-only, or R, attribute."},
      {nowhere, "Error number 3 trying to save " + nowhere},
      {held, "Error number 32 trying to save " + held},
  };
  TextwellRun textwell("", dir.path());
  ASSERT_NE(textwell.text(), nullptr);
  textwell.Send(WM_CHAR, 'X', 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(SendFileAnswer(textwell.window(), c.file.c_str()));
    textwell.Command(ID_FILESAVEAS);
    EXPECT_EQ(textwell.Answer("OK"), c.told);
    EXPECT_TRUE(textwell.Modified());
  }
  CloseHandle(holder);
  EXPECT_EQ(TempDir::Read(locked), "CPU = J11\r\n");
  EXPECT_EQ(TempDir::Read(held), "CPU = J11\r\n");
  WIN32_FIND_DATAA found;
  EXPECT_EQ(FindFirstFileA(dir.File("*.$$$").c_str(), &found), INVALID_HANDLE_VALUE) << "nothing left beside them";
  PostMessageA(FindControl(textwell.window(), IDC_EXIT), BM_CLICK, 0, 0);
  EXPECT_EQ(textwell.Answer("No"), "Untitled has been changed. Do you want to save it?");
  textwell.WaitEnd();
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Textwell, RecentFilesAreKept) {
  TempDir dir;
  const std::string a = dir.Write("A.CNF", "A\r\n"), b = dir.Write("B.CNF", "B\r\n");
  for (const std::string& file : {a, b}) {
    TextwellRun textwell("\"" + file + "\"", dir.path());
    ASSERT_NE(textwell.window(), nullptr);
    textwell.Exit();
  }
  ASSERT_EQ(RegistryText(WINDOW_KEY, "history"), b + "|" + a);

  TextwellRun textwell("", dir.path());
  ASSERT_NE(textwell.window(), nullptr);
  EXPECT_EQ(textwell.WaitForTitle("Textwell - Untitled"), "Textwell - Untitled");
  textwell.Command(ID_HISTORY0 + 1);
  EXPECT_EQ(textwell.WaitForTitle("Textwell - A.CNF"), "Textwell - A.CNF");
  // Save as, the name answered for the dialog: the new file is the most recent.
  const std::string c = dir.File("C.CNF");
  ASSERT_TRUE(SendFileAnswer(textwell.window(), c.c_str()));
  textwell.Command(ID_FILESAVEAS);
  EXPECT_EQ(textwell.WaitForTitle("Textwell - C.CNF"), "Textwell - C.CNF");
  EXPECT_EQ(TempDir::Read(c), "A\r\n");
  // A file that cannot be opened may still name a new document.
  ASSERT_TRUE(SendFileAnswer(textwell.window(), dir.File("NEW.CNF").c_str()));
  textwell.Command(ID_FILEOPEN);
  EXPECT_EQ(textwell.Answer("Yes"),
            "I could not open the file " + dir.File("NEW.CNF") + "\nDo you want to use this file name anyway?");
  EXPECT_EQ(textwell.WaitForTitle("Textwell - NEW.CNF"), "Textwell - NEW.CNF");
  textwell.Exit();
  EXPECT_EQ(RegistryText(WINDOW_KEY, "history"), dir.File("NEW.CNF") + "|" + c + "|" + a + "|" + b);
}

}  // namespace
