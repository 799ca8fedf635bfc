// Console windows in a stand-in frame: geometry, painting by the colour
// tables, batched repaints, selection and copy, keys, reset, placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "console/gui/consolehost.h"
#include "console/gui/consoleoptions.h"
#include "console/gui/consolewindow.h"
#include "console/gui/properties.h"
#include "console/gui/tests/consoletestframe.h"

namespace {

constexpr COLORREF BLACK = RGB(0, 0, 0), GREY = RGB(0xAA, 0xAA, 0xAA), DARK = RGB(0x55, 0x55, 0x55),
                   WHITE = RGB(0xFF, 0xFF, 0xFF);

// How many pixels of a cell have the colour.
int CountInCell(const ConsoleTestFrame::Image& image, const ConsoleWindow* w, int column, int row, COLORREF colour) {
  int n = 0;
  for (int y = 0; y < w->cellHeight; y++) {
    for (int x = 0; x < w->cellWidth; x++) {
      n += image.At(w->leftMargin + column * w->cellWidth + x, w->topMargin + row * w->cellHeight + y) == colour;
    }
  }
  return n;
}

// Whether every pixel of a cell has one of the two colours.
bool OnlyColours(const ConsoleTestFrame::Image& image, const ConsoleWindow* w, int column, int row, COLORREF a,
                 COLORREF b) {
  return CountInCell(image, w, column, row, a) + (a == b ? 0 : CountInCell(image, w, column, row, b)) ==
         w->cellWidth * w->cellHeight;
}

// A pixel line across the cell wholly in the colour.
bool HasLine(const ConsoleTestFrame::Image& image, const ConsoleWindow* w, int column, int row, COLORREF colour) {
  for (int y = 0; y < w->cellHeight; y++) {
    int n = 0;
    for (int x = 0; x < w->cellWidth; x++) {
      n += image.At(w->leftMargin + column * w->cellWidth + x, w->topMargin + row * w->cellHeight + y) == colour;
    }
    if (n == w->cellWidth) return true;
  }
  return false;
}

// The ink of a glyph drawn alone in a font, unclipped: its pixel count and
// width.
struct Ink {
  int pixels, width;
};
Ink GlyphInk(HFONT font, wchar_t c, int size) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof info.bmiHeader, 3 * size, -3 * size, 1, 32};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT all = {0, 0, 3 * size, 3 * size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, size, size, 0, nullptr, &c, 1, nullptr);
  GdiFlush();
  Ink ink = {0, 0};
  int left = 3 * size, right = -1;
  for (int i = 0; i < 9 * size * size; i++) {
    if ((static_cast<const uint32_t*>(bits)[i] & 0xFFFFFF) == 0) continue;
    ink.pixels++;
    left = std::min(left, i % (3 * size));
    right = std::max(right, i % (3 * size));
  }
  ink.width = right - left + 1;
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}

// The machine's fixed-pitch TrueType faces (a few of them) and the default
// face, which Wine replaces by one of them when the machine lacks it.
std::vector<std::string> FixedPitchFaces() {
  std::set<std::string> found;
  LOGFONTA want = {};
  want.lfCharSet = ANSI_CHARSET;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExA(
      dc, &want,
      [](const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM found) -> int {
        if ((type & TRUETYPE_FONTTYPE) && (font->lfPitchAndFamily & 3) == FIXED_PITCH && font->lfFaceName[0] != '@') {
          reinterpret_cast<std::set<std::string>*>(found)->insert(font->lfFaceName);
        }
        return 1;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  std::vector<std::string> faces = {DEFAULT_FONT_FACE};
  for (const std::string& face : found) {
    if (faces.size() < 5 && face != DEFAULT_FONT_FACE) faces.push_back(face);
  }
  return faces;
}

std::string RowText(const TerminalScreen* s, uint32_t row) {
  std::string text;
  for (uint32_t c = 0; c < s->columns; c++) text += static_cast<char>(s->chars[row * s->columns + c]);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console = frame.AddConsole("Con#0", 24, 80);
    frame.CreateWindows();
    window = frame.WindowOf(console);
    ASSERT_NE(window, nullptr);
    w = ConsoleWindowOf(window);
    frame.SizeClient(window, 644, 484);
  }
  ConsoleTestFrame frame;
  TestConsole* console = nullptr;
  HWND window = nullptr;
  ConsoleWindow* w = nullptr;
};

TEST_F(ConsoleWindowTest, CellsFollowTheClientSizeAndTheScreenWidth) {
  EXPECT_EQ(w->state, CONSOLE_OPEN);
  EXPECT_EQ(w->cellWidth, 8);
  EXPECT_EQ(w->cellHeight, 20);
  EXPECT_EQ(w->leftMargin, 2);
  EXPECT_EQ(w->topMargin, 2);
  frame.SizeClient(window, 650, 490);
  EXPECT_EQ(w->cellWidth, 8);
  EXPECT_EQ(w->leftMargin, 5);
  EXPECT_EQ(w->topMargin, 5);

  // 132 columns: the window learns the new width from the screen.
  frame.Write(console, "\x1b[?3h");
  frame.Pump(50);
  EXPECT_EQ(w->columns, 132u);
  EXPECT_EQ(w->cellWidth, (650 - 4) / 132);

  // A tiny window keeps cells of at least one pixel and still paints.
  frame.SizeClient(window, 1, 1);
  EXPECT_GE(w->cellWidth, 1);
  EXPECT_GE(w->cellHeight, 1);
  frame.Write(console, "still here");
  frame.Capture(window);
  MINMAXINFO info = {};
  SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_GE(info.ptMinTrackSize.x, 2 * 132);
  EXPECT_GE(info.ptMinTrackSize.y, 2 * 24);
  EXPECT_EQ(info.ptMaxTrackSize.x, 32767);
}

TEST_F(ConsoleWindowTest, CellsPaintWithTheFixedColours) {
  // Row 0: plain, reverse, bold; row 1: blank, then reverse blanks.
  frame.Write(console, "Ab\x1b[7mR\x1b[0;1mB\x1b[m\r\n \x1b[7m   \x1b[m");
  EXPECT_EQ(RowText(console->terminal.screen, 0), "AbRB");
  ConsoleTestFrame::Image image = frame.Capture(window);
  image.Save(ArtifactPath("consolewindow-colours.bmp"));
  EXPECT_EQ(CountInCell(image, w, 0, 1, BLACK), w->cellWidth * w->cellHeight);  // a plain blank
  EXPECT_EQ(CountInCell(image, w, 2, 1, DARK), w->cellWidth * w->cellHeight);   // a reversed blank: grey 55
  // Every pixel of a character's cell is its foreground or its background.
  EXPECT_TRUE(OnlyColours(image, w, 0, 0, GREY, BLACK));  // 'A' grey AA on black
  EXPECT_GT(CountInCell(image, w, 0, 0, GREY), 0);
  EXPECT_GT(CountInCell(image, w, 0, 0, BLACK), 0);
  EXPECT_TRUE(OnlyColours(image, w, 2, 0, BLACK, DARK));  // 'R': black on grey 55
  EXPECT_GT(CountInCell(image, w, 2, 0, BLACK), 0);
  EXPECT_TRUE(OnlyColours(image, w, 3, 0, WHITE, BLACK));  // bold 'B': white on black
  EXPECT_GT(CountInCell(image, w, 3, 0, WHITE), 0);
}

TEST_F(ConsoleWindowTest, PicturesAndDoubleSizedRowsPaint) {
  // A row of pictures VT100.CNF may map characters to, a double-width row
  // and a double-height pair, as the screen holds them.
  TerminalScreen* s = console->terminal.screen;
  frame.Write(console, "\x1b[2;1H\x1b#6WIDE\x1b[3;1H\x1b#3TALL\x1b[4;1H\x1b#4TALL");
  const uint16_t pictures[] = {0xFFF0, 0xFFF3, 0xFFF6, 0xFFF8, 0xFFFA};
  for (int i = 0; i < 5; i++) s->chars[i] = pictures[i];
  s->attrs[4] = ATTR_UNDERLINE;
  SendMessageA(window, WM_CONSOLEREPAINT, REPAINT_ALL, 0);
  ConsoleTestFrame::Image image = frame.Capture(window);
  image.Save(ArtifactPath("consolewindow-pictures.bmp"));
  for (int i = 0; i < 5; i++) EXPECT_GT(CountInCell(image, w, i, 0, GREY), 0) << i;
  EXPECT_EQ(CountInCell(image, w, 5, 0, GREY), 0);
  // "WIDE" takes eight cells: its 'E' in cells 6 and 7.
  EXPECT_GT(CountInCell(image, w, 6, 1, GREY) + CountInCell(image, w, 7, 1, GREY), 0);
  EXPECT_EQ(CountInCell(image, w, 8, 1, GREY), 0);
  // The top half of a double-height row and its bottom half both show ink.
  EXPECT_GT(CountInCell(image, w, 0, 2, GREY), 0);
  EXPECT_GT(CountInCell(image, w, 0, 3, GREY), 0);
}

// Whatever face the machine has and whatever size the window is given, a
// cell shows its own glyph whole, in its two colours, and nothing of its
// neighbours': underscores and underlines stay in their row, wide glyphs in
// their column.
TEST_F(ConsoleWindowTest, GlyphsStayWholeInTheirCellsWhateverTheFaceAndSize) {
  // Glyphs that reach far in some face, each followed by a blank; the same
  // underlined; then an empty row.
  const std::string glyphs = "#W@_gjy|Q%&$m";
  std::string spaced;
  for (char c : glyphs) spaced += std::string(1, c) + " ";
  frame.Write(console, spaced + "\r\n\x1b[4m" + spaced + "\x1b[m\x1b[24;80H");
  // Cells from 5 x 9 to 14 x 34 pixels, with sizes where fonts round up.
  const struct {
    int width, height;
  } sizes[] = {{404, 220}, {484, 412}, {564, 412}, {644, 484}, {724, 556}, {964, 724}, {1124, 820}};
  struct FaceGuard {
    ~FaceGuard() { SetFontFace(&gProperties, DEFAULT_FONT_FACE); }
  } guard;
  for (const std::string& face : FixedPitchFaces()) {
    SetFontFace(&gProperties, face.c_str());
    RecreateConsoleFonts();
    for (const auto& size : sizes) {
      frame.SizeClient(window, size.width, size.height);
      SCOPED_TRACE(face + ", cells of " + std::to_string(w->cellWidth) + " x " + std::to_string(w->cellHeight));
      ConsoleTestFrame::Image image = frame.Capture(window);
      const int cellPixels = w->cellWidth * w->cellHeight;
      for (size_t i = 0; i < glyphs.size(); i++) {
        int column = static_cast<int>(2 * i);
        const std::string glyph(1, glyphs[i]);
        EXPECT_TRUE(OnlyColours(image, w, column, 0, GREY, BLACK)) << glyph;
        Ink ink = GlyphInk(w->fonts[0], static_cast<wchar_t>(glyphs[i]), std::max(w->cellWidth, w->cellHeight));
        int shown = CountInCell(image, w, column, 0, GREY);
        if (ink.width <= w->cellWidth) {
          EXPECT_EQ(shown, ink.pixels) << glyph << " is not whole";
        } else {
          EXPECT_GT(shown, 0) << glyph;
        }
        EXPECT_EQ(CountInCell(image, w, column + 1, 0, BLACK), cellPixels) << "the blank after " << glyph;
        EXPECT_TRUE(OnlyColours(image, w, column, 1, GREY, BLACK)) << "underlined " << glyph;
        EXPECT_TRUE(HasLine(image, w, column, 1, GREY)) << "underlined " << glyph;
        EXPECT_TRUE(HasLine(image, w, column + 1, 1, GREY)) << "the underlined blank after " << glyph;
      }
      for (int column = 0; column < static_cast<int>(2 * glyphs.size()); column++) {
        EXPECT_EQ(CountInCell(image, w, column, 2, BLACK), cellPixels) << "row 3, column " << column + 1;
      }
      if (HasFailure()) {
        image.Save(ArtifactPath("consolewindow-glyphs.bmp"));
        return;
      }
    }
  }
}

TEST_F(ConsoleWindowTest, OutputRepaintsAreBatched) {
  int repaints = 0;
  frame.preTranslate = [&](MSG* m) {
    if (m->message == WM_CONSOLEREPAINT) repaints++;
    return 0;
  };
  std::string text;
  for (int i = 0; i < 4000; i++) text += static_cast<char>('a' + i % 26);
  frame.Write(console, "\x1b[?7h" + text);  // auto-wrap on: the text scrolls
  EXPECT_GT(repaints, 0);
  // About three marks per character, one message per 400 marks (plus the
  // scrolls' own): far from one per character.
  EXPECT_LT(repaints, 4000 / 40) << repaints;
  ConsoleTestFrame::Image image = frame.Capture(window);
  EXPECT_GT(CountInCell(image, w, 0, 22, GREY), 0);  // the cursor waits on the empty row 23
}

TEST_F(ConsoleWindowTest, SelectionInvertsTheCellsAndCopiesTheirText) {
  frame.Write(console, "hello world\r\nsecond line");
  auto at = [&](int column, int row) {
    return MAKELPARAM(w->leftMargin + column * w->cellWidth, w->topMargin + row * w->cellHeight);
  };
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at(6, 0));
  PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, at(11, 2));
  PostMessageA(window, WM_LBUTTONUP, 0, at(11, 2));
  frame.Pump(50);
  ASSERT_TRUE(ConsoleSelectionPresent());
  ConsoleTestFrame::Image image = frame.Capture(window);
  image.Save(ArtifactPath("consolewindow-selection.bmp"));
  // Selected: black on white; outside the rectangle nothing changes.
  EXPECT_GT(CountInCell(image, w, 6, 0, WHITE), w->cellWidth * w->cellHeight / 2);
  EXPECT_EQ(CountInCell(image, w, 5, 0, WHITE), 0);
  EXPECT_EQ(CountInCell(image, w, 11, 1, WHITE), 0);

  CopySelection();
  EXPECT_FALSE(ConsoleSelectionPresent());
  ASSERT_TRUE(OpenClipboard(frame.frame()));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  std::wstring copied = data ? static_cast<const wchar_t*>(GlobalLock(data)) : L"(none)";
  if (data) GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(copied, L"world\r\n line");

  // Scrolling cancels a selection.
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at(0, 0));
  PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, at(3, 1));
  frame.Pump(50);
  ASSERT_TRUE(ConsoleSelectionPresent());
  frame.Write(console, "\x1b[2J");
  EXPECT_TRUE(ConsoleSelectionPresent());  // plain output does not
  frame.Write(console, std::string(30, '\n'));
  EXPECT_FALSE(ConsoleSelectionPresent());
  PostMessageA(window, WM_LBUTTONUP, 0, at(3, 1));
  frame.Pump(20);
}

TEST_F(ConsoleWindowTest, TypedCharactersGoToTheTerminal) {
  PostMessageA(window, WM_CHAR, 'x', 0x002D0001);
  PostMessageA(window, WM_CHAR, '\r', 0x001C0001);
  EXPECT_TRUE(frame.PumpUntil([&] {
    std::lock_guard<std::mutex> hold(console->lock);
    return console->sent.size() == 2;
  }));
  EXPECT_EQ(console->sent, "x\r");
}

TEST_F(ConsoleWindowTest, ResetClearsTheScreenAndCloseIsIgnored) {
  frame.Write(console, "\x1b[?3hsome text");
  EXPECT_EQ(w->columns, 132u);
  SendMessageA(window, WM_SYSCOMMAND, IDM_CONSOLERESET, 0);
  EXPECT_EQ(w->columns, 80u);  // the configured width
  EXPECT_EQ(RowText(console->terminal.screen, 0), "");
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  frame.Pump(20);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsConsoleWindow(window));
}

TEST(ConsoleWindowPlacement, SavedPlacementsAndTheDebuggerConsole) {
  char key[128];
  snprintf(key, sizeof key, "Software\\CorvanTests\\Placement%lu", GetCurrentProcessId());
  HKEY hkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  const char placed[] = "0 30 40 530 440 7 500";
  RegSetValueExA(hkey, "Placed", 0, REG_SZ, reinterpret_cast<const BYTE*>(placed), sizeof placed);
  const char shortValue[] = "0 1 2 3 4 5";  // six numbers: ignored
  RegSetValueExA(hkey, "Short", 0, REG_SZ, reinterpret_cast<const BYTE*>(shortValue), sizeof shortValue);
  RegCloseKey(hkey);

  {
    ConsoleTestFrame frame;
    gConsoleHost.registryKey = key;
    TestConsole* placedConsole = frame.AddConsole("Placed", 24, 80);
    TestConsole* shortConsole = frame.AddConsole("Short", 24, 80);
    TestConsole* debugger = frame.AddConsole("ODT", 24, 80);
    debugger->display.debugger = 1;
    frame.CreateWindows();

    HWND placedWindow = frame.WindowOf(placedConsole);
    ConsoleWindow* pw = ConsoleWindowOf(placedWindow);
    ASSERT_NE(pw, nullptr);
    WINDOWPLACEMENT wp = {sizeof wp};
    GetWindowPlacement(placedWindow, &wp);
    EXPECT_EQ(wp.rcNormalPosition.left, 30);
    EXPECT_EQ(wp.rcNormalPosition.top, 40);
    EXPECT_EQ(wp.rcNormalPosition.right, 530);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 440);
    EXPECT_EQ(ConsoleWindowOf(frame.WindowOf(shortConsole))->state, CONSOLE_OPEN);

    // The debugger console starts minimised; the first normal console is on top.
    HWND debuggerWindow = frame.WindowOf(debugger);
    EXPECT_TRUE(IsIconic(debuggerWindow));
    HWND active = reinterpret_cast<HWND>(SendMessageA(frame.client(), WM_MDIGETACTIVE, 0, 0));
    EXPECT_EQ(active, placedWindow);

    EXPECT_EQ(ActivateConsoleWindow(debuggerWindow), 1);
    frame.Pump(20);
    EXPECT_FALSE(IsIconic(debuggerWindow));
    EXPECT_EQ(MinimiseConsoleWindow(debuggerWindow), 1);
    frame.Pump(20);
    EXPECT_TRUE(IsIconic(debuggerWindow));
    EXPECT_EQ(ActivateConsoleWindow(nullptr), 0);
    EXPECT_EQ(MinimiseConsoleWindow(nullptr), 0);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

}  // namespace
