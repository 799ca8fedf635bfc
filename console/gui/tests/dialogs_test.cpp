// The small dialogs and the exit path's notices: each opens, shows the
// texts it must, and its buttons do what they say.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/gui/dialogs.h"
#include "console/gui/guiids.h"
#include "console/gui/splash.h"
#include "console/gui/tests/guitestsupport.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"
#include "core/util/version.h"
#include "testsupport/testing.h"

namespace {

// Looks for a descendant window whose text equals the given string exactly. The callback is a
// captureless lambda, so the wanted text and the result travel through the LPARAM as a pointer to
// the local Search.
bool HasChildText(HWND dialog, const std::string& text) {
  struct Search {
    const std::string* text;
    bool found;
  } search{&text, false};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM argument) -> BOOL {
        Search* s = reinterpret_cast<Search*>(argument);
        if (WindowText(child) == *s->text) s->found = true;
        // Returning FALSE ends the enumeration, so the first match stops the search.
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD ThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

// Common ground of the dialog tests: gui_ supplies the thread and frame the dialogs belong to,
// while the test body acts as the user from its own thread.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    gSettings.quietMode = 1;  // no splash before the help box
    // The message log outlives a single test. It is emptied here because the tests below compare
    // the listed text as a whole.
    InitMessagesClear();
  }
  // The error position test sets this flag. Left at 1, it would break the marker test, which
  // expects the edit button to be disabled.
  void TearDown() override { gSettings.configOpened = 0; }
  GuiTestThread gui_;
};

}  // namespace

TEST_F(Dialogs, AboutShowsTheVersionAndBuildAndEndsOnOk) {
  gui_.Post([this] { ShowAboutDialog(gui_.frame()); });
  HWND about = WaitForWindow(gui_.threadId(), "About Corvan/NT");
  ASSERT_TRUE(about);
  EXPECT_EQ(ItemText(about, IDC_ABOUT_VERSION), ProgramVersionText());
  EXPECT_EQ(ItemText(about, IDC_ABOUT_BUILD), ProgramBuildText());
  PressButton(about, IDC_ABOUT_OK);
  EXPECT_TRUE(WaitUntilGone(about));
  gui_.Drain();
}

TEST_F(Dialogs, ShutdownStartsOnCancelAndAnswersByButton) {
  // IDCANCEL is what the dialog manager sends for Escape, so that way out must answer no, just as
  // the Cancel button does.
  struct Case {
    int button;
    bool shutdown;
  } cases[] = {{IDC_SHUTDOWN_YES, true}, {IDC_SHUTDOWN_CANCEL, false}, {IDCANCEL, false}};
  for (const Case& c : cases) {
    // Starts at -1, so a question that never returned cannot pass for a no (0).
    std::atomic<int> answer{-1};
    gui_.Post([this, &answer] { answer = AskShutdown(gui_.frame()) ? 1 : 0; });
    HWND dialog = WaitForWindow(gui_.threadId(), "Shutdown");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(HasChildText(dialog, "Do you want to shut down Corvan/NT?"));
    EXPECT_TRUE(HasChildText(dialog, "WARNING: This is like pulling the plug on your PDP-11 processor!"));
    // Other programs on the shared display may take the activation; the
    // dialog gives its focus control back when it is active again.
    HWND focus = gui_.Focus();
    for (int i = 0; i < 50 && !focus; i++) {
      gui_.Run([dialog] { SetForegroundWindow(dialog); });
      focus = gui_.Focus();
    }
    EXPECT_EQ(focus, GetDlgItem(dialog, IDC_SHUTDOWN_CANCEL));
    PressButton(dialog, c.button);
    // The posted lambda writes to the local answer, so it has to finish before the value is
    // compared and the variable goes out of scope.
    gui_.Drain();
    EXPECT_EQ(answer, c.shutdown ? 1 : 0) << c.button;
  }
}

TEST_F(Dialogs, InitializationMessagesListTheWholeLog) {
  LogInitMessage("Executing program: %s\n", "CORVAN.EXE");
  LogInitMessage("Board kind %d\n", 5);
  gui_.Post([this] { ShowInitMessagesDialog(gui_.frame()); });
  HWND dialog = WaitForWindow(gui_.threadId(), "Initialization Messages");
  ASSERT_TRUE(dialog);
  // Each logged line feed comes back as CR LF, the line end a multiline edit control needs.
  EXPECT_EQ(ItemText(dialog, IDC_INITMESSAGES_TEXT), "Executing program: CORVAN.EXE\r\nBoard kind 5\r\n");
  PressButton(dialog, IDC_INITMESSAGES_CLOSE);
  EXPECT_TRUE(WaitUntilGone(dialog));
  gui_.Drain();
}

TEST_F(Dialogs, AutomaticShutdownIsShownByTheGuiThreadForAnyCaller) {
  std::thread caller([] { ShowAutoShutdownDialog("Auto-shutdown complete\n"); });
  HWND dialog = WaitForWindow(gui_.threadId(), "Automatic Shutdown");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ThreadOf(dialog), gui_.threadId());
  EXPECT_EQ(ItemText(dialog, IDC_AUTOSHUTDOWN_TEXT), "Auto-shutdown complete\n");
  PressButton(dialog, IDC_AUTOSHUTDOWN_SHUTDOWN);
  caller.join();  // returns once the user closed it
  // No waiting here: the dialog must already be gone when the call returns to its caller.
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(Dialogs, CommandLineHelpShowsTheTextSizedToIt) {
  // The middle line of 100 dashes is the longest, and so decides the width checked below.
  std::string text = "Invalid command line option: /Z\n" + std::string(100, '-') + "\nCommand line: CORVAN";
  std::thread caller([&text] { ShowCommandLineHelp(text.c_str()); });
  HWND dialog = WaitForWindow(gui_.threadId(), "Command Line Help");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ItemText(dialog, IDC_HELP_TEXT), text);
  // 100 columns do not fit the template's text control: it grew.
  RECT r;
  GetClientRect(GetDlgItem(dialog, IDC_HELP_TEXT), &r);
  HDC dc = GetDC(GetDlgItem(dialog, IDC_HELP_TEXT));
  // A freshly obtained DC holds the system font. Without the control's own font selected, the
  // measured cell would not match the text shown.
  SelectObject(dc, reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, IDC_HELP_TEXT, WM_GETFONT, 0, 0)));
  SIZE cell;
  GetTextExtentPoint32A(dc, "0", 1, &cell);
  ReleaseDC(GetDlgItem(dialog, IDC_HELP_TEXT), dc);
  // The client width must be exactly the longest line: with a cell 8 pixels wide, 800.
  EXPECT_EQ(r.right, 100 * cell.cx);
  PressButton(dialog, IDC_HELP_SHUTDOWN);
  caller.join();
}

// The Fatal Error dialog, opened from another thread as the exit path does.
class FatalDialog : public Dialogs {
 protected:
  // Starts the blocking call on caller_ and returns the dialog once it shows. Close() must come
  // before a second Open(), since assigning to a std::thread that is still joinable terminates the
  // program.
  HWND Open(const std::string& message) {
    message_ = message;
    // args_ keeps bare pointers to message_ and restart_, which are members so that they outlive
    // this function while the dialog is up.
    args_ = FatalDialogArgs{&kFatalDialog, message_.c_str(), &restart_};
    caller_ = std::thread([this] { ShowFatalErrorDialog(args_); });
    return WaitForWindow(gui_.threadId(), "Fatal Error");
  }
  // Waits until the dialog call has returned, so a button that ends the dialog must be pressed
  // first. A second call does nothing.
  void Close() {
    if (caller_.joinable()) caller_.join();
  }
  // Joins for the tests that end by pressing a button without Close(); destroying a joinable
  // thread would terminate the program.
  void TearDown() override {
    Close();
    Dialogs::TearDown();
  }
  std::string message_;
  FatalDialogArgs args_{};
  volatile LONG restart_ = 0;
  std::thread caller_;
};

TEST_F(FatalDialog, MarkerLineShowsBlanksOrEllipsesWhenTheTextWraps) {
  // The 7F bytes are placeholders before the carets: blanks when no line wraps, 85 bytes
  // (ellipses) when one does.
  std::string report = "Error in line 3 of LAB.CNF\nDISK /X:1\n\x7F\x7F\x7F\x7F\x7F^^^^^\nInvalid option\n";
  HWND dialog = Open(report);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ThreadOf(dialog), gui_.threadId());
  EXPECT_EQ(ItemText(dialog, IDC_FATAL_TEXT), "Error in line 3 of LAB.CNF\nDISK /X:1\n     ^^^^^\nInvalid option\n");
  EXPECT_FALSE(ItemEnabled(dialog, IDC_FATAL_EDITCNF));  // no configuration file was opened
  PressButton(dialog, IDC_FATAL_SHUTDOWN);
  Close();
  EXPECT_EQ(restart_, 0);

  // The added line of 400 characters forces the wrap.
  std::string wide = report + std::string(400, 'w') + "\n";
  dialog = Open(wide);
  ASSERT_TRUE(dialog);
  std::string shown = ItemText(dialog, IDC_FATAL_TEXT);
  EXPECT_NE(shown.find("\x85\x85\x85\x85\x85^^^^^"), std::string::npos);
  PressButton(dialog, IDCANCEL);
}

TEST_F(FatalDialog, RestartSetsTheFlagAndEnds) {
  HWND dialog = Open("Unable to halt J11 processor");
  ASSERT_TRUE(dialog);
  PressButton(dialog, IDC_FATAL_RESTART);
  Close();
  // Read only after Close() has joined the thread, when the dialog can no longer change it.
  EXPECT_EQ(restart_, 1);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(FatalDialog, MessagesOpensTheInitializationMessagesOverIt) {
  LogInitMessage("Configuration file: LAB.CNF\n");
  HWND dialog = Open("Out of memory");
  ASSERT_TRUE(dialog);
  PressButton(dialog, IDC_FATAL_MESSAGES);
  HWND messages = WaitForWindow(gui_.threadId(), "Initialization Messages");
  ASSERT_TRUE(messages);
  EXPECT_EQ(GetWindow(messages, GW_OWNER), dialog);
  EXPECT_EQ(ItemText(messages, IDC_INITMESSAGES_TEXT), "Configuration file: LAB.CNF\r\n");
  PressButton(messages, IDC_INITMESSAGES_CLOSE);
  EXPECT_TRUE(WaitUntilGone(messages));
  EXPECT_TRUE(IsWindowVisible(dialog));
  SaveScreenshot(dialog, "fatal-error-dialog");
  PressButton(dialog, IDC_FATAL_SHUTDOWN);
}

TEST_F(FatalDialog, TakesTheErrorPositionOfTheOpenConfigurationAndClosesIt) {
  TempDir dir;
  // In the third line DISK and three blanks fill columns 1 to 7, so /X:1 starts at column 8,
  // counted from 1.
  std::string file = dir.Write("LAB.CNF", "; lab\nCPU\nDISK   /X:1 /Y:2\n");
  ConfigReader* reader;
  ConfigReaderAlloc(&reader);
  reader->commentChar = ';';
  ASSERT_TRUE(ConfigOpen(reader, file.c_str()));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(ConfigReadLine(reader));
  ASSERT_TRUE(ConfigNextToken(reader));
  ASSERT_TRUE(ConfigNextToken(reader));  // "/X:1" at column 8
  ConfigSetRunningReader(reader);
  gSettings.configOpened = 1;

  HWND dialog = Open("Invalid option");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_FATAL_EDITCNF));
  const ErrorPosition& position = CurrentErrorPosition();
  ASSERT_TRUE(position.file);
  EXPECT_EQ(std::string(position.file), std::string(reader->fileName));
  EXPECT_EQ(position.line, 3u);
  EXPECT_EQ(position.column, 8u);
  // The file is already closed while the dialog is still up.
  EXPECT_EQ(reader->file, nullptr);
  PressButton(dialog, IDC_FATAL_SHUTDOWN);
  Close();
  // The reader is withdrawn before it is freed, so the running reader never points to freed
  // memory.
  ConfigSetRunningReader(nullptr);
  ConfigReaderFree(&reader);
}
