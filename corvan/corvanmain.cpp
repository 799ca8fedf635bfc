// The entry point's steps and the message loop.
#include "corvan/corvanmain.h"

#include <cstdio>
#include <cstdlib>

#include "console/gui/consoleframe.h"
#include "console/gui/consolekeys.h"
#include "console/gui/consolewindow.h"
#include "console/gui/dialogs.h"
#include "console/gui/menus.h"
#include "console/gui/panel.h"
#include "console/gui/programframe.h"
#include "console/gui/splash.h"
#include "core/board/boarddriver.h"
#include "core/clock/clock.h"
#include "core/config/cmdline.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/cpu/boardmonitor.h"
#include "core/cpu/j11control.h"
#include "core/framework/devicetable.h"
#include "corvan/consolesetup.h"
#include "corvan/exitpath.h"
#include "core/log/initmsg.h"
#include "core/program/exitstate.h"
#include "corvan/frame.h"
#include "core/program/framemessages.h"
#include "core/program/guithread.h"
#include "core/program/ownmessages.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"
#include "corvan/startup.h"
#include "core/pipes/controlpipe.h"
#include "core/platform/platform.h"
#include "core/process/codependent.h"
#include "core/util/timing.h"
#include "devices/disk/storageframe.h"

namespace {

constexpr DWORD REQUIRED_MAJOR = 4;
constexpr DWORD REQUIRED_MINOR = 0;
constexpr char MESSAGE_TITLE[] = "Corvan/NT";
constexpr char MARKER_UNDERLINE = 127;

bool PlatformSupported() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= REQUIRED_MAJOR;
}

void RegisterWindowClasses(HINSTANCE instance) {
  RegisterFrameClasses(instance, FrameClasses{FrameWndProc, FRAME_CLASS, LoadIconA(instance, MAKEINTRESOURCEA(IDI_FRAME)),
                                              COLOR_BTNFACE, CONSOLE_CLASS,
                                              LoadIconA(instance, MAKEINTRESOURCEA(IDI_CONSOLE)), SPLASH_CLASS});
}

// Each start-up message on the progress line, by the frame, whichever
// thread logs it.
void ShowProgressText(const char* text) {
  if (gProgram.frame) SendOwnMessage(gProgram.frame, WM_PROGRESSTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void LoadMenuAndCursors(HINSTANCE instance) {
  gProgram.menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_FRAMEMENU));
  for (int i = 0; i < SUBMENU_COUNT; i++) gProgram.submenus[i] = GetSubMenu(gProgram.menu, i);
  gProgram.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  gProgram.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
}

// The start-up's pauses (the host table's sleep) serve the messages other
// threads send to the frame meanwhile, like every wait of the GUI thread.
void SleepOnHost(uint32_t ms) { SleepServingMessages(ms); }

void ServeMessagesWhileSleeping() {
  static HostPlatform host = *gHost;
  host.SleepMs = SleepOnHost;
  gHost = &host;
}

// Co-dependent processes close the program through the frame, and only
// once start-up is complete.
void ConnectProcessStarter() {
  CodependentSetHost(CodependentHost{gProgram.startupComplete, gProgram.frame, ExitBegun, &gSettings.winExecDelay});
  gStartCodependentProcess = StartCodependentProcess;
}

void PlaceFrame(int show) {
  PlaceProgramFrame(show, LoadEnableMenu);
  gProgram.systemMenu = GetSystemMenu(gProgram.frame, FALSE);
}

// Which unit dialogs the menu can offer: the types with a status pair that
// have units, by their kind.
void NoteUnitDialogs() {
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) {
    DeviceType* type = *row;
    const UnitStatusOps* status = type->status;
    if (!status) continue;
    for (Controller* controller = type->controllers; controller; controller = controller->next) {
      for (Unit* unit = controller->units; unit; unit = unit->next) {
        switch (type->kind) {
          case DEVICE_KIND_CHARACTER:
          case DEVICE_KIND_ODT:
            if (status->QueryStatus.character) {
              uint32_t bits = status->QueryStatus.character(unit, nullptr, nullptr, nullptr);
              if (bits & UNIT_STATUS_PRINTER) gProgram.printerUnits = 1;
              if (bits & UNIT_STATUS_CONSOLE) gProgram.consoleUnits = 1;
            }
            break;
          case DEVICE_KIND_DISK:
            if (status->QueryStatus.storage) gProgram.diskUnits = 1;
            break;
          case DEVICE_KIND_TAPE:
            if (status->QueryStatus.storage) gProgram.tapeUnits = 1;
            break;
          default:
            break;
        }
      }
    }
  }
}

}  // namespace

int CorvanMain(HINSTANCE instance, int show) {
  gProgram.instance = instance;
  SetGuiThread();
  ServeMessagesWhileSleeping();
  if (!PlatformSupported()) {
    char text[128];
    snprintf(text, sizeof text, "Fatal error: Must run Windows NT version %d.%02d or later",
             static_cast<int>(REQUIRED_MAJOR), static_cast<int>(REQUIRED_MINOR));
    MessageBoxA(nullptr, text, MESSAGE_TITLE, MB_OK | MB_ICONSTOP);
    return 0;
  }
  CalibrateDelay();
  RegisterWindowClasses(instance);
  LoadMenuAndCursors(instance);
  gProgram.frame = CreateWindowExA(0, FRAME_CLASS, FRAME_TITLE, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, gProgram.menu, instance,
                                   nullptr);

  ExitLockInit();
  ConfigSetMarkerCharacters(MARKER_UNDERLINE, '^');
  gSettings.startTime = LocalNow();
  gProgram.startupComplete = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ConnectProcessStarter();
  // The crystal defaults ask the board for its kind when identification
  // has stored none.
  gClockBoardKindQuery = GetBoardKind;
  StorageSetFrameWindow(gProgram.frame);
  gShowHelpDialog = ShowCommandLineHelp;
  InitMessageSinksOf()->progress = ShowProgressText;
  // The board monitor keeps the panel's lights and LEDs current.
  gBoardMonitorPanelRefresh = RefreshPanelRegisters;

  ParseCommandLine(__argc, const_cast<const char* const*>(__argv));
  SetUpConsoleHost();
  PlaceFrame(show);
  CreateProgressLine(gProgram.frame);
  SetCursor(gProgram.waitCursor);

  RunStartUp();
  // The J11 runs from the end of the device pass on; the x86 reports only
  // changes. The frame starts from that state, so that the first halt is
  // shown and announced on the remote-control pipe.
  gFrame.running = IsJ11Halted() ? 0 : 1;

  ControlPipeOpen(gProgram.frame, gSettings.boardName);
  SetCursor(gProgram.arrowCursor);
  DestroyProgressLine();
  InitMessagesEndStartUp();
  CloseSplash();
  CreateBlinkPalettes(gProgram.frame);
  CreateConsoleWindows();
  CreateRunHaltButton(gProgram.frame);
  CreatePanelFields(gProgram.frame);
  NoteUnitDialogs();
  UpdateMenuItems();
  SetEvent(gProgram.startupComplete);
  return RunProgramMessageLoop();
}
