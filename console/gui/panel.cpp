/*
 * Builds and updates the strip of controls along the bottom of the frame, and sets the frame's
 * title and smallest size. MeasureFrameLayout turns font and system metrics into a layout,
 * LayoutPanel places the controls from it, and the create functions use the same stored positions,
 * so measuring has to come first. The handles and the layout are shared in gPanel. Lights and LEDs
 * values may come from other threads: they are stored in atomics and drawn by the field's window
 * procedure when a posted message arrives.
 */
#include "console/gui/panel.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "console/gui/consolewindow.h"
#include "console/gui/dialoghelpers.h"
#include "console/gui/guiids.h"
#include "console/gui/panellayout.h"
#include "core/cpu/cpublock.h"
#include "core/cpu/j11control.h"
#include "core/cpu/runstate.h"
#include "core/program/programstate.h"
#include "core/program/resource.h"

namespace {

// A private message of the Lights and LEDs fields: draw the value last
// stored. Other threads post it, so they never wait for the GUI thread.
constexpr UINT WM_SHOWREGISTER = WM_APP + 40;
// One more than the largest 16-bit value, so it never equals a register's value.
constexpr uint32_t NOTHING_SHOWN = 0x10000;

// The atomics are shared between the threads that call ShowRegister and the GUI thread. format and
// procedure are plain, because they are set before window is stored and are read only once window
// is known.
struct RegisterField {
  std::atomic<HWND> window{nullptr};
  std::atomic<uint32_t> shown{NOTHING_SHOWN};
  // True while a WM_SHOWREGISTER is on its way, which keeps a fast-changing register from filling
  // the message queue.
  std::atomic<bool> pending{false};
  void (*format)(uint16_t value, char out[32]);
  WNDPROC procedure;
};

struct Panel {
  HWND progress;
  HWND button;
  WNDPROC buttonProcedure;
  HWND switches;
  RegisterField lights;
  RegisterField leds;
  PanelLayout layout;
  int clientWidth, clientHeight;
  // Top of the strip in the frame's client coordinates; every control's y is counted from here.
  int stripY;
  SIZE minTrack;
};

Panel gPanel;

HWND ActiveConsoleWindow() {
  if (!gProgram.mdiClient) return nullptr;
  return reinterpret_cast<HWND>(SendMessageA(gProgram.mdiClient, WM_MDIGETACTIVE, 0, 0));
}

LRESULT CALLBACK RunHaltButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  // VK_TAB and the tab character are both 9, so one test covers both messages. The key press moves
  // the focus, and the character is swallowed too. With no active console, Tab goes to the
  // button's own procedure.
  if ((message == WM_KEYDOWN || message == WM_CHAR) && wParam == VK_TAB) {
    HWND console = ActiveConsoleWindow();
    if (console) {
      if (message == WM_KEYDOWN) SetFocus(console);
      return 0;
    }
  }
  return CallWindowProcA(gPanel.buttonProcedure, button, message, wParam, lParam);
}

RegisterField* FieldOf(HWND window) {
  if (window == gPanel.lights.window.load()) return &gPanel.lights;
  if (window == gPanel.leds.window.load()) return &gPanel.leds;
  return nullptr;
}

LRESULT CALLBACK RegisterFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  RegisterField* field = FieldOf(window);
  // Covers messages that arrive after the procedure was replaced but before the handle was stored
  // in the field.
  if (!field) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_SHOWREGISTER) {
    // Cleared before shown is read. A value stored after the read then posts a new message; in the
    // other order it could find pending still true, post nothing and never be drawn.
    field->pending = false;
    char text[32];
    field->format(static_cast<uint16_t>(field->shown.load()), text);
    SetWindowTextA(window, text);
    return 0;
  }
  return CallWindowProcA(field->procedure, window, message, wParam, lParam);
}

// Stores the value and has the field draw it, without waiting.
void ShowRegister(RegisterField& field, uint16_t value) {
  HWND window = field.window.load();
  if (!window) return;
  // Stores and compares in one step, so an unchanged value costs no message.
  if (field.shown.exchange(value) == value) return;
  // Only the caller that turns pending from false to true posts. If 1, 2 and 3 arrive before the
  // GUI thread gets to the message, one message is posted and 3 is drawn.
  if (!field.pending.exchange(true)) PostMessageA(window, WM_SHOWREGISTER, 0, 0);
}

HWND CreateStripControl(HWND frame, DWORD exStyle, const char* className, const char* text, DWORD style, int id,
                        const PanelControl& place) {
  // For a child window the menu argument carries the control's id.
  return CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, place.x,
                         gPanel.stripY + gPanel.layout.controlTop, place.width, gPanel.layout.controlHeight, frame,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), gProgram.instance, nullptr);
}

void CreateRegisterField(HWND frame, RegisterField& field, int id, const PanelControl& place,
                         void (*format)(uint16_t, char[32]), uint16_t value) {
  char text[32];
  format(value, text);
  HWND window = CreateStripControl(frame, WS_EX_STATICEDGE, "STATIC", text, SS_LEFT | SS_NOPREFIX, id, place);
  field.format = format;
  field.shown = value;
  field.pending = false;
  field.procedure =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RegisterFieldProc)));
  // Stored last: a non-null handle tells ShowRegister and FieldOf that the rest of the field is
  // ready.
  field.window = window;
}

void Move(HWND window, const PanelControl& place) {
  // Controls that do not exist yet, or are not offered, are skipped, so LayoutPanel can run at any
  // stage.
  if (window) {
    MoveWindow(window, place.x, gPanel.stripY + gPanel.layout.controlTop, place.width, gPanel.layout.controlHeight,
               TRUE);
  }
}

int SystemTextWidth(HDC dc, const char* text) { return TextWidth(dc, text, lstrlenA(text)); }

}  // namespace

void MeasureFrameLayout(HWND frame) {
  HDC dc = GetDC(frame);
  // The strip's controls are never sent another font, so they draw in the system font and have to
  // be measured with it.
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  PanelMetrics m{};
  m.charHeight = metrics.tmHeight;
  m.maxCharWidth = metrics.tmMaxCharWidth;
  m.runningWidth = SystemTextWidth(dc, "Running");
  // The samples have the full number of digits, so the width does not depend on the current value.
  m.switchesWidth = SystemTextWidth(dc, " Switches: 000000 ");
  m.lightsWidth = SystemTextWidth(dc, " Lights: 000000 ");
  m.ledsWidth = SystemTextWidth(dc, " LEDs: 00 ");
  SelectObject(dc, old);
  ReleaseDC(frame, dc);
  m.sizingFrameWidth = GetSystemMetrics(SM_CXSIZEFRAME);
  m.sizingFrameHeight = GetSystemMetrics(SM_CYSIZEFRAME);
  m.captionHeight = GetSystemMetrics(SM_CYCAPTION);
  gPanel.layout = ComputePanelLayout(m, (gRun.panelFeatures & PANEL_SWITCHES_LIGHTS) != 0,
                                     (gRun.panelFeatures & PANEL_LEDS) != 0);
  // The strip's height may have changed, so its top is worked out again from the last known client
  // height. Before the first LayoutPanel that height is 0 and the result can be negative.
  gPanel.stripY = gPanel.clientHeight - gPanel.layout.stripHeight;
  RECT r{0, 0, gPanel.layout.minClientWidth, gPanel.layout.minClientHeight};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(frame, GWL_STYLE)), GetMenu(frame) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtrA(frame, GWL_EXSTYLE)));
  // AdjustWindowRectEx moves left and top below zero, so the size is the difference. With borders
  // of 4, a client width of 400 becomes -4 to 404, which is 408.
  gPanel.minTrack = SIZE{r.right - r.left, r.bottom - r.top};
}

void FrameMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize.x = gPanel.minTrack.cx;
  info->ptMinTrackSize.y = gPanel.minTrack.cy;
  info->ptMaxTrackSize.x = 32767;
  info->ptMaxTrackSize.y = 32767;
}

void LayoutPanel(HWND frame, int clientWidth, int clientHeight) {
  gPanel.clientWidth = clientWidth;
  gPanel.clientHeight = clientHeight;
  gPanel.stripY = clientHeight - gPanel.layout.stripHeight;
  Move(gPanel.progress, PanelControl{true, 2, clientWidth - 2});
  Move(gPanel.button, gPanel.layout.button);
  Move(gPanel.switches, gPanel.layout.switches);
  Move(gPanel.lights.window.load(), gPanel.layout.lights);
  Move(gPanel.leds.window.load(), gPanel.layout.leds);
  // A client area lower than the strip would give a negative height, so the MDI client then gets
  // 0.
  if (gProgram.mdiClient) MoveWindow(gProgram.mdiClient, 0, 0, clientWidth, gPanel.stripY > 0 ? gPanel.stripY : 0, TRUE);
}

void CreateProgressLine(HWND frame) {
  gPanel.progress = CreateStripControl(frame, 0, "STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX, IDC_PROGRESSLINE,
                                       PanelControl{true, 2, gPanel.clientWidth - 2});
}

void DestroyProgressLine() {
  if (gPanel.progress) DestroyWindow(gPanel.progress);
  // The null handle makes later calls to SetProgressLineText and LayoutPanel skip the line.
  gPanel.progress = nullptr;
}

void SetProgressLineText(const char* text) {
  if (!gPanel.progress) return;
  SetWindowTextA(gPanel.progress, text);
  UpdateWindow(gPanel.progress);  // start-up runs without a message loop
}

void CreateRunHaltButton(HWND frame) {
  gPanel.button = CreateStripControl(frame, WS_EX_STATICEDGE, "BUTTON", "", BS_RADIOBUTTON, IDC_RUNHALT,
                                     gPanel.layout.button);
  gPanel.buttonProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(gPanel.button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RunHaltButtonProc)));
  // Runs after buttonProcedure is stored, because the messages it sends pass through
  // RunHaltButtonProc.
  SetRunHaltButton(!IsJ11Halted());
}

void SetRunHaltButton(bool running) {
  if (!gPanel.button) return;
  // BS_RADIOBUTTON does not check itself when clicked, so the mark changes only here and shows the
  // run state, not the click.
  SendMessageA(gPanel.button, BM_SETCHECK, running ? BST_CHECKED : BST_UNCHECKED, 0);
  SetWindowTextA(gPanel.button, running ? "Running" : "Halted");
}

void CreatePanelFields(HWND frame) {
  // Measured again because the layout depends on gRun.panelFeatures. LayoutPanel then moves the
  // existing controls and the MDI client before the fields are added.
  MeasureFrameLayout(frame);
  LayoutPanel(frame, gPanel.clientWidth, gPanel.clientHeight);
  gPanel.switches = nullptr;
  if (gPanel.layout.switches.present) {
    char text[32];
    FormatSwitchesField(ReadSwitches(), text);
    // SS_NOTIFY makes the static control report clicks to the frame.
    gPanel.switches = CreateStripControl(frame, WS_EX_STATICEDGE, "STATIC", text, SS_LEFT | SS_NOPREFIX | SS_NOTIFY,
                                         IDC_SWITCHES, gPanel.layout.switches);
  }
  // Cleared first, so that ShowRegister does nothing for a field the layout leaves out.
  gPanel.lights.window = nullptr;
  if (gPanel.layout.lights.present)
    CreateRegisterField(frame, gPanel.lights, IDC_LIGHTS, gPanel.layout.lights, FormatLightsField, ReadLights());
  gPanel.leds.window = nullptr;
  if (gPanel.layout.leds.present)
    CreateRegisterField(frame, gPanel.leds, IDC_LEDS, gPanel.layout.leds, FormatLedsField, ReadLeds());
}

void ShowSwitches(uint16_t value) {
  if (!gPanel.switches) return;
  char text[32];
  FormatSwitchesField(value, text);
  // Sets the text directly, so a call from another thread would wait for the GUI thread, unlike
  // ShowLights and ShowLeds.
  SetWindowTextA(gPanel.switches, text);
}

void ShowLights(uint16_t value) { ShowRegister(gPanel.lights, value); }
void ShowLeds(uint16_t value) { ShowRegister(gPanel.leds, value); }

void RefreshPanelRegisters() {
  ShowLights(ReadLights());
  ShowLeds(ReadLeds());
}

void SetFrameTitle(const char* format, ...) {
  char title[FRAME_TITLE_SIZE];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a title that is too long and still terminates it.
  vsnprintf(title, sizeof title, format, args);
  va_end(args);
  if (gProgram.frame) SetWindowTextA(gProgram.frame, title);
}

