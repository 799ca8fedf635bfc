/*
 * Copies a window's rectangle off the screen into a memory bitmap and writes it out as a 24-bit
 * BMP. Since the pixels come from the screen, whatever covers the window is in the picture too.
 * The repaint and the pause come first so that the copy shows finished content.
 */
#include "testsupport/windowpicture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

bool SaveScreenshot(HWND window, const std::string& name) {
  const char* bin = getenv("CORVAN_BIN_DIR");
  std::string folder = std::string(bin ? bin : ".") + "\\..\\artifacts";
  CreateDirectoryA(folder.c_str(), nullptr);
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);  // a window of another process paints on its own thread
  RECT r;
  GetWindowRect(window, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GetDIBits needs a bitmap that is not selected into a device context.
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  // BMP rows are padded to a multiple of four bytes: a width of 101 gives 303 bytes of pixels and
  // a row of 304.
  uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  std::vector<uint8_t> bits(row * static_cast<uint32_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(bits.size());
  std::string path = folder + "\\" + name + ".bmp";
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  fwrite(&file, sizeof file, 1, out);
  fwrite(&info, sizeof info, 1, out);
  fwrite(bits.data(), 1, bits.size(), out);
  fclose(out);
  return true;
}
