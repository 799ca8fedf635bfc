// The operator interface in CORVANSIM.exe, driven from outside as the
// operator would: menu commands posted to the frame, the dialogs they open
// found by title, read and answered by message. Each run keeps its
// properties under a registry subkey of its own (/K:), removed at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/gui/guiids.h"
#include "core/board/boardaddress.h"
#include "core/program/resource.h"
#include "sim/board/simclient.h"
#include "sim/program/tests/simprogram.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"
#include "testsupport/windowpicture.h"
#include "testsupport/windowprobe.h"

namespace {

constexpr char CPU_ONLY[] = "CPU = J11\n";
// A board of kind 1 with the panel's switches (0), lights (0x1234) and LEDs
// (0x12), as the CPU control block offers them.
constexpr char PANEL_BOARD[] = "Kind = 1\nPanel = 3 1234 12\n";
constexpr char ROOT_KEY[] = "Software\\Pellix Data\\Corvan";
constexpr DWORD FATAL = 0xFFFFFFFF;

// A properties subkey for this test run only, deleted when done.
class PropertiesKey {
 public:
  PropertiesKey() {
    static std::atomic<unsigned> counter{0};
    char text[64];
    snprintf(text, sizeof text, "GuiTest%lu_%u", GetCurrentProcessId(), counter.fetch_add(1));
    name_ = text;
  }
  ~PropertiesKey() { RegDeleteTreeA(HKEY_CURRENT_USER, Path().c_str()); }
  const std::string& name() const { return name_; }
  std::string Path() const { return std::string(ROOT_KEY) + "\\" + name_; }
  std::string Argument() const { return "/K:" + name_; }
  // A string value of the key; empty when missing.
  std::string Value(const char* value) const { return RegistryText(Path(), value); }

 private:
  std::string name_;
};

// A program started and past its start-up (its remote-control pipe is
// open).
struct Running {
  SimProgram program;
  PipeClient pipe;
  HWND frame = nullptr;

  bool Start(const std::string& config, const std::string& scenario, const std::string& arguments) {
    if (!program.Start(config, scenario, arguments)) return false;
    if (!program.OpenControlPipe(&pipe)) return false;
    frame = program.WaitForFrame();
    return frame != nullptr;
  }
  DWORD pid() { return program.run().processId(); }
  void Command(int id) { PostMessageA(frame, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  HWND Dialog(const char* title, uint32_t waitMs = HANG_WAIT_MS) { return WaitForWindow(pid(), "#32770", title, waitMs); }
  // Halts (or continues) the J11 and waits for the frame's notice.
  bool RunState(bool running) {
    char notice = running ? 'R' : 'H';
    if (!pipe.Write(std::string(1, notice))) return false;
    return pipe.ReadUntil(notice, HANG_WAIT_MS).find(notice) != std::string::npos;
  }
  DWORD Exit() {
    pipe.Write("X");
    return program.ExitCode();
  }
};

std::string ItemText(HWND dialog, int id) {
  std::vector<char> text(16384);
  GetDlgItemTextA(dialog, id, text.data(), static_cast<int>(text.size()));
  return text.data();
}

bool Checked(HWND dialog, int id) { return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// A button pressed by message; posted, so a box it opens does not hold the
// test.
void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool Gone(HWND window, uint32_t waitMs = HANG_WAIT_MS) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < waitMs; Sleep(50)) {
    if (!IsWindow(window) || !IsWindowVisible(window)) return true;
  }
  return false;
}

std::string ReadFileBytes(const std::string& path) { return TempDir::Read(path); }

}  // namespace

// Each dialog of the menu opens from its command with its texts, and
// closes again; the frame's title names the board and the configuration.
TEST(Program, MenuCommandsOpenTheirDialogs) {
  PropertiesKey key;
  Running run;
  ASSERT_TRUE(run.Start(CPU_ONLY, PANEL_BOARD, key.Argument()));
  std::string title = "Corvan/NT - " + run.program.board() + " [" + run.program.File("CONFIG.CNF") + "]";
  for (int i = 0; i < 100 && WindowText(run.frame) != title; i++) Sleep(50);
  EXPECT_EQ(WindowText(run.frame), title);

  struct Case {
    int command;
    const char* title;
    int item;          // a control whose text is checked
    const char* text;  // the start of its text
    int close;
  };
  const Case cases[] = {
      {IDM_ABOUT, "About Corvan/NT", IDC_ABOUT_VERSION, "Version ", IDC_ABOUT_OK},
      {IDM_INITMESSAGES, "Initialization Messages", IDC_INITMESSAGES_TEXT, "Executing program: ",
       IDC_INITMESSAGES_CLOSE},
      {IDM_PROPERTIES, "Properties", IDC_PROP_FACE, "Lucida Console", IDC_PROP_CANCEL},
      {IDM_ENABLEMENU, "Enable Menu", IDC_EM_MANUAL, "View Corvan User's Manual", IDC_ENABLEMENU_CANCEL},
      {IDM_SWITCHES, "Set Switches Value", IDC_SWITCHES_EDIT, "000000", IDC_SWITCHES_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    run.Command(c.command);
    HWND dialog = run.Dialog(c.title);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, c.item).rfind(c.text, 0), 0u) << ItemText(dialog, c.item);
    Click(dialog, c.close);
    EXPECT_TRUE(Gone(dialog));
  }

  // Shutdown and Exit asks first (Prompt before Shutdown is on by
  // default); Cancel keeps the program, Shutdown ends it with code 0.
  run.Command(IDM_EXIT);
  HWND ask = run.Dialog("Shutdown");
  ASSERT_NE(ask, nullptr);
  std::vector<std::string> texts = ChildTexts(ask);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Do you want to shut down Corvan/NT?"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "WARNING: This is like pulling the plug on your PDP-11 processor!"),
            texts.end());
  Click(ask, IDC_SHUTDOWN_CANCEL);
  EXPECT_TRUE(Gone(ask));
  DWORD code;
  EXPECT_FALSE(run.program.run().Wait(1000, &code)) << "Cancel ended the program";
  run.Command(IDM_EXIT);
  ask = run.Dialog("Shutdown");
  ASSERT_NE(ask, nullptr);
  Click(ask, IDC_SHUTDOWN_YES);
  EXPECT_EQ(run.program.ExitCode(), 0u);
}

// The Switches dialog takes octal digits only; Apply and OK write the
// switch register and the panel shows it; a value above 177777 is refused.
TEST(Program, SwitchesTakeOnlyOctalDigits) {
  PropertiesKey key;
  Running run;
  ASSERT_TRUE(run.Start(CPU_ONLY, PANEL_BOARD, key.Argument()));
  run.Command(IDM_SWITCHES);
  HWND dialog = run.Dialog("Set Switches Value");
  ASSERT_NE(dialog, nullptr);
  HWND edit = GetDlgItem(dialog, IDC_SWITCHES_EDIT);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  for (char c : std::string("18x7 9a7")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
  EXPECT_EQ(ItemText(dialog, IDC_SWITCHES_EDIT), "177");
  Click(dialog, IDC_SWITCHES_APPLY);
  HWND field = GetDlgItem(run.frame, IDC_SWITCHES);
  ASSERT_NE(field, nullptr);
  for (int i = 0; i < 100 && WindowText(field) != " Switches: 000177 "; i++) Sleep(50);
  EXPECT_EQ(WindowText(field), " Switches: 000177 ");
  EXPECT_TRUE(IsWindowVisible(dialog)) << "Apply keeps the dialog";

  // Typed text is filtered; text set whole is not, and is checked.
  SetDlgItemTextA(dialog, IDC_SWITCHES_EDIT, "200000");
  Click(dialog, IDC_SWITCHES_APPLY);
  HWND refusal = WaitForWindow(run.pid(), "#32770", "Corvan/NT", HANG_WAIT_MS);
  ASSERT_NE(refusal, nullptr);
  std::vector<std::string> texts = ChildTexts(refusal);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Invalid Octal Switches Value"), texts.end());
  EXPECT_TRUE(PressButton(refusal, "OK"));
  EXPECT_TRUE(Gone(refusal));
  EXPECT_EQ(WindowText(field), " Switches: 000177 ");

  SetDlgItemTextA(dialog, IDC_SWITCHES_EDIT, "7");
  Click(dialog, IDC_SWITCHES_OK);
  EXPECT_TRUE(Gone(dialog)) << "OK with a good value closes the dialog";
  for (int i = 0; i < 100 && WindowText(field) != " Switches: 000007 "; i++) Sleep(50);
  EXPECT_EQ(WindowText(field), " Switches: 000007 ");
  // The panel's other fields show the control block's lights and LEDs.
  EXPECT_EQ(WindowText(GetDlgItem(run.frame, IDC_LIGHTS)), " Lights: 011064 ");  // 0x1234
  EXPECT_EQ(WindowText(GetDlgItem(run.frame, IDC_LEDS)), " LEDs: 22 ");         // 0x12
  EXPECT_EQ(run.Exit(), 0u);
}

// A start-up error shows the Fatal Error dialog with the report; Messages
// opens the start-up messages over it; Restart ends this instance (code -1)
// and starts a new one, which here finds the mended configuration.
TEST(Program, FatalErrorOffersMessagesAndRestart) {
  PropertiesKey key;
  SimProgram program;
  ASSERT_TRUE(program.Start("PriorityClass = Fast\n", "Kind = 1\n", key.Argument()));
  HWND dialog = WaitForWindow(program.run().processId(), "#32770", "Fatal Error", HANG_WAIT_MS);
  ASSERT_NE(dialog, nullptr);
  std::string report = ItemText(dialog, IDC_FATAL_TEXT);
  EXPECT_EQ(report.rfind("Error in line 1 of " + program.File("CONFIG.CNF"), 0), 0u) << report;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_FATAL_EDITCNF))) << "the configuration file was opened";
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(SaveScreenshot(dialog, "fatal-error"));

  Click(dialog, IDC_FATAL_MESSAGES);
  HWND messages = WaitForWindow(program.run().processId(), "#32770", "Initialization Messages", HANG_WAIT_MS);
  ASSERT_NE(messages, nullptr);
  EXPECT_NE(ItemText(messages, IDC_INITMESSAGES_TEXT).find("Configuration file: " + program.File("CONFIG.CNF")),
            std::string::npos);
  Click(messages, IDC_INITMESSAGES_CLOSE);
  EXPECT_TRUE(Gone(messages));
  EXPECT_TRUE(IsWindowVisible(dialog)) << "Messages leaves the Fatal Error dialog open";

  program.dir().Write("CONFIG.CNF", CPU_ONLY);
  DWORD old = program.run().processId();
  Click(dialog, IDC_FATAL_RESTART);
  EXPECT_EQ(program.ExitCode(), FATAL);
  DWORD next = ChildProcessOf(old);
  ASSERT_NE(next, 0u) << "no new instance";
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, next);
  ASSERT_NE(process, nullptr);
  PipeClient pipe;
  bool connected = false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS && !connected; Sleep(50)) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    connected = pipe.Open(program.board(), 5000);
  }
  EXPECT_TRUE(connected) << "the new instance did not start";
  if (connected) pipe.Write("X");
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process, HANG_WAIT_MS) != WAIT_OBJECT_0) {
    for (HWND window : ProcessWindows(next)) {
      if (IsWindowVisible(window)) ADD_FAILURE() << "still shown: " << WindowClass(window) << " " << WindowText(window);
    }
    TerminateProcess(process, 0xDEAD);
  }
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(process);
}

// The properties live in the registry under the command line's subkey: a
// change made in one run holds in the next run with that subkey, and not
// in a run with another. The saving exit writes them.
TEST(Program, PropertiesSurviveARestartUnderTheirSubkey) {
  PropertiesKey mine, other;
  {
    Running run;
    ASSERT_TRUE(run.Start(CPU_ONLY, "Kind = 1\n", mine.Argument()));
    run.Command(IDM_PROPERTIES);
    HWND dialog = run.Dialog("Properties");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_PROP_APPLY)));
    SendDlgItemMessageA(dialog, IDC_PROP_REVERSE, BM_CLICK, 0, 0);
    SendDlgItemMessageA(dialog, IDC_PROP_PROMPTSHUTDOWN, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_PROP_APPLY))) << "a change enables Apply";
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(SaveScreenshot(dialog, "properties"));
    Click(dialog, IDC_PROP_OK);
    EXPECT_TRUE(Gone(dialog));
    // Without Prompt before Shutdown the exit command asks nothing.
    run.Command(IDM_EXIT);
    EXPECT_EQ(run.program.ExitCode(), 0u);
  }
  EXPECT_EQ(mine.Value("Properties"), "1 0 0 1 1 1 0 1 0 1 1 0");
  EXPECT_EQ(mine.Value("Font"), "Lucida Console");
  int numbers[6];
  EXPECT_EQ(sscanf(mine.Value("Window").c_str(), "%d %d %d %d %d %d", &numbers[0], &numbers[1], &numbers[2],
                   &numbers[3], &numbers[4], &numbers[5]),
            6)
      << mine.Value("Window");

  struct Case {
    const PropertiesKey* key;
    bool reverse, prompt;
  } cases[] = {{&mine, true, false}, {&other, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key->name());
    Running run;
    ASSERT_TRUE(run.Start(CPU_ONLY, "Kind = 1\n", c.key->Argument()));
    run.Command(IDM_PROPERTIES);
    HWND dialog = run.Dialog("Properties");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Checked(dialog, IDC_PROP_REVERSE), c.reverse);
    EXPECT_EQ(Checked(dialog, IDC_PROP_PROMPTSHUTDOWN), c.prompt);
    Click(dialog, IDC_PROP_CANCEL);
    EXPECT_TRUE(Gone(dialog));
    EXPECT_EQ(run.Exit(), 0u);
  }
  EXPECT_EQ(other.Value("Properties"), "1 0 0 1 1 1 1 1 0 0 1 0") << "the pipe's exit saves too";
  EXPECT_EQ(mine.Value("Properties"), "1 0 0 1 1 1 0 1 0 1 1 0");
}

// Dump Memory Image is greyed while the PDP-11 runs and does nothing then;
// once halted it writes the chosen counts of J11 and x86 memory, exactly
// as the board holds them.
TEST(Program, MemoryDumpHoldsTheBoardsMemory) {
  PropertiesKey key;
  Running run;
  ASSERT_TRUE(run.Start(CPU_ONLY, "Kind = 1\n", key.Argument()));
  run.Command(IDM_DUMPMEMORY);
  EXPECT_EQ(run.Dialog("Dump Memory Image(s)", 2000), nullptr) << "the greyed command opened its dialog";

  ASSERT_TRUE(run.RunState(false));
  run.Command(IDM_DUMPMEMORY);
  HWND save = run.Dialog("Dump Memory Image(s)");
  ASSERT_NE(save, nullptr);
  HWND j11 = nullptr, x86 = nullptr;
  for (int i = 0; i < 100 && !(j11 && x86); i++, Sleep(50)) {
    j11 = FindControl(save, IDC_DUMP_J11_COUNT);
    x86 = FindControl(save, IDC_DUMP_X86_COUNT);
  }
  ASSERT_NE(j11, nullptr);
  ASSERT_NE(x86, nullptr);
  EXPECT_EQ(WindowText(FindControl(save, IDC_DUMP_J11_LABEL)), "(0-4096):");
  constexpr int J11_BLOCKS = 4, X86_BLOCKS = 2;
  SendMessageA(j11, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_string(J11_BLOCKS).c_str()));
  SendMessageA(x86, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_string(X86_BLOCKS).c_str()));
  // The file name box: a combo box (explorer style) or a plain edit.
  HWND name = FindControl(save, 0x47c);
  if (name && FindWindowExA(name, nullptr, "Edit", nullptr)) name = FindWindowExA(name, nullptr, "Edit", nullptr);
  if (!name) name = FindControl(save, 0x480);
  ASSERT_NE(name, nullptr);
  std::string base = run.program.File("DUMP1");
  SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(base.c_str()));
  PostMessageA(save, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(save, IDOK)));
  EXPECT_TRUE(Gone(save));

  std::string j11File = base + ".m11", x86File = base + ".m86";
  for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS && ReadFileBytes(x86File).size() < X86_BLOCKS * 1024u;)
    Sleep(50);
  SimControlClient board;
  ASSERT_TRUE(board.Open(run.program.controlPipe()));
  std::vector<uint8_t> memory;
  ASSERT_TRUE(board.ReadMemory(J11_MEMORY_BASE, J11_BLOCKS * 1024, &memory));
  EXPECT_EQ(ReadFileBytes(j11File), std::string(memory.begin(), memory.end()));
  ASSERT_TRUE(board.ReadMemory(0, X86_BLOCKS * 1024, &memory));
  EXPECT_EQ(ReadFileBytes(x86File), std::string(memory.begin(), memory.end()));
  EXPECT_EQ(run.Exit(), 0u);
}

// After start-up the frame's bottom strip is the front panel: the
// Running/Halted button following the run state, and the fields the
// control block offers; the console windows stand above it.
TEST(Program, ThePanelFollowsTheRunState) {
  PropertiesKey key;
  Running run;
  run.program.dir().Write("VT100.CNF", "TYPE = VT100\n");
  ASSERT_TRUE(run.Start(std::string(CPU_ONLY) + "PellixODT = ODT\nCON /UNITNAME:Console = DL11 177560 60\n",
                        "Kind = 5\nPanel = 3 1234 12\nConsoleBanner = \"Corvan/NT on the simulated board\"\n",
                        key.Argument()));
  HWND console = run.program.WaitForConsoleWindow("Console");
  ASSERT_NE(console, nullptr);
  // The panel comes after the console windows at the end of the start-up.
  HWND button = nullptr;
  for (int i = 0; i < 200 && !(button = GetDlgItem(run.frame, IDC_RUNHALT)); i++) Sleep(50);
  ASSERT_NE(button, nullptr);
  for (int i = 0; i < 100 && WindowText(button) != "Running"; i++) Sleep(50);
  EXPECT_EQ(WindowText(button), "Running");
  EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(WindowText(GetDlgItem(run.frame, IDC_SWITCHES)), " Switches: 000000 ");
  EXPECT_EQ(WindowText(GetDlgItem(run.frame, IDC_LEDS)), " LEDs: 22 ");
  EXPECT_EQ(GetDlgItem(run.frame, IDC_PROGRESSLINE), nullptr) << "the progress line ends with the start-up";
  // The panel lies below the console windows' area.
  RECT client, strip;
  GetWindowRect(GetParent(console), &client);
  GetWindowRect(button, &strip);
  EXPECT_GE(strip.top, client.bottom);

  // Topmost in a corner of its own: other tests' windows share the display.
  SetWindowPos(run.frame, HWND_TOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
  Sleep(1000);
  EXPECT_TRUE(SaveScreenshot(run.frame, "frame-panel-console"));

  ASSERT_TRUE(run.RunState(false));
  for (int i = 0; i < 100 && WindowText(button) != "Halted"; i++) Sleep(50);
  EXPECT_EQ(WindowText(button), "Halted");
  EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(run.Exit(), 0u);
}

// The ways of closing the frame while the J11 runs, with Shutdown while
// Running off and the prompts on: the close box does nothing; Windows
// shutting down asks once, and Cancel refuses it and keeps the program;
// the remote-control pipe's exit still ends it, without asking.
TEST(Program, ClosingTheFrameWhileTheJ11Runs) {
  PropertiesKey key;
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.Path().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  const char properties[] = "1 0 0 1 1 1 1 0";  // Prompt before Shutdown on, Shutdown while Running off
  RegSetValueExA(handle, "Properties", 0, REG_SZ, reinterpret_cast<const BYTE*>(properties), sizeof properties);
  RegCloseKey(handle);
  Running run;
  ASSERT_TRUE(run.Start(CPU_ONLY, "Kind = 1\n", key.Argument()));

  PostMessageA(run.frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.Dialog("Shutdown", 2000), nullptr) << "the close box asked while the J11 runs";
  DWORD code;
  EXPECT_FALSE(run.program.run().Wait(0, &code)) << "the close box ended the program";

  LRESULT allowed = -1;
  std::thread session([&] { allowed = SendMessageA(run.frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF); });
  HWND ask = run.Dialog("Shutdown");
  EXPECT_NE(ask, nullptr);
  if (ask) Click(ask, IDC_SHUTDOWN_CANCEL);
  session.join();
  EXPECT_EQ(allowed, FALSE);
  EXPECT_EQ(run.Dialog("Shutdown", 1000), nullptr) << "asked twice";

  EXPECT_FALSE(run.program.run().Wait(0, &code)) << "Cancel ended the program";
  // Waited for without answering any box: the pipe's exit asks nothing.
  ASSERT_TRUE(run.pipe.Write("X"));
  ASSERT_TRUE(run.program.run().Wait(HANG_WAIT_MS, &code));
  EXPECT_EQ(code, 0u);
}

// Any program on the desktop can send the frame the message with which the
// program's own threads hand it calls; one that names a function from
// outside runs nothing, and the program goes on. (The function named is
// ExitProcess, which the system's libraries place alike in every process;
// a wild address would only fault, and the fault goes unseen in a window
// procedure.)
TEST(Program, TheFrameRunsNoCallThatAnotherProcessNames) {
  PropertiesKey key;
  Running run;
  ASSERT_TRUE(run.Start(CPU_ONLY, "Kind = 1\n", key.Argument()));
  constexpr UINT RUN_CALL = WM_USER + 19;
  constexpr DWORD CALLED = 0x1919;
  auto exitProcess = GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitProcess");
  ASSERT_NE(exitProcess, nullptr);
  for (auto [wParam, lParam] :
       {std::pair<WPARAM, LPARAM>{0x10, 0}, {reinterpret_cast<WPARAM>(exitProcess), CALLED}}) {
    DWORD_PTR result = 1;
    SendMessageTimeoutA(run.frame, RUN_CALL, wParam, lParam, SMTO_NORMAL, HANG_WAIT_MS, &result);
    EXPECT_EQ(result, 0u);
  }
  EXPECT_EQ(run.Exit(), 0u) << "the program did not go on to its exit";
}

// The configuration's EnableMenu, read after the registry, wins over the
// stored flag: Enable Menu is greyed and does nothing; the others work.
TEST(Program, TheConfigurationsEnableMenuWinsOverTheRegistry) {
  PropertiesKey key;
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.Path().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  const char flags[] = "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1";
  RegSetValueExA(handle, "EnableMenu", 0, REG_SZ, reinterpret_cast<const BYTE*>(flags), sizeof flags);
  RegCloseKey(handle);
  Running run;
  ASSERT_TRUE(run.Start(std::string(CPU_ONLY) + "EnableMenu = OFF\n", "Kind = 1\n", key.Argument()));
  run.Command(IDM_ENABLEMENU);
  EXPECT_EQ(run.Dialog("Enable Menu", 2000), nullptr) << "the greyed command opened its dialog";
  run.Command(IDM_ABOUT);
  HWND about = run.Dialog("About Corvan/NT");
  ASSERT_NE(about, nullptr);
  Click(about, IDC_ABOUT_OK);
  EXPECT_TRUE(Gone(about));
  EXPECT_EQ(run.Exit(), 0u);
}

// /? shows the help with the switches over the frame; its Shutdown ends
// the program without a message (code -1).
TEST(Program, CommandLineHelpShowsTheSwitches) {
  SimProgram program;
  ASSERT_TRUE(program.StartWith(BinPath("CORVANSIM.exe"), "/?"));
  HWND help = WaitForWindow(program.run().processId(), "#32770", "Command Line Help", HANG_WAIT_MS);
  ASSERT_NE(help, nullptr);
  std::string text = ItemText(help, IDC_HELP_TEXT);
  EXPECT_NE(text.find("/K:<Properties Key>"), std::string::npos) << text;
  EXPECT_TRUE(IsWindowVisible(help));
  PressButton(help, "Shutdown");
  EXPECT_EQ(program.ExitCode(), FATAL);
  EXPECT_FALSE(program.Exists("CORVANSIM.DMP"));
}
