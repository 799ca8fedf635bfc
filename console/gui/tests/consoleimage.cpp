/*
 * Copies the pixels of a window's client area into memory, where a test can look up single colours
 * or save the whole as a BMP file. CaptureClient blits into a top-down 24-bit bitmap and strips
 * the padding from its rows. At depends on that packed layout to find a pixel, and Save puts the
 * padding back for the file. ArtifactPath builds the name under which such a picture can be saved.
 */
#include "console/gui/tests/consoleimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

COLORREF ClientImage::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
  return RGB(p[2], p[1], p[0]);
}

void ClientImage::Save(const std::string& path) const {
  // Bitmap rows end on a 4-byte boundary: 5 pixels are 15 bytes and take 16.
  int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  // A negative height marks the rows as top down, the order they have in bgr.
  info.biHeight = -height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + stride * height;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(&file, sizeof file, 1, f);
  fwrite(&info, sizeof info, 1, f);
  std::vector<uint8_t> row(stride, 0);
  for (int y = 0; y < height; y++) {
    std::copy(bgr.begin() + static_cast<size_t>(y) * width * 3, bgr.begin() + static_cast<size_t>(y + 1) * width * 3,
              row.begin());
    fwrite(row.data(), 1, stride, f);
  }
  fclose(f);
}

ClientImage CaptureClient(HWND window, CaptureSource from) {
  RECT client;
  GetClientRect(window, &client);
  ClientImage image;
  image.width = client.right;
  image.height = client.bottom;
  if (image.width <= 0 || image.height <= 0) return image;
  HWND reader = from == CAPTURE_WINDOW ? window : from == CAPTURE_TOP_LEVEL ? GetAncestor(window, GA_ROOT) : nullptr;
  POINT origin = {0, 0};
  // Finds where the client area starts in the coordinates of the window being read; with a null
  // reader these are screen coordinates.
  MapWindowPoints(window, reader, &origin, 1);
  HDC source = GetDC(reader);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, image.width, image.height, source, origin.x, origin.y, SRCCOPY);
  // GDI may batch its drawing, so the blit must be finished before the bitmap's memory is read
  // directly.
  GdiFlush();
  int stride = (image.width * 3 + 3) & ~3;
  image.bgr.resize(static_cast<size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; y++) {
    const uint8_t* row = static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * stride;
    std::copy(row, row + image.width * 3, image.bgr.begin() + static_cast<size_t>(y) * image.width * 3);
  }
  // The bitmap has to be deselected before it can be deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(reader, source);
  return image;
}

std::string ArtifactPath(const char* name) {
  char folder[MAX_PATH] = ".";
  DWORD length = GetEnvironmentVariableA("CORVAN_ARTIFACTS", folder, sizeof folder);
  // Zero means unset or empty, and a length of at least the buffer size means the value did not
  // fit; both fall back to the current folder.
  if (length == 0 || length >= sizeof folder) strcpy(folder, ".");
  return std::string(folder) + "\\" + name;
}
