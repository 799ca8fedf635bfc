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
#include "testsupport/clipboardlock.h"
#include "testsupport/testing.h"

namespace {

constexpr COLORREF BLACK = RGB(0, 0, 0), GREY = RGB(0xAA, 0xAA, 0xAA), DARK = RGB(0x55, 0x55, 0x55),
                   WHITE = RGB(0xFF, 0xFF, 0xFF);

// Whether every pixel of a cell has one of the two colours.
bool OnlyColours(const ConsoleTestFrame::Image& image, const ConsoleWindow* w, int column, int row, COLORREF a,
                 COLORREF b) {
  return CountInCell(image, w, column, row, a) + (a == b ? 0 : CountInCell(image, w, column, row, b)) ==
         w->cellWidth * w->cellHeight;
}

// A pixel line across the cell (or down it) wholly in the colour.
bool HasLine(const ConsoleTestFrame::Image& image, const ConsoleWindow* w, int column, int row, COLORREF colour,
             bool down = false) {
  int lines = down ? w->cellWidth : w->cellHeight, length = down ? w->cellHeight : w->cellWidth;
  for (int line = 0; line < lines; line++) {
    int n = 0;
    for (int i = 0; i < length; i++) {
      int x = down ? line : i, y = down ? i : line;
      n += image.At(w->leftMargin + column * w->cellWidth + x, w->topMargin + row * w->cellHeight + y) == colour;
    }
    if (n == length) return true;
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
  // The mouse point of a cell boundary.
  LPARAM At(int column, int row) const {
    return MAKELPARAM(w->leftMargin + column * w->cellWidth, w->topMargin + row * w->cellHeight);
  }
  // A selection dragged with the mouse from one boundary to another.
  void Drag(int fromColumn, int fromRow, int toColumn, int toRow) {
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, At(fromColumn, fromRow));
    PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, At(toColumn, toRow));
    PostMessageA(window, WM_LBUTTONUP, 0, At(toColumn, toRow));
    frame.Pump(50);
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

// The demonstration's terminal settings draw the DEC special graphics set
// as lines that join from cell to cell.
TEST(ConsoleLineDrawing, TheDemonstrationsSettingsDrawBoxesWithLines) {
  ConsoleTestFrame frame;
  frame.ReadTerminalSettings(SourcePath("examples/VT100.CNF"));
  TestConsole* console = frame.AddConsole("Con#0", 24, 80);
  frame.CreateWindows();
  HWND window = frame.WindowOf(console);
  ConsoleWindow* w = ConsoleWindowOf(window);
  frame.SizeClient(window, 644, 484);
  frame.Write(console, "\x1b(0lqwqk\r\nx x x\r\ntqnqu\r\nmqvqj\x1b(Bq\x1b[24;80H");
  const TerminalScreen* s = console->terminal.screen;
  EXPECT_EQ(s->chars[0], 0x250C);
  EXPECT_EQ(s->chars[1], 0xFFF8);  // the middle scan line
  EXPECT_EQ(s->chars[3 * 80 + 4], 0x2518);
  EXPECT_EQ(s->chars[3 * 80 + 5], 'q');  // back to ASCII
  ConsoleTestFrame::Image image = frame.Capture(window);
  image.Save(ArtifactPath("consolewindow-linedrawing.bmp"));
  for (int row = 0; row < 4; row++) {
    for (int column = 0; column < 5; column++) {
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
      bool across = row != 1, down = column % 2 == 0;
      EXPECT_TRUE(OnlyColours(image, w, column, row, GREY, BLACK));
      if (across && !down) { EXPECT_TRUE(HasLine(image, w, column, row, GREY)); }
      if (down && !across) { EXPECT_TRUE(HasLine(image, w, column, row, GREY, true)); }
      if (!across && !down) { EXPECT_EQ(CountInCell(image, w, column, row, GREY), 0); }
    }
  }
  // Each junction's arms reach its cell's edges where a line goes on.
  auto ink = [&](int x, int y) { return image.At(w->leftMargin + x, w->topMargin + y) == GREY; };
  for (int row = 0; row < 4; row++) {
    for (int column = 0; column < 5; column += 2) {
      SCOPED_TRACE("junction in row " + std::to_string(row) + ", column " + std::to_string(column));
      int left = column * w->cellWidth, top = row * w->cellHeight;
      bool reachesLeft = false, reachesRight = false, reachesTop = false, reachesBottom = false;
      for (int y = top; y < top + w->cellHeight; y++) {
        reachesLeft |= ink(left, y);
        reachesRight |= ink(left + w->cellWidth - 1, y);
      }
      for (int x = left; x < left + w->cellWidth; x++) {
        reachesTop |= ink(x, top);
        reachesBottom |= ink(x, top + w->cellHeight - 1);
      }
      if (row == 1) continue;  // the vertical lines themselves
      EXPECT_EQ(reachesLeft, column > 0);
      EXPECT_EQ(reachesRight, column < 4);
      EXPECT_EQ(reachesTop, row > 0);
      EXPECT_EQ(reachesBottom, row < 3);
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

// Output that scrolls is drawn by moving the rows already drawn and
// drawing what changed: the window ends up as a fresh drawing of the
// screen shows it, whole screens, a scrolling region scrolled both ways
// and a selection cancelled by a scroll alike.
TEST_F(ConsoleWindowTest, ScrolledOutputLooksAsADrawingAfresh) {
  KillTimer(frame.frame(), BLINK_TIMER_ID);  // one blink phase for both pictures
  std::string text = "\x1b[?7h";
  for (int i = 0; i < 60; i++) {
    text += "line " + std::to_string(i) + (i % 3 ? " \x1b[4munder_score\x1b[m" : " \x1b[7mreversed\x1b[m") +
            (i % 5 ? "" : " \x1b[5mblink\x1b[m") + "\r\n";
  }
  text += "\x1b[5;20r\x1b[20;1H";  // a region: up at its bottom, down at its top
  for (int i = 0; i < 7; i++) text += "region " + std::to_string(i) + "\n\r";
  // The cursor hidden: it shows only while the window has the focus, which
  // other programs on the display may take between the two pictures.
  text += "\x1b[5;1H\x1bM\x1bMdown\x1b[r\x1b#6wide\x1b[24;1H\x1b[?25l";
  Drag(2, 3, 9, 8);
  frame.Write(console, text);
  ConsoleTestFrame::Image shown = frame.Capture(window);
  // A size change forgets what the window drew: everything is drawn anew.
  frame.SizeClient(window, 650, 490);
  frame.SizeClient(window, 644, 484);
  ConsoleTestFrame::Image afresh = frame.Capture(window);
  int differ = 0;
  for (int y = 0; y < shown.height; y++) {
    for (int x = 0; x < shown.width; x++) differ += shown.At(x, y) != afresh.At(x, y);
  }
  if (differ) {
    shown.Save(ArtifactPath("consolewindow-scrolled.bmp"));
    afresh.Save(ArtifactPath("consolewindow-afresh.bmp"));
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(RowText(console->terminal.screen, 4), "down");
}

// On a display without a palette (this one has 24-bit colour) the blink
// phases draw blinking text and the cursor in their colours, and the
// cursor follows the output: on in four phases of eight, off in the others.
TEST_F(ConsoleWindowTest, BlinkingTextAndTheCursorBlinkWithoutAPalette) {
  KillTimer(frame.frame(), BLINK_TIMER_ID);  // the test moves the phases
  // The cursor shows in the focused window, and the windows of other test
  // programs on the same display may take the focus at any time: each
  // picture is taken again until the window had the focus when it was taken.
  auto capture = [&] {
    for (int tries = 0;; tries++) {
      if (!w->focused) SetFocus(window);
      ConsoleTestFrame::Image image = frame.Capture(window);
      if (w->focused || tries == 100) return image;
    }
  };
  frame.Write(console, "\x1b[5mB\x1b[m");
  const int cell = w->cellWidth * w->cellHeight;
  auto cursorAt = [&](const ConsoleTestFrame::Image& image, int column) {
    return HasLine(image, w, column, 0, WHITE);
  };
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "after more output" : "at the start");
    int cursor = round ? 4 : 1, light = 0, dark = 0, on = 0, off = 0;
    for (int phase = 0; phase < 8; phase++) {
      AnimateBlinkPalette(frame.frame());
      ConsoleTestFrame::Image image = capture();
      ASSERT_TRUE(w->focused);
      light += OnlyColours(image, w, 0, 0, GREY, BLACK) && CountInCell(image, w, 0, 0, GREY) > 0;
      dark += OnlyColours(image, w, 0, 0, DARK, BLACK) && CountInCell(image, w, 0, 0, DARK) > 0;
      if (cursorAt(image, cursor)) {
        on++;
      } else if (CountInCell(image, w, cursor, 0, BLACK) == cell) {
        off++;
      }
      if (round == 1) { EXPECT_FALSE(cursorAt(image, 1)) << "the bar stays where the cursor was"; }
    }
    EXPECT_EQ(light, 4);
    EXPECT_EQ(dark, 4);
    EXPECT_EQ(on, 4);
    EXPECT_EQ(off, 4);
    frame.Write(console, "xyz");
  }
}

TEST_F(ConsoleWindowTest, SelectionInvertsTheCellsAndCopiesTheirText) {
  frame.Write(console, "hello world\r\nsecond line");
  Drag(6, 0, 11, 2);
  ASSERT_TRUE(ConsoleSelectionPresent());
  ConsoleTestFrame::Image image = frame.Capture(window);
  image.Save(ArtifactPath("consolewindow-selection.bmp"));
  // Selected: black on white; outside the rectangle nothing changes.
  EXPECT_GT(CountInCell(image, w, 6, 0, WHITE), w->cellWidth * w->cellHeight / 2);
  EXPECT_EQ(CountInCell(image, w, 5, 0, WHITE), 0);
  EXPECT_EQ(CountInCell(image, w, 11, 0, WHITE), 0);
  EXPECT_EQ(CountInCell(image, w, 6, 2, WHITE), 0);

  ClipboardLock clipboard;
  CopySelection();
  EXPECT_FALSE(ConsoleSelectionPresent());
  ASSERT_TRUE(OpenClipboard(frame.frame()));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  std::wstring copied = data ? static_cast<const wchar_t*>(GlobalLock(data)) : L"(none)";
  if (data) GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(copied, L"world\r\n line");

  // The pipe terminal on Windows other than NT copies ANSI text.
  Drag(6, 0, 11, 2);
  gConsoleHost.ansiClipboard = 1;
  CopySelection();
  gConsoleHost.ansiClipboard = 0;
  ASSERT_TRUE(OpenClipboard(frame.frame()));
  UINT first = EnumClipboardFormats(0);
  data = GetClipboardData(CF_TEXT);
  std::string ansi = data ? static_cast<const char*>(GlobalLock(data)) : "(none)";
  if (data) GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(first, static_cast<UINT>(CF_TEXT)) << "the text was put as ANSI text";
  EXPECT_EQ(ansi, "world\r\n line");

  // Scrolling cancels a selection.
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, At(0, 0));
  PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, At(3, 1));
  frame.Pump(50);
  ASSERT_TRUE(ConsoleSelectionPresent());
  frame.Write(console, "\x1b[2J");
  EXPECT_TRUE(ConsoleSelectionPresent());  // plain output does not
  frame.Write(console, std::string(30, '\n'));
  EXPECT_FALSE(ConsoleSelectionPresent());
  PostMessageA(window, WM_LBUTTONUP, 0, At(3, 1));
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
