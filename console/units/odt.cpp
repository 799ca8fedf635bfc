// The ODT device type (PellixODT): the debugger's console.
//
//   OdtCreate   options, the console record with a plain screen
//   OdtStart    channels, the halted and key events, the debugger thread
//   OdtRequest  none: the unit is never bound to a request thread
#include "console/units/odt.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "core/keys/keycodes.h"
#include "console/units/consolecommon.h"
#include "core/board/channels.h"
#include "core/bringup/devicepass.h"
#include "core/config/options.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "core/util/memory.h"
#include "core/util/timing.h"

namespace {

// Gives the debugger thread a console of its own. Creation builds the record with a bare screen,
// start opens the line's channels and events and launches the thread, and the thread then prints
// and reads keys through the functions further down. A second group of functions exchanges bytes
// with the line's channels and touches neither the screen nor the key ring. Both groups depend on
// gOdtConsole, set near the end of creation, and share one print buffer, so create must precede
// start, and start must precede any use of the channels.
Unit* OdtCreate(DeviceType* type);
void OdtStart(Unit* unit);
uint32_t OdtRequest(Unit*, UnitRequest*) { return 0; }

const UnitStatusOps kConsoleStatus = {{.character = ConsoleQueryStatus}, {.character = ConsoleChangeStatus}};

constexpr uint16_t MIN_WIDTH = 80, MAX_WIDTH = 254;
constexpr uint16_t DEFAULT_ROWS = 24;
constexpr uint32_t ODT_OUTPUT_WAIT_MS = 100;
constexpr uint32_t DEBUGGER_STACK_WORDS = 2048;
constexpr size_t PRINT_BUFFER_SIZE = 128;
constexpr char ODT_PROMPT = '@';
constexpr uint8_t BEL = 7, BS = 8, HT = 9, LF = 10, CR = 13, ETX = 3;

// Shared by OdtPrintf and OdtSendCommand, which only the debugger thread calls.
char gPrintBuffer[PRINT_BUFFER_SIZE];

// vsnprintf returns the length the whole text would have had, so a 200-character result comes back
// as 200 with 127 characters stored. The clamp keeps callers from reading past the buffer; an
// encoding error counts as empty text.
int FormatInto(const char* format, va_list args) {
  int length = vsnprintf(gPrintBuffer, sizeof gPrintBuffer, format, args);
  if (length < 0) length = 0;
  if (length > static_cast<int>(sizeof gPrintBuffer) - 1) length = sizeof gPrintBuffer - 1;
  return length;
}

void ShowOnScreen(TerminalScreen* screen, const char* text, int length) {
  for (int i = 0; i < length; i++) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    switch (c) {
      case BEL: ConsoleBeep(); break;
      case BS: CursorLeft(screen); break;
      case HT: {
        // The next multiple of 8: column 10 moves to 16. On an 80-column screen column 75 would
        // give 80, which is held at 79, the last column.
        uint32_t column = (screen->cursorColumn / 8 + 1) * 8;
        SetCursor(screen, screen->cursorRow, column < screen->columns ? column : screen->columns - 1);
        break;
      }
      case LF: LineFeed(screen); break;
      case CR: CarriageReturn(screen); break;
      default: PutChar(screen, c); break;
    }
  }
}

// The range test must come first: isalnum and ispunct are defined only for unsigned char values
// and EOF, and key codes can be larger.
bool Printable(uint16_t key) { return key <= 0xFF && (isalnum(key) || ispunct(key) || key == ' '); }

DWORD WINAPI DebuggerThreadProc(void*) {
  gConsoleDebuggerThread();
  return 0;
}

Unit* OdtCreate(DeviceType* type) {
  if (gOdtConsole) ConfigError("ODT Device already defined");
  Console* console = AllocateConsole();
  console->display.debugger = 1;
  char* unitName = nullptr;
  ConsoleLineOptions options = {DEFAULT_ROWS, false, nullptr, -1, nullptr};

  const char *name, *value;
  // Each parser claims an item by its name; one that nobody claims falls through to InvalidOption.
  while (NextOption(&name, &value)) {
    if (GetUnitNameOption(name, value, &unitName)) continue;
    if (GetBoolOption("LOGGING", name, value, &console->logging)) continue;
    if (GetBoolOption("ODTBOOTSPROM", name, value, &gOdtBootsProm)) continue;
    if (GetOptionU16("WIDTH", name, value, &console->display.width, 10, MIN_WIDTH, MAX_WIDTH)) continue;
    if (GetOptionU16("HEIGHT", name, value, &options.rows, 10, DEFAULT_ROWS, 254)) continue;
    if (TakeCaptureOption(console, &options, name, value)) continue;
    InvalidOption();
  }
  // Waits for the end of the loop because NAME, MODE and CAPTURE may stand in any order on the
  // line.
  StartCaptureFromLine(console, &options);

  Controller* controller = CreateController(type, nullptr);
  Unit* unit = CreateUnit(controller, ODT_UNIT_NUMBER, unitName ? unitName : "ODT");
  FreeMemory(unitName);
  unit->privateRecord = console;
  console->unit = unit;
  // Points at the unit's own name, since unitName has just been freed.
  console->display.name = unit->name;

  TerminalScreen* screen = nullptr;
  if (!ScreenCreate(&screen, options.rows, console->display.width, 0)) OutOfMemory();
  // Manual reset, because OdtPutKey clears the event itself before it looks for room; a key taken
  // between that look and the wait still wakes it.
  console->inputEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!console->inputEvent || !ConsoleDisplayInit(&console->display, screen)) {
    char text[256];
    FatalExit("Event creation error: %s", SystemErrorReason(GetLastError(), text, sizeof text));
  }
  screen->attached = 1;
  ShowCursor(screen);
  // Set only now that the screen and the input event exist: other functions take a non-null
  // gOdtConsole to mean that both can be used.
  gOdtConsole = console;
  gOdtUnitDefined = true;
  gDebuggerLink.passCommand = OdtPassDebuggerCommand;
  return unit;
}

void OdtStart(Unit* unit) {
  Console* console = ConsoleOf(unit);
  OpenConsoleChannels(console);
  // Both events must exist before the thread starts, because it waits on them for halts and keys.
  // This one is auto-reset, so a wait uses up the signal.
  gDebuggerLink.haltedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!gDebuggerLink.haltedEvent || !OdtKeyRingOpen()) FatalExit("CreateEvent failed...");
  if (gConsoleDebuggerThread) {
    // CreateThread takes bytes: 2048 words of four bytes are 8192.
    HANDLE thread = CreateThread(nullptr, 4 * DEBUGGER_STACK_WORDS, DebuggerThreadProc, nullptr, 0, nullptr);
    if (!thread) FatalExit("Task creation error: %d", static_cast<int>(GetLastError()));
    // Closing the handle does not end the thread; nobody waits for it, so the reference is not
    // needed.
    CloseHandle(thread);
  }
  AnnounceConsole(console);
}

}  // namespace

DeviceType gOdtDeviceType = {"PellixODT", DEVICE_KIND_ODT, nullptr, OdtCreate, OdtStart, OdtRequest,
                             nullptr, nullptr, &kConsoleStatus};

int OdtPrintf(const char* format, ...) {
  Console* console = gOdtConsole;
  if (!console) return 0;
  va_list args;
  va_start(args, format);
  int length = FormatInto(format, args);
  va_end(args);
  // The length, not a terminating zero, bounds what screen, capture file and log receive, so all
  // three get the same bytes, even a zero printed with %c.
  ShowOnScreen(console->display.screen, gPrintBuffer, length);
  CaptureWrite(console, gPrintBuffer, static_cast<uint32_t>(length));
  ConsoleFlush(&console->display, REPAINT_OUTPUT);
  if (console->logging && BusLogIsOpen()) BusLogWrite(gPrintBuffer, static_cast<size_t>(length));
  return length;
}

size_t OdtReadLine(char* buffer, size_t size) {
  size_t length = 0;
  for (;;) {
    uint16_t key = OdtGetKey();
    if (key == BS || key == KEY_LEFT || key == KEY_DEL) {
      if (length > 0) {
        length--;
        // Steps back, overwrites the character with a space and steps back again, since BS alone
        // only moves the cursor.
        OdtPrintf("\b \b");
      }
    } else if (key == ETX) {
      // The caller sees an empty line, with no line end echoed. OdtPassDebuggerCommand sends ETX
      // first for this effect.
      length = 0;
      break;
    } else if (key == CR) {
      if (size) OdtPrintf("\r\n");
      break;
    } else if (Printable(key) && length + 1 < size) {
      // One byte stays reserved for the closing zero: with size 4 three keys are kept, and a
      // fourth is neither stored nor echoed.
      buffer[length++] = static_cast<char>(key);
      OdtPrintf("%c", key);
    }
  }
  if (size) buffer[length] = 0;
  return length;
}

// Polls the channel every millisecond. The limit starts afresh for each byte, so a long reply may
// take more than 100 ms in total as long as no single gap does.
uint8_t OdtReadByte() {
  uint32_t start = ElapsedMs();
  for (;;) {
    uint8_t byte;
    if (ChannelRead(gOdtConsole->outputChannel, &byte, 1) == 1) return byte;
    if (HasElapsed(start, ODT_OUTPUT_WAIT_MS)) FatalExit("Timeout waiting for ODT output");
    Sleep(1);
  }
}

size_t OdtReadUntil(char* buffer, size_t size, char terminator) {
  size_t length = 0;
  for (;;) {
    char c = static_cast<char>(OdtReadByte());
    if (c == terminator || c == ODT_PROMPT) break;
    // Bytes beyond the room are still read, so the line stays in step: with size 4, "12345" leaves
    // "123" and the rest is swallowed.
    if (length + 1 < size) buffer[length++] = c;
  }
  if (size) buffer[length] = 0;
  return length;
}

int OdtSendCommand(const char* format, ...) {
  Console* console = gOdtConsole;
  uint8_t discard[64];
  // Output left from earlier would be taken for the reply; an old '@' would end the next
  // OdtReadUntil at once.
  while (ChannelRead(console->outputChannel, discard, sizeof discard) != 0) {
  }
  va_list args;
  va_start(args, format);
  int length = FormatInto(format, args);
  va_end(args);
  uint32_t written;
  ChannelWrite(console->inputChannel, gPrintBuffer, static_cast<uint32_t>(length), &written);
  return length;
}

void OdtSelectConsole(uint16_t unitNumber) {
  Console* console = FindConsole(unitNumber);
  HWND window = console ? WindowOf(&console->display) : nullptr;
  if (window) {
    // The window's parent is the MDI client, which activates the child named in wParam.
    // SendMessageA returns only after the window's thread has handled the message, so the debugger
    // thread waits for it.
    SendMessageA(GetParent(window), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(window), 0);
  } else {
    // The number is shown in octal: unit 8 appears as 10.
    OdtPrintf("\nConsole %o not defined", unitNumber);
  }
}
