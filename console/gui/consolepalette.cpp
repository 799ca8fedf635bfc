// The consoles' colours and their blinking. On a display with a palette
// the cells are drawn in palette entries and blinking animates entries
// 4-17 of the blinking palette, which changes the pixels without drawing
// them. A true-colour display has no palette to animate: there each blink
// phase draws again the cells whose colours blink (and the cursor, whose
// pens are such colours) in the phase's colours.
#include "console/gui/consolehost.h"
#include "console/gui/consolewindowimpl.h"
#include "console/gui/properties.h"
#include "core/hooks.h"

namespace {

struct PaletteState {
  HPALETTE normal;
  HPALETTE blinking;  // entries 4-17 animated
  HPALETTE inUse;
  bool hardware;      // the display draws through a palette
  uint32_t phase;     // 0-7
  bool active;        // blinking now
};
PaletteState gPalette;

HPALETTE MakePalette(bool animated) {
  struct {
    WORD version, count;
    PALETTEENTRY entries[CONSOLE_PALETTE_SIZE];
  } log;
  log.version = 0x300;
  log.count = CONSOLE_PALETTE_SIZE;
  for (int i = 0; i < CONSOLE_PALETTE_SIZE; i++) {
    log.entries[i].peRed = kConsolePalette[i][0];
    log.entries[i].peGreen = kConsolePalette[i][1];
    log.entries[i].peBlue = kConsolePalette[i][2];
    log.entries[i].peFlags = animated && i >= CONSOLE_BLINK_FIRST ? PC_RESERVED : 0;
  }
  return CreatePalette(reinterpret_cast<LOGPALETTE*>(&log));
}

HPALETTE PaletteInUse() { return gPalette.inUse ? gPalette.inUse : gPalette.normal; }

bool DisplayHasPalette() {
  HDC screen = GetDC(nullptr);
  bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
  ReleaseDC(nullptr, screen);
  return palette;
}

// Every open console window draws its blinking cells in the colours of now.
void RedrawBlinkingCells() {
  for (uint32_t i = 0; i < ConsoleWindowCount(); i++) {
    ConsoleWindow* w = ConsoleWindowOf(ConsoleWindowAt(i));
    if (w && w->state == CONSOLE_OPEN) RedrawBlinkingCellsOf(w);
  }
}

}  // namespace

void CreateBlinkPalettes(HWND frame) {
  gPalette.normal = MakePalette(false);
  gPalette.blinking = MakePalette(true);
  if (!gPalette.normal || !gPalette.blinking) FatalExit("Palette creation error %X", static_cast<unsigned>(GetLastError()));
  gPalette.inUse = gPalette.normal;
  gPalette.hardware = DisplayHasPalette();
  UpdateBlinkState();
  RealizeConsolePalette(frame);
  SetTimer(frame, BLINK_TIMER_ID, BLINK_TIMER_MS, nullptr);
}

void AnimateBlinkPalette(HWND) {
  if (!gPalette.active) return;
  gPalette.phase = (gPalette.phase + 1) % 8;
  if (!gPalette.hardware) {
    RedrawBlinkingCells();
    return;
  }
  const uint8_t* levels = ConsoleBlinkLevels(gPalette.phase);
  PALETTEENTRY entries[CONSOLE_BLINK_COUNT];
  for (int i = 0; i < CONSOLE_BLINK_COUNT; i++) entries[i] = {levels[i], levels[i], levels[i], PC_RESERVED};
  AnimatePalette(gPalette.blinking, CONSOLE_BLINK_FIRST, CONSOLE_BLINK_COUNT, entries);
}

void UpdateBlinkState() {
  uint32_t needed = gConsoleHost.frameActive ? BLINK_FOREGROUND : BLINK_ALWAYS;
  bool active = gProperties.blinkMode >= needed;
  bool changed = active != gPalette.active;
  gPalette.active = active;
  if (!gPalette.hardware) {
    if (changed) RedrawBlinkingCells();
    return;
  }
  HPALETTE wanted = gPalette.active ? gPalette.blinking : gPalette.normal;
  if (wanted == gPalette.inUse) return;
  gPalette.inUse = wanted;
  if (gConsoleHost.frame) RealizeConsolePalette(gConsoleHost.frame);
}

void CheckConsoleDisplay() {
  bool hardware = DisplayHasPalette();
  if (hardware == gPalette.hardware) return;
  gPalette.hardware = hardware;
  gPalette.inUse = gPalette.normal;
  UpdateBlinkState();
  for (uint32_t i = 0; i < ConsoleWindowCount(); i++) {
    ConsoleWindow* w = ConsoleWindowOf(ConsoleWindowAt(i));
    if (!w) continue;
    w->paletteRealized = 0;
    if (w->state == CONSOLE_OPEN) InvalidateRect(w->window, nullptr, TRUE);
  }
}

int RealizeConsolePalette(HWND window) {
  HPALETTE palette = PaletteInUse();
  if (!palette) return 0;
  HDC dc = GetDC(window);
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  UINT changed = RealizePalette(dc);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(window, dc);
  for (uint32_t i = 0; i < ConsoleWindowCount(); i++) {
    ConsoleWindow* w = ConsoleWindowOf(ConsoleWindowAt(i));
    w->paletteRealized = 0;
    if (w->state == CONSOLE_OPEN && gPalette.hardware) InvalidateRect(w->window, nullptr, TRUE);
  }
  return changed != GDI_ERROR && changed > 0 ? 1 : 0;
}

void SelectConsolePalette(ConsoleWindow* w, HDC dc) {
  if (!gPalette.hardware) return;
  SelectPalette(dc, PaletteInUse(), FALSE);
  if (!w->paletteRealized) {
    RealizePalette(dc);
    w->paletteRealized = 1;
  }
}

COLORREF ConsoleEntryColour(int entry) {
  if (gPalette.hardware) return PALETTEINDEX(entry);
  uint8_t rgb[3];
  ConsoleEntryRgb(entry, gPalette.active, gPalette.phase, rgb);
  return RGB(rgb[0], rgb[1], rgb[2]);
}
