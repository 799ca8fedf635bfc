// The fonts of a console window and how each glyph sits in its cell.
//
// Whatever face the machine substitutes for the one asked for, a cell shows
// its own glyph and nothing of its neighbours': glyphs are drawn without
// antialiasing (every pixel is the cell's foreground or background colour,
// which palette animation needs too), each font is made as tall as its
// cell allows with every printable character and the underline inside it,
// and a glyph whose ink leaves its cell sideways is drawn alone, moved into
// the cell where it is narrow enough and clipped to it where not. What the
// ink does is found by drawing the glyph, since a font's own metrics differ
// from what it draws by a pixel or two.
#include <cstring>

#include "console/gui/consolewindowimpl.h"
#include "console/gui/properties.h"
#include "core/util/memory.h"

// Per text font (0-7), the placement of each character met so far, in
// pages of 256 characters made on first use.
struct ConsoleGlyphs {
  static constexpr int PAGES = 256;
  uint16_t* pages[TEXT_FONT_COUNT][PAGES];
};

namespace {

// A placement: known, drawn alone, and the signed shift in the low byte.
constexpr uint16_t PLACE_KNOWN = 0x8000, PLACE_ALONE = 0x4000;

// The largest height a font may shrink by to fit its cell, in steps of
// one pixel; a font that still does not fit is clipped.
constexpr int MAX_SHRINK = 8;

// A canvas of white-on-black text to find ink in, shared by all windows
// (the GUI thread's alone).
struct InkCanvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ oldBitmap;
  const uint32_t* bits;
  int32_t width, height;

  bool Fit(int32_t w, int32_t h) {
    if (dc && w <= width && h <= height) return true;
    if (!dc) dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    if (bitmap) {
      SelectObject(dc, oldBitmap);
      DeleteObject(bitmap);
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap) {
      width = height = 0;
      return false;
    }
    oldBitmap = SelectObject(dc, bitmap);
    bits = static_cast<const uint32_t*>(pixels);
    width = w;
    height = h;
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    return true;
  }

  // Draws text at (x, y) on a black canvas of w x h and returns the ink's
  // bounds (right and bottom exclusive); false when nothing was drawn.
  bool Ink(HFONT font, int32_t w, int32_t h, int32_t x, int32_t y, const WCHAR* text, UINT count, const INT* spacing,
           RECT* ink) {
    if (!Fit(w, h)) return false;
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldFont = SelectObject(dc, font);
    ExtTextOutW(dc, x, y, 0, nullptr, text, count, spacing);
    SelectObject(dc, oldFont);
    GdiFlush();
    *ink = {w, h, -1, -1};
    for (int32_t row = 0; row < h; row++) {
      const uint32_t* line = bits + static_cast<size_t>(row) * width;
      for (int32_t column = 0; column < w; column++) {
        if ((line[column] & 0xFFFFFF) == 0) continue;
        if (column < ink->left) ink->left = column;
        if (column >= ink->right) ink->right = column + 1;
        if (row < ink->top) ink->top = row;
        ink->bottom = row + 1;
      }
    }
    return ink->right > ink->left;
  }
};
InkCanvas gCanvas;

// The cell box of a text font: the cells one character covers.
void FontBox(const ConsoleWindow* w, int font, int32_t* width, int32_t* height) {
  int lineAttribute = font % 4;
  *width = w->cellWidth * (lineAttribute == LINE_SINGLE ? 1 : 2);
  *height = w->cellHeight * (lineAttribute >= LINE_DOUBLE_TOP ? 2 : 1);
}

HFONT MakeFont(int32_t height, int32_t width, bool underline) {
  return CreateFontA(height, width, 0, 0, PropertySet(gProperties.boldFont) ? FW_BOLD : FW_NORMAL,
                     PropertySet(gProperties.italicFont) ? TRUE : FALSE, underline ? TRUE : FALSE, FALSE, ANSI_CHARSET,
                     OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN,
                     gProperties.fontFace);
}

// Whether the printable characters, underlined, stay between the top and
// the bottom of a box of the given height.
bool FitsVertically(HFONT underlined, int32_t boxWidth, int32_t boxHeight) {
  WCHAR text[0x7F - 0x21];
  for (int i = 0; i < 0x7F - 0x21; i++) text[i] = static_cast<WCHAR>(0x21 + i);
  constexpr UINT COUNT = sizeof text / sizeof text[0];
  int32_t w = static_cast<int32_t>(COUNT + 2) * boxWidth, h = 3 * boxHeight;
  RECT ink;
  if (!gCanvas.Ink(underlined, w, h, boxWidth, boxHeight, text, COUNT, nullptr, &ink)) return true;
  return ink.top >= boxHeight && ink.bottom <= 2 * boxHeight;
}

uint16_t MeasurePlacement(const ConsoleWindow* w, int font, uint16_t c) {
  int32_t boxWidth, boxHeight;
  FontBox(w, font, &boxWidth, &boxHeight);
  WCHAR glyph = c;
  RECT ink;
  if (!gCanvas.Ink(w->fonts[font], 3 * boxWidth, 3 * boxHeight, boxWidth, boxHeight, &glyph, 1, nullptr, &ink)) {
    return PLACE_KNOWN;
  }
  int32_t left = ink.left - boxWidth, right = ink.right - boxWidth;
  if (left >= 0 && right <= boxWidth) return PLACE_KNOWN;
  int32_t inkWidth = right - left;
  // Into the cell where it fits; centred (and clipped) where it does not.
  int32_t shift = inkWidth <= boxWidth ? (left < 0 ? -left : boxWidth - right) : (boxWidth - inkWidth) / 2 - left;
  return static_cast<uint16_t>(PLACE_KNOWN | PLACE_ALONE | static_cast<uint8_t>(static_cast<int8_t>(shift)));
}

}  // namespace

void CreateConsoleFonts(ConsoleWindow* w) {
  DeleteConsoleFonts(w);
  for (int lineAttribute = 0; lineAttribute < 4; lineAttribute++) {
    ConsoleFontSize size = ConsoleFontSizeOf(FONT_GROUP_NORMAL * 4 + lineAttribute, w->cellWidth, w->cellHeight);
    int32_t boxWidth, boxHeight;
    FontBox(w, lineAttribute, &boxWidth, &boxHeight);
    int32_t height = size.height;
    HFONT underlined = MakeFont(height, size.width, true);
    for (int shrink = 0; underlined && shrink < MAX_SHRINK && height > 1; shrink++) {
      if (FitsVertically(underlined, boxWidth, boxHeight)) break;
      DeleteObject(underlined);
      underlined = MakeFont(--height, size.width, true);
    }
    w->fonts[FONT_GROUP_UNDERLINE * 4 + lineAttribute] = underlined;
    w->fonts[FONT_GROUP_NORMAL * 4 + lineAttribute] = MakeFont(height, size.width, false);
    ConsoleFontSize small = ConsoleFontSizeOf(FONT_GROUP_SMALL * 4 + lineAttribute, w->cellWidth, w->cellHeight);
    w->fonts[FONT_GROUP_SMALL * 4 + lineAttribute] = MakeFont(small.height, small.width, false);
  }
  w->glyphs = AllocateRecord<ConsoleGlyphs>();
}

void DeleteConsoleFonts(ConsoleWindow* w) {
  for (HFONT& font : w->fonts) {
    if (font) DeleteObject(font);
    font = nullptr;
  }
  if (!w->glyphs) return;
  for (auto& font : w->glyphs->pages) {
    for (uint16_t*& page : font) {
      FreeMemory(page);
      page = nullptr;
    }
  }
  FreeMemory(w->glyphs);
  w->glyphs = nullptr;
}

GlyphPlacement PlaceGlyph(ConsoleWindow* w, int font, uint16_t c) {
  // Slanted glyphs reach into their neighbours by design: italic rows are
  // drawn whole, their glyphs in runs.
  if (PropertySet(gProperties.italicFont) || !w->glyphs || !w->fonts[font]) return {false, 0};
  uint16_t*& page = w->glyphs->pages[font][c >> 8];
  if (!page) page = static_cast<uint16_t*>(Allocate(256 * sizeof(uint16_t)));
  uint16_t& place = page[c & 0xFF];
  if (!(place & PLACE_KNOWN)) place = MeasurePlacement(w, font, c);
  return {(place & PLACE_ALONE) != 0, static_cast<int8_t>(place & 0xFF)};
}
