// Console windows: the window procedure, creation from the queue, saved
// placements, geometry, activation and keys.
#include "console/gui/consolewindow.h"

#include <algorithm>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/gui/properties.h"
#include "console/gui/consolewindowimpl.h"
#include "console/terminal/keymessage_win32.h"
#include "console/terminal/termconfig.h"
#include "core/util/memory.h"

// Its hooks are optional: the window code tests each one for null before calling it.
ConsoleHost gConsoleHost;

namespace {

struct PendingConsole {
  ConsoleDisplay* console;
  uint32_t rows, columns;
};

// The windows stand in creation order without gaps. The pending list fills until
// CreateConsoleWindows empties it, and the two last handles go back to null when their window is
// destroyed.
struct WindowList {
  HWND windows[MAX_CONSOLE_WINDOWS];
  uint32_t count;
  PendingConsole pending[MAX_CONSOLE_WINDOWS];
  uint32_t pendingCount;
  HWND lastFocused;
  HWND lastActive;
};
WindowList gList;

// The window's saved placement under the program's key (a value named
// after the console). True when all seven numbers are there.
bool ReadSavedPlacement(const ConsoleDisplay* console, ConsolePlacementValue* value) {
  if (!gConsoleHost.registryKey || !console->name) return false;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, gConsoleHost.registryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char text[REGISTRY_VALUE_SIZE] = "";
  // One byte less than the buffer is offered, because registry strings need not end in a null; the
  // zeroed last byte then ends the text. A longer value makes the query fail, and the placement
  // counts as not saved.
  DWORD type = 0, size = sizeof text - 1;
  LONG result = RegQueryValueExA(key, console->name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ && ParseConsolePlacementValue(text, value);
}

// Windows reports the restored rectangle here even for a minimised or maximised window. The copy
// in the record is what later restores use.
void SaveNormalRectangle(ConsoleWindow* w, const WINDOWPLACEMENT& wp) {
  w->normalLeft = wp.rcNormalPosition.left;
  w->normalTop = wp.rcNormalPosition.top;
  w->normalRight = wp.rcNormalPosition.right;
  w->normalBottom = wp.rcNormalPosition.bottom;
}

void SaveIconPosition(ConsoleWindow* w, const WINDOWPLACEMENT& wp) {
  w->iconX = wp.ptMinPosition.x;
  w->iconY = wp.ptMinPosition.y;
}

WINDOWPLACEMENT PlacementOf(HWND window) {
  WINDOWPLACEMENT wp = {};
  // GetWindowPlacement fails unless length is set; after a failure the caller sees zeros.
  wp.length = sizeof wp;
  GetWindowPlacement(window, &wp);
  return wp;
}

// The saved rectangle and icon position given to the window, which keeps
// its show state.
void ApplyPlacement(ConsoleWindow* w) {
  WINDOWPLACEMENT wp = PlacementOf(w->window);
  wp.rcNormalPosition = {w->normalLeft, w->normalTop, w->normalRight, w->normalBottom};
  wp.ptMinPosition = {w->iconX, w->iconY};
  // Without this flag SetWindowPlacement ignores ptMinPosition and the icon position would be
  // lost.
  wp.flags = WPF_SETMINPOSITION;
  // Both show commands leave the activation where it is, so placing one window does not bring it
  // before the others.
  wp.showCmd = IsIconic(w->window) ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE;
  SetWindowPlacement(w->window, &wp);
}

// Where a window that starts minimised with no saved place puts its icon:
// along the bottom of the MDI client, in the first slot from the left that
// no other icon takes, as the system arranges icons. (Left alone, Wine
// would leave the icon where the window would have opened, under the
// consoles.)
POINT FreeIconSlot(HWND self) {
  RECT client;
  GetClientRect(gConsoleHost.mdiClient, &client);
  int32_t width = GetSystemMetrics(SM_CXMINIMIZED), height = GetSystemMetrics(SM_CYMINIMIZED);
  // With a width of 0 the slot would not advance and the loop below could run forever.
  if (width <= 0 || height <= 0) return {0, 0};
  POINT slot = {0, client.bottom - height};
  // Stops at the first free slot or at the right edge. With icons 160 wide and a client 500 wide
  // it tries 0, 160 and 320; if all are taken it returns 480, which sticks out over the edge.
  for (bool taken = true; taken && slot.x + width <= client.right;) {
    taken = false;
    RECT candidate = {slot.x, slot.y, slot.x + width, slot.y + height}, other, overlap;
    for (uint32_t i = 0; i < gList.count && !taken; i++) {
      if (gList.windows[i] == self || !IsIconic(gList.windows[i])) continue;
      GetWindowRect(gList.windows[i], &other);
      // GetWindowRect answers in screen coordinates, while the slots are in those of the MDI
      // client. The rectangle is converted as two points.
      MapWindowPoints(nullptr, gConsoleHost.mdiClient, reinterpret_cast<POINT*>(&other), 2);
      taken = IntersectRect(&overlap, &candidate, &other) != 0;
    }
    if (taken) slot.x += width;
  }
  return slot;
}

// Makes the record, lets WM_MDICREATE run OnCreate with it, then settles the placement: the saved
// one when there is one, else what the system chose, with a free icon slot for a minimised window.
// Null when the window could not be made.
HWND CreateConsoleWindow(const PendingConsole& p) {
  ConsoleWindow* w = AllocateRecord<ConsoleWindow>();
  w->console = p.console;
  w->rows = p.rows;
  w->columns = p.columns;
  // Kept aside: the moves of the window's creation save placements too.
  ConsolePlacementValue saved;
  bool placed = ReadSavedPlacement(p.console, &saved);
  if (placed) w->state = CONSOLE_PLACED;
  w->startMinimised = (placed && saved.minimised) || p.console->debugger;
  MDICREATESTRUCTA create = {};
  create.szClass = gConsoleHost.className;
  create.szTitle = p.console->name ? p.console->name : "";
  create.hOwner = gConsoleHost.instance;
  if (placed) {
    create.x = saved.left;
    create.y = saved.top;
    // The saved value holds edges but creation wants a size: left 100 and right 740 give a width
    // of 640.
    create.cx = saved.right - saved.left;
    create.cy = saved.bottom - saved.top;
  } else {
    create.x = create.y = create.cx = create.cy = CW_USEDEFAULT;
  }
  create.style = w->startMinimised ? WS_MINIMIZE : 0;
  // The record travels to OnCreate in this field, since the window has no other way to find it
  // yet.
  create.lParam = reinterpret_cast<LPARAM>(w);
  HWND window = reinterpret_cast<HWND>(
      SendMessageA(gConsoleHost.mdiClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)));
  if (!window) {
    FreeMemory(w);
    return nullptr;
  }
  if (placed) {
    // OnMove may have overwritten these fields during creation, so the saved numbers are put in
    // again before ApplyPlacement reads them.
    w->normalLeft = saved.left;
    w->normalTop = saved.top;
    w->normalRight = saved.right;
    w->normalBottom = saved.bottom;
    w->iconX = saved.iconX;
    w->iconY = saved.iconY;
    ApplyPlacement(w);
  } else {
    WINDOWPLACEMENT wp = PlacementOf(window);
    SaveNormalRectangle(w, wp);
    if (IsIconic(window)) {
      POINT slot = FreeIconSlot(window);
      w->iconX = slot.x;
      w->iconY = slot.y;
      ApplyPlacement(w);
    } else {
      SaveIconPosition(w, wp);
    }
  }
  return window;
}

void MdiActivate(HWND window) { SendMessageA(gConsoleHost.mdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(window), 0); }

void OnCreate(HWND window, LPARAM lParam) {
  const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  // For an MDI child the creation parameter is the MDICREATESTRUCT itself; the record is one step
  // further, in its lParam.
  const MDICREATESTRUCTA* mdi = static_cast<const MDICREATESTRUCTA*>(cs->lpCreateParams);
  ConsoleWindow* w = reinterpret_cast<ConsoleWindow*>(mdi->lParam);
  SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(w));
  w->window = window;
  SetDisplayWindow(w->console, window);
  if (gConsoleHost.WindowCreated) gConsoleHost.WindowCreated(w);
  // ConsoleWindowOf knows only listed windows, so messages that arrive before this point, even
  // from within the hook above, find no record and get the default handling.
  if (gList.count < MAX_CONSOLE_WINDOWS) gList.windows[gList.count++] = window;
}

void OnDestroy(HWND window, ConsoleWindow* w) {
  SetDisplayWindow(w->console, nullptr);
  // The writer may wait for a repaint that will not come.
  SetEvent(w->console->repaintEvent);
  // Cancelling redraws the selected cells, which needs the window still listed and its fonts and
  // looks alive. It therefore comes before they are freed.
  CancelSelectionIn(window);
  DeleteConsoleFonts(w);
  FreeConsoleLooks(w);
  for (uint32_t i = 0; i < gList.count; i++) {
    if (gList.windows[i] != window) continue;
    // The later windows move down one place, which keeps the creation order: A, B, C without B
    // becomes A, C.
    for (uint32_t j = i + 1; j < gList.count; j++) gList.windows[j - 1] = gList.windows[j];
    gList.count--;
    break;
  }
  if (gList.lastFocused == window) gList.lastFocused = nullptr;
  if (gList.lastActive == window) gList.lastActive = nullptr;
  SetWindowLongPtrA(window, 0, 0);
  FreeMemory(w);
}

// Keeps the record's saved places up to date. A minimised window updates only its icon position
// and a normal one only its rectangle; a maximised one updates neither, so its normal rectangle
// survives.
void OnMove(ConsoleWindow* w) {
  WINDOWPLACEMENT wp = PlacementOf(w->window);
  if (IsIconic(w->window)) {
    SaveIconPosition(w, wp);
  } else if (!IsZoomed(w->window)) {
    SaveNormalRectangle(w, wp);
  }
}

void OnSize(ConsoleWindow* w, WPARAM kind, LPARAM lParam) {
  if (kind == SIZE_MINIMIZED) {
    w->state = CONSOLE_MINIMISED;
    return;
  }
  // The remaining kinds tell of another window being maximised or restored and say nothing about
  // this one's size.
  if (kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED) return;
  // From here on OnRepaint draws changes. The geometry is computed on each opening, so a size
  // change while minimised needs no work of its own.
  w->state = CONSOLE_OPEN;
  w->clientWidth = LOWORD(lParam);
  w->clientHeight = HIWORD(lParam);
  RecomputeGeometry(w);
}

// The MDI child's own answer first: it places a maximised window's
// caption and borders outside the client, so that only the frame's menu
// bar shows them.
void OnMinMaxInfo(ConsoleWindow* w, WPARAM wParam, MINMAXINFO* info) {
  DefMDIChildProcA(w->window, WM_GETMINMAXINFO, wParam, reinterpret_cast<LPARAM>(info));
  int32_t width, height;
  ConsoleMinimumClient(w->columns, w->rows, &width, &height);
  RECT frame = {0, 0, width, height};
  // Turns the smallest client size into a window size by adding the caption and borders. FALSE
  // because an MDI child has no menu bar of its own.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(w->window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(w->window, GWL_EXSTYLE)));
  info->ptMinTrackSize.x = frame.right - frame.left;
  info->ptMinTrackSize.y = frame.bottom - frame.top;
  // Lifts the system's usual limit near the screen size, so that a console can be sized larger
  // than the screen.
  info->ptMaxTrackSize.x = 32767;
  info->ptMaxTrackSize.y = 32767;
}

// Draws the collected changes in one go. The paint timer, WM_PAINT and OnRepaint all come here, so
// it first stops a timer that has become needless.
void DrawPending(ConsoleWindow* w) {
  if (w->timerSet) KillTimer(w->window, PAINT_TIMER_ID);
  w->timerSet = 0;
  if (!w->pending) return;
  // 1 means changed cells only, 2 that a band scrolled as well. It is read before the mark is
  // cleared.
  bool scrolled = w->pending > 1;
  w->pending = 0;
  RefreshConsole(w, w->pendingFirstColumn, w->pendingFirstRow, w->pendingLastColumn, w->pendingLastRow, scrolled);
  w->lastDrawn = GetTickCount();
}

void AddPending(ConsoleWindow* w, int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                bool scrolled) {
  if (!w->pending) {
    w->pendingFirstColumn = firstColumn;
    w->pendingFirstRow = firstRow;
    w->pendingLastColumn = lastColumn;
    w->pendingLastRow = lastRow;
  } else {
    // The changes merge into one rectangle around them all: columns 0-9 of row 2 and columns 5-20
    // of row 4 become columns 0-20 of rows 2-4.
    w->pendingFirstColumn = std::min(w->pendingFirstColumn, firstColumn);
    w->pendingFirstRow = std::min(w->pendingFirstRow, firstRow);
    w->pendingLastColumn = std::max(w->pendingLastColumn, lastColumn);
    w->pendingLastRow = std::max(w->pendingLastRow, lastRow);
  }
  // Once one change has scrolled, the mark stays at 2 until DrawPending, even if plain output
  // follows.
  w->pending = scrolled || w->pending > 1 ? 2 : 1;
}

// The writer is released at once; the changes are drawn now, or with the
// changes that follow them within the paint interval.
void OnRepaint(ConsoleWindow* w, WPARAM kind, LPARAM lParam) {
  // A selection is held as screen positions, which no longer fit the text once the screen has
  // moved or been replaced. Plain output leaves it in place.
  if (kind == REPAINT_ALL || kind == REPAINT_SCROLLED) CancelSelectionIn(w->window);
  if (w->state == CONSOLE_OPEN && kind <= REPAINT_OUTPUT) {
    if (kind == REPAINT_ALL) {
      AddPending(w, 0, 0, static_cast<int32_t>(w->columns) - 1, static_cast<int32_t>(w->rows) - 1, false);
    } else {
      // One byte each, from the top: first column, first row, last column, last row. 0x00054F05 is
      // columns 0 to 79 of row 5.
      uint32_t packed = static_cast<uint32_t>(lParam);
      AddPending(w, (packed >> 24) & 0xFF, (packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF,
                 kind == REPAINT_SCROLLED);
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFE to 4 is 6 ms.
    DWORD elapsed = GetTickCount() - w->lastDrawn;
    if (elapsed >= PAINT_INTERVAL_MS) {
      DrawPending(w);
    } else if (!w->timerSet) {
      // Only the rest of the interval is asked for: 7 ms when the last drawing was 3 ms ago. A
      // timer already running is left alone, so steady output cannot keep putting the drawing off.
      w->timerSet = SetTimer(w->window, PAINT_TIMER_ID, PAINT_INTERVAL_MS - elapsed, nullptr) != 0;
      // Without a timer nothing would bring these changes to the screen later, so they are drawn
      // now.
      if (!w->timerSet) DrawPending(w);
    }
  }
  // Signalled for a minimised window too, where nothing is drawn; the writer would otherwise wait
  // on it.
  SetEvent(w->console->repaintEvent);
}

// The size comes from the console's own screen, not from the message: any
// window of the desktop can send one, and the window makes its cell planes
// for the size (65535 x 65535 ended the program for want of memory).
void OnResize(ConsoleWindow* w) {
  CancelSelectionIn(w->window);
  const TerminalScreen* screen = w->console->screen;
  w->columns = screen->columns;
  w->rows = screen->rows;
  // A window that is not open only notes the size; OnSize computes the geometry when it opens.
  if (w->state == CONSOLE_OPEN) {
    RecomputeGeometry(w);
    InvalidateRect(w->window, nullptr, TRUE);
  }
}

// The system menu's Reset: the terminal starts afresh at its configured width.
void ResetConsole(ConsoleWindow* w) {
  ConsoleDisplay* d = w->console;
  if (!d->terminal) return;
  CancelSelectionIn(w->window);
  TerminalScreen* screen = d->screen;
  screen->attached = 0;
  // The second argument is whether the console is wider than 80 columns: false for 80, true for
  // 132.
  TerminalReset(d->terminal, d->width > 80);
  screen->attached = 1;
  PackCursorWord(d, false, screen->shownRow, screen->shownColumn);
  // The reset can change the screen's size, so it is read back before the geometry is computed
  // from it.
  w->rows = screen->rows;
  w->columns = screen->columns;
  if (w->state == CONSOLE_OPEN) {
    RecomputeGeometry(w);
    InvalidateRect(w->window, nullptr, TRUE);
    UpdateWindow(w->window);
  }
}

bool OnSysCommand(ConsoleWindow* w, WPARAM command) {
  if (command == IDM_CONSOLERESET) {
    ResetConsole(w);
    return true;
  }
  int show;
  // Windows uses the low four bits of a system command itself: a double click on the caption sends
  // 0xF032, which must match SC_MAXIMIZE, 0xF030.
  switch (command & 0xFFF0) {
    case SC_CLOSE: return true;  // console windows stay
    case SC_MAXIMIZE: show = SW_MAXIMIZE; break;
    case SC_MINIMIZE: show = SW_SHOWMINNOACTIVE; break;
    case SC_RESTORE: show = SW_SHOWNORMAL; break;
    default: return false;
  }
  // Without the hook false is returned, and the default procedure carries the command out.
  if (!gConsoleHost.ShowConsoleWindow) return false;
  gConsoleHost.ShowConsoleWindow(w->window, show);
  return true;
}

}  // namespace

bool RegisterConsoleWindowClass(HINSTANCE instance, const char* className, HICON icon) {
  WNDCLASSA wc = {};
  // A DC of its own: drawing outside WM_PAINT, after every repaint
  // message, needs no visible region looked up each time.
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = ConsoleWndProc;
  // Room for the record's pointer, which OnCreate stores at offset 0.
  wc.cbWndExtra = sizeof(ConsoleWindow*);
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = className;
  return RegisterClassA(&wc) != 0;
}

LRESULT CALLBACK ConsoleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handled ahead of the lookup below, which would find no record: OnCreate is what attaches it.
  if (message == WM_CREATE) {
    OnCreate(window, lParam);
    return DefMDIChildProcA(window, message, wParam, lParam);
  }
  ConsoleWindow* w = ConsoleWindowOf(window);
  // Windows sends some messages before WM_CREATE and after WM_DESTROY, when there is no record to
  // work with.
  if (!w) return DefMDIChildProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      OnDestroy(window, w);
      break;
    case WM_MOVE:
      OnMove(w);
      break;
    case WM_SIZE:
      OnSize(w, wParam, lParam);
      break;
    case WM_SETFOCUS:
      w->focused = 1;
      gList.lastFocused = window;
      InvalidateCursorCell(window);
      break;
    case WM_KILLFOCUS:
      w->focused = 0;
      InvalidateCursorCell(window);
      break;
    case WM_ERASEBKGND:
      EraseConsoleBackground(w, reinterpret_cast<HDC>(wParam));
      // Nonzero says the background is done, so Windows does not mark it as still to be erased.
      return 1;
    case WM_PAINT:
      // Collected changes go first, so the painting that follows does not work from an older state
      // and the timer has nothing left to do.
      DrawPending(w);
      PaintConsole(w);
      return 0;
    case WM_GETMINMAXINFO:
      OnMinMaxInfo(w, wParam, reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_CHILDACTIVATE:
      // When another console becomes active, the selection in the previous one goes.
      if (gList.lastActive && gList.lastActive != window) CancelSelectionIn(gList.lastActive);
      gList.lastActive = window;
      break;
    case WM_CHAR:
      ConsoleWindowKey(window, static_cast<uint16_t>(wParam & 0xFF));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      SelectionMouse(w, message, wParam, lParam);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDM_CONSOLERESET) {
        ResetConsole(w);
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // A command that was not taken goes on to the default procedure, which moves, sizes and
      // opens menus.
      if (OnSysCommand(w, wParam)) return 0;
      break;
    case WM_CONSOLEREPAINT:
      OnRepaint(w, wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam != PAINT_TIMER_ID) break;
      DrawPending(w);
      return 0;
    case WM_CONSOLESIZE:
      OnResize(w);
      return 0;
    default:
      break;
  }
  return DefMDIChildProcA(window, message, wParam, lParam);
}

ConsoleWindow* ConsoleWindowOf(HWND window) {
  // The list is asked first, so the window long of a foreign window is not mistaken for a record.
  if (!IsConsoleWindow(window)) return nullptr;
  return reinterpret_cast<ConsoleWindow*>(GetWindowLongPtrA(window, 0));
}

void QueueConsoleWindow(ConsoleDisplay* console, uint32_t rows, uint32_t columns) {
  // A full queue drops the console silently; it then runs without a window.
  if (gList.pendingCount == MAX_CONSOLE_WINDOWS) return;
  gList.pending[gList.pendingCount++] = {console, rows, columns};
}

// Creation and activation are separate passes, because each activation puts its window on top: the
// order of the activations, not of the creations, decides what lies above what.
void CreateConsoleWindows() {
  HWND debuggerWindow = nullptr;
  for (uint32_t i = 0; i < gList.pendingCount; i++) {
    if (!gList.pending[i].console->debugger) CreateConsoleWindow(gList.pending[i]);
  }
  for (uint32_t i = 0; i < gList.pendingCount; i++) {
    if (!gList.pending[i].console->debugger) continue;
    debuggerWindow = CreateConsoleWindow(gList.pending[i]);
    if (debuggerWindow) MdiActivate(debuggerWindow);
  }
  gList.pendingCount = 0;
  // Minimised ones first, then the normal ones from the last to the first,
  // which leaves the first normal console on top.
  for (uint32_t i = gList.count; i-- > 0;) {
    ConsoleWindow* w = ConsoleWindowOf(gList.windows[i]);
    // The debugger's window was already activated when it was made.
    if (w->startMinimised && gList.windows[i] != debuggerWindow) MdiActivate(gList.windows[i]);
  }
  HWND top = nullptr;
  for (uint32_t i = gList.count; i-- > 0;) {
    ConsoleWindow* w = ConsoleWindowOf(gList.windows[i]);
    if (w->startMinimised) continue;
    MdiActivate(gList.windows[i]);
    // Overwritten on each turn of the backward loop, so it ends as the normal window created
    // first.
    top = gList.windows[i];
  }
  if (!top) {
    // Every console starts minimised, so there is no window to maximise or to give the focus.
    gConsolesMaximised = 0;
    return;
  }
  // Comes after all the activations, when the window that shall be maximised is known.
  if (gConsolesMaximised) SendMessageA(gConsoleHost.mdiClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(top), 0);
  SetFocus(top);
}

uint32_t ConsoleWindowCount() { return gList.count; }

HWND ConsoleWindowAt(uint32_t index) { return index < gList.count ? gList.windows[index] : nullptr; }

bool IsConsoleWindow(HWND window) {
  if (!window) return false;
  for (uint32_t i = 0; i < gList.count; i++) {
    if (gList.windows[i] == window) return true;
  }
  return false;
}

HWND LastFocusedConsoleWindow() { return gList.lastFocused; }

int ActivateConsoleWindow(HWND window) {
  ConsoleWindow* w = ConsoleWindowOf(window);
  if (!w) return 0;
  if (IsIconic(window)) {
    WINDOWPLACEMENT wp = PlacementOf(window);
    // The icon may have been dragged; its place is noted before the restore so that
    // MinimiseConsoleWindow can put it back there.
    SaveIconPosition(w, wp);
    // While the consoles are maximised the normal rectangle is not applied, and the activation
    // below is left to deal with the icon.
    if (!gConsolesMaximised) {
      wp.rcNormalPosition = {w->normalLeft, w->normalTop, w->normalRight, w->normalBottom};
      wp.flags = 0;
      wp.showCmd = SW_RESTORE;
      SetWindowPlacement(window, &wp);
    }
  }
  MdiActivate(window);
  return 1;
}

int MinimiseConsoleWindow(HWND window) {
  ConsoleWindow* w = ConsoleWindowOf(window);
  if (!w) return 0;
  HWND active = reinterpret_cast<HWND>(SendMessageA(gConsoleHost.mdiClient, WM_MDIGETACTIVE, 0, 0));
  // The activation is moved on before the window shrinks, so it does not stay with an icon.
  if (active == window) SendMessageA(gConsoleHost.mdiClient, WM_MDINEXT, reinterpret_cast<WPARAM>(window), 0);
  if (!IsIconic(window)) {
    WINDOWPLACEMENT wp = PlacementOf(window);
    // The rectangle is taken over only while the consoles are not maximised; otherwise the one
    // saved earlier stays.
    if (!gConsolesMaximised) SaveNormalRectangle(w, wp);
    wp.ptMinPosition = {w->iconX, w->iconY};
    wp.flags = WPF_SETMINPOSITION;
    wp.showCmd = SW_SHOWMINNOACTIVE;
    SetWindowPlacement(window, &wp);
  }
  return 1;
}

// The whole window is compared, not only the cursor word's cell: the bar
// may still be drawn where the cursor was.
void InvalidateCursorCell(HWND window) {
  ConsoleWindow* w = ConsoleWindowOf(window);
  if (!w) return;
  RefreshConsole(w, 0, 0, static_cast<int32_t>(w->columns) - 1, static_cast<int32_t>(w->rows) - 1, false);
}

RECT ConsoleCellRect(const ConsoleWindow* w, int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                     int32_t lastRow) {
  // Slanted glyphs can reach beyond their cell, so with an italic font the rectangle takes in the
  // whole width of its rows.
  if (PropertySet(gProperties.italicFont)) {
    firstColumn = 0;
    lastColumn = static_cast<int32_t>(w->columns) - 1;
  }
  RECT r;
  r.left = w->leftMargin + firstColumn * w->cellWidth;
  // The right and bottom edges lie just past the last cell: with a margin of 4 and cells 8 wide,
  // columns 2 to 3 run from 20 to 36.
  r.right = w->leftMargin + (lastColumn + 1) * w->cellWidth;
  r.top = w->topMargin + firstRow * w->cellHeight;
  r.bottom = w->topMargin + (lastRow + 1) * w->cellHeight;
  return r;
}

// The cell sizes are stored before the fonts are made, since CreateConsoleFonts is given only the
// record. The looks are reset last, when sizes and fonts agree.
void RecomputeGeometry(ConsoleWindow* w) {
  ConsoleGeometry g = ComputeConsoleGeometry(w->clientWidth, w->clientHeight, w->columns, w->rows);
  w->cellWidth = g.cellWidth;
  w->cellHeight = g.cellHeight;
  w->leftMargin = g.leftMargin;
  w->topMargin = g.topMargin;
  CreateConsoleFonts(w);
  ResetConsoleLooks(w);
}

void RecreateConsoleFonts() {
  for (uint32_t i = 0; i < gList.count; i++) {
    ConsoleWindow* w = ConsoleWindowOf(gList.windows[i]);
    // The others get their fonts from OnSize when they are opened.
    if (w->state != CONSOLE_OPEN) continue;
    RecomputeGeometry(w);
    InvalidateRect(w->window, nullptr, TRUE);
  }
}

int TranslateConsoleKeyDown(const MSG* message, bool reducedTable, uint16_t* code) {
  KeyMessage key = KeyMessageOf(message);
  return TranslateKeyMessage(&key, reducedTable ? 1 : 0, &gTerminalConfig.keys, code);
}

void UndoLockToggle(const MSG* message) {
  // Acts on the release only. The simulated release is a WM_KEYUP as well and is not told apart
  // here, so the caller has to do that by its scan code.
  if (message->message != WM_KEYUP) return;
  BYTE key = static_cast<BYTE>(message->wParam);
  if (key != VK_NUMLOCK && key != VK_SCROLL) return;
  keybd_event(key, 0, KEYEVENTF_EXTENDEDKEY, 0);
  keybd_event(key, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

void ConsoleWindowKey(HWND window, uint16_t keyCode) {
  // A Key hook takes over completely: the terminal gets nothing from here. Without the hook, a key
  // for a console that has no terminal is dropped.
  if (gConsoleHost.Key) {
    gConsoleHost.Key(window, keyCode);
    return;
  }
  ConsoleWindow* w = ConsoleWindowOf(window);
  if (w && w->console->terminal) w->console->terminal->putKey(w->console->terminal, keyCode);
}
