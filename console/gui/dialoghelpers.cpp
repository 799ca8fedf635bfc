/*
 * Centres windows and sizes dialogs to a text, with the arithmetic left to the dialog layout
 * functions. FitDialogToText measures the dialog as its template made it, hands the numbers to
 * FitText, then changes the text control, the dialog and the button row in that order. Both ways
 * of placing a window end in PlaceCentred. Only the substitute fixed-pitch font is kept between
 * calls.
 */
#include "console/gui/dialoghelpers.h"

#include "console/gui/dialoglayout.h"
#include "core/program/programstate.h"

namespace {

LayoutBox BoxOf(const RECT& r) { return LayoutBox{r.left, r.top, r.right, r.bottom}; }

RECT DesktopRect() {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  return desktop;
}

// With no window to centre over, or a minimised one, whose rectangle is not where the user last
// saw it, the desktop itself is the area.
void PlaceCentred(HWND window, HWND over, int width, int height) {
  RECT desktop = DesktopRect();
  RECT area = desktop;
  if (over && !IsIconic(over)) GetWindowRect(over, &area);
  int x, y;
  CentredPosition(BoxOf(area), desktop.right, desktop.bottom, width, height, &x, &y);
  MoveWindow(window, x, y, width, height, TRUE);
}

// The columns of the text only line up in a fixed-pitch font. When the
// template's face is missing the system may substitute a proportional one;
// the control then gets the same face and size asked for as fixed pitch
// (created once, kept for the run).
void KeepFixedPitch(HWND text) {
  static HFONT fixed;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(text, WM_GETFONT, 0, 0));
  // A null answer means the control draws in the system font, which is left as it is.
  if (!font || font == fixed) return;
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  if (!(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH)) return;  // the bit means variable pitch
  if (!fixed) {
    LOGFONTA logical{};
    GetObjectA(font, sizeof logical, &logical);
    logical.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    fixed = CreateFontIndirectA(&logical);
  }
  // When the font could not be created the control keeps the one it has.
  if (fixed) SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
}

// What FitDialogToText measures before it changes anything.
struct TextMeasure {
  HWND text;
  SIZE cell;
  TextFitInput input;
};

TextMeasure Measure(HWND dialog, int textId) {
  TextMeasure m{};
  m.text = GetDlgItem(dialog, textId);
  // This may change the control's font, so it has to come before the cell is measured.
  KeepFixedPitch(m.text);
  HDC dc = GetDC(m.text);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(m.text, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  GetTextExtentPoint32A(dc, "0", 1, &m.cell);
  if (old) SelectObject(dc, old);
  ReleaseDC(m.text, dc);
  // The cell sizes are divisors below, so a failed measurement must not leave 0 here.
  if (m.cell.cx < 1) m.cell.cx = 1;
  if (m.cell.cy < 1) m.cell.cy = 1;
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(m.text, &client);
  RECT desktop = DesktopRect();
  m.input.charWidth = m.cell.cx;
  m.input.charHeight = m.cell.cy;
  m.input.extraWidth = (window.right - window.left) - client.right;
  m.input.extraHeight = (window.bottom - window.top) - client.bottom;
  m.input.desktopWidth = desktop.right - desktop.left;
  m.input.desktopHeight = desktop.bottom - desktop.top;
  // Whole cells only: a client width of 403 with 8-pixel cells gives 50 columns, and the 3 pixels
  // over do not count.
  m.input.minColumns = client.right / m.cell.cx;
  m.input.minLines = client.bottom / m.cell.cy;
  return m;
}

}  // namespace

void CentreWindow(HWND window, int width, int height) {
  HWND over = GetParent(window);
  if (!over) over = gProgram.frame;
  PlaceCentred(window, over, width, height);
}

void CentreDialog(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  CentreWindow(window, r.right - r.left, r.bottom - r.top);
}

// Only places the dialog; it never calls EndDialog. TRUE lets the system give the focus to the
// first control.
INT_PTR CALLBACK CentredDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  CentreDialog(dialog);
  return TRUE;
}

int FitDialogToText(HWND dialog, const char* text, int textId, int button1, int button2, int button3, int button4) {
  // Has to run before anything moves: the template's size, read here, is the least size of the
  // result.
  TextMeasure m = Measure(dialog, textId);
  TextFit fit = FitText(m.input, text);

  // The text control keeps its place and gets exactly the cells it needs.
  RECT textRect;
  GetWindowRect(m.text, &textRect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&textRect), 2);
  RECT textClient;
  GetClientRect(m.text, &textClient);
  // MoveWindow takes the outer size, while the fit gives a client size, so the border is added
  // back.
  int borderWidth = (textRect.right - textRect.left) - textClient.right;
  int borderHeight = (textRect.bottom - textRect.top) - textClient.bottom;
  MoveWindow(m.text, textRect.left, textRect.top, fit.textWidth + borderWidth, fit.textHeight + borderHeight, FALSE);
  SetWindowTextA(m.text, text);

  HWND parent = GetParent(dialog);
  PlaceCentred(dialog, parent, fit.dialogWidth, fit.dialogHeight);

  int ids[4] = {button1, button2, button3, button4};
  HWND buttons[4];
  int count = 0;
  for (int id : ids) {
    // Ids of 0 are dropped and later buttons move up: with button 2 absent, button 3 takes the
    // left place.
    if (id) buttons[count++] = GetDlgItem(dialog, id);
  }
  if (count > 0) {
    RECT client, button;
    // Read only now, because the row depends on the dialog's new client size. The first button's
    // size is given to all of them.
    GetClientRect(dialog, &client);
    GetWindowRect(buttons[0], &button);
    int width = button.right - button.left;
    int height = button.bottom - button.top;
    int x[4];
    PlaceButtonRow(client.right, m.cell.cx, width, count, x);
    int y = client.bottom - m.cell.cy - height;
    for (int i = 0; i < count; i++) MoveWindow(buttons[i], x[i], y, width, height, FALSE);
  }
  // The controls were moved without repainting, so the dialog is redrawn once at the end.
  InvalidateRect(dialog, nullptr, TRUE);
  return fit.wrapped ? 1 : 0;
}

int TextWidth(HDC dc, const char* text, int n) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text, n, &size);
  return size.cx;
}
