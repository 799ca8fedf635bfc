/*
 * Shows a bitmap at start-up in a window of its own, or a dialog when that window cannot be made,
 * and keeps it up for a minimum time. ShowSplash creates the window; its WM_CREATE loads the
 * picture through LoadSplashPicture, PaintSplash draws it, and WM_DESTROY frees it. The picture
 * record hangs on the window's user data, while gSplash remembers across calls whether a splash is
 * up, was closed, or had its picture tried.
 */
#include "console/gui/splash.h"

#include <cstdio>

#include "console/gui/dialoghelpers.h"
#include "console/gui/guiids.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/syserror.h"
#include "core/program/exitstate.h"
#include "core/program/guithread.h"
#include "core/program/programstate.h"
#include "core/platform/platform.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"

namespace {

struct SplashState {
  HWND window;        // the splash or its fallback dialog; null when none
  uint32_t shownAt;   // tick count when shown
  bool done;          // closed once: never again
  bool tried;         // the picture file is read once per run
};

SplashState gSplash;

// The message is the reason, a line break and the path, cut to size if it is longer.
void Fail(char* message, size_t size, const char* what, const char* path) {
  snprintf(message, size, "%s\n%s", what, path);
}

void FailSystem(char* message, size_t size, DWORD error, const char* path) {
  char text[512];
  SystemErrorReason(error, text, sizeof text);
  Fail(message, size, text, path);
}

// Reads exactly count bytes; false with the message otherwise.
bool ReadAll(HANDLE file, void* buffer, DWORD count, const char* path, char* message, size_t size) {
  DWORD read = 0;
  if (!ReadFile(file, buffer, count, &read, nullptr)) {
    FailSystem(message, size, GetLastError(), path);
    return false;
  }
  // ReadFile succeeds with fewer bytes at the end of the file. There is no system error to report
  // then, so a fixed text is used.
  if (read < count) {
    Fail(message, size, BMP_READ_ERROR, path);
    return false;
  }
  return true;
}

HPALETTE CreatePicturePalette(const SplashPicture& p) {
  uint32_t n = p.layout.colours;
  // LOGPALETTE already contains one entry, so n more leave room to spare: 256 colours get space
  // for 257.
  LOGPALETTE* palette =
      static_cast<LOGPALETTE*>(Allocate(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY)));
  palette->palVersion = 0x300;
  // The entry count is a 16-bit field. Without the limit 70000 colours would wrap to 4464 entries;
  // with it they give 65535.
  palette->palNumEntries = static_cast<WORD>(n > 0xFFFF ? 0xFFFF : n);
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(p.buffer + p.layout.colourTable);
  for (uint32_t i = 0; i < palette->palNumEntries; i++) {
    // Copied field by field because RGBQUAD starts with blue and PALETTEENTRY with red.
    palette->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  }
  HPALETTE handle = CreatePalette(palette);
  FreeMemory(palette);
  return handle;
}

// WM_CREATE: the picture, or the reason the window cannot be made. Fails
// quietly while the exit path runs.
bool CreateSplash(HWND window) {
  const char* name = gSettings.splashGraphic;
  if (gSplash.tried || !name || !name[0]) return false;
  // Set before the loading, so a picture that failed is not read again; later attempts fail at the
  // test above and get the dialog.
  gSplash.tried = true;
  SplashPicture* picture = AllocateRecord<SplashPicture>();
  char message[1024];
  if (!LoadSplashPicture(FindFileStatic(name), picture, message, sizeof message)) {
    FreeMemory(picture);
    if (!ExitBegun()) FatalExit("%s", message);
    return false;
  }
  // From here the window owns the record, and WM_DESTROY frees it.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(picture));
  return true;
}

// The picture's size, with the dialog frame when there is one, centred.
// (Done once the window exists: a size set while it is being created does
// not last.)
void PlaceSplash(HWND window) {
  const SplashPicture* p = reinterpret_cast<const SplashPicture*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!p) return;
  int width = p->layout.width;
  int height = p->layout.height;
  // The window size includes its frame on both sides: with a frame 3 wide, a picture of 400 needs
  // 406.
  if (gSettings.splashBorder) {
    width += 2 * GetSystemMetrics(SM_CXDLGFRAME);
    height += 2 * GetSystemMetrics(SM_CYDLGFRAME);
  }
  CentreWindow(window, width, height);
}

void PaintSplash(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  const SplashPicture* p = reinterpret_cast<const SplashPicture*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (p) {
    SetICMMode(dc, ICM_ON);
    HPALETTE old = nullptr;
    if (p->palette) {
      // The palette must be selected and realized before the bits are drawn, or a display with a
      // palette would match the colours against the wrong one.
      old = SelectPalette(dc, p->palette, FALSE);
      RealizePalette(dc);
    }
    // Source and target have the same size, so nothing is scaled. The buffer begins with the info
    // header, which is why it can serve as the BITMAPINFO, and layout.bits counts from the
    // buffer's start.
    StretchDIBits(dc, 0, 0, p->layout.width, p->layout.height, 0, 0, p->layout.width, p->layout.height,
                  p->buffer + p->layout.bits, reinterpret_cast<const BITMAPINFO*>(p->buffer), DIB_RGB_COLORS,
                  SRCCOPY);
    // A palette still selected into a device context cannot be deleted, so the previous one goes
    // back.
    if (old) SelectPalette(dc, old, FALSE);
  }
  EndPaint(window, &paint);
}

}  // namespace

const char* gSplashClass = SPLASH_CLASS;

namespace {

void ShowSplashOnGuiThread(void*) {
  if (gSplash.done || gSplash.window || gSettings.quietMode) return;
  // Taken before the window is made, so the time spent reading the picture counts towards the
  // minimum.
  gSplash.shownAt = gHost->TickMs();
  DWORD style = WS_POPUP | WS_VISIBLE | (gSettings.splashBorder ? WS_DLGFRAME : 0);
  // The window starts at size 0; PlaceSplash sizes it once WM_CREATE has loaded the picture. A
  // failed WM_CREATE gives null here and leads to the dialog.
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, gSplashClass, "", style, 0, 0, 0, 0, gProgram.frame, nullptr,
                                gProgram.instance, nullptr);
  if (window) {
    PlaceSplash(window);
  } else {
    window = CreateDialogParamA(gProgram.instance, MAKEINTRESOURCEA(IDD_SPLASH), gProgram.frame, CentredDlgProc, 0);
    if (window) ShowWindow(window, SW_SHOW);
  }
  gSplash.window = window;
  if (window) UpdateWindow(window);
}

void CloseSplashOnGuiThread(void*) {
  // Returns before done is set, so a close with nothing on the screen does not bar a later splash.
  if (!gSplash.window) return;
  // The unsigned difference holds when the 32-bit count wraps: shown at 0xFFFFFFF0 and closed at
  // 0x10 gives 32 ms.
  uint32_t shown = gHost->TickMs() - gSplash.shownAt;
  // Blocks the thread for the rest of the minimum time, and it handles no messages meanwhile.
  if (shown < SPLASH_MINIMUM_MS) gHost->SleepMs(SPLASH_MINIMUM_MS - shown);
  DestroyWindow(gSplash.window);
  gSplash.window = nullptr;
  gSplash.done = true;
}

}  // namespace

// A step runs only while ok holds and fault is null. A cleared ok means that the message is
// already written; a fault is a complaint about the format, written near the end. On success the
// file stays open and the caller must release everything with FreeSplashPicture; on failure that
// is done here, though the record itself remains the caller's.
bool LoadSplashPicture(const char* path, SplashPicture* picture, char* message, size_t size) {
  *picture = SplashPicture{};
  picture->file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (picture->file == INVALID_HANDLE_VALUE) {
    picture->file = nullptr;
    FailSystem(message, size, GetLastError(), path);
    return false;
  }
  uint8_t header[BMP_FILE_HEADER_SIZE];
  LARGE_INTEGER fileSize{};
  uint32_t bufferSize = 0;
  const char* fault = nullptr;
  bool ok = ReadAll(picture->file, header, sizeof header, path, message, size);
  if (ok) {
    GetFileSizeEx(picture->file, &fileSize);
    fault = CheckBmpFileHeader(header, static_cast<uint64_t>(fileSize.QuadPart), &bufferSize);
  }
  if (ok && !fault) {
    picture->buffer = static_cast<uint8_t*>(Allocate(bufferSize));
    // Reading continues behind the file header, so the buffer starts at the info header.
    ok = ReadAll(picture->file, picture->buffer, bufferSize, path, message, size);
  }
  if (ok && !fault) fault = CheckBmpInfo(picture->buffer, bufferSize, BmpBitsOffset(header), &picture->layout);
  // A picture without a colour table needs no palette, and PaintSplash then skips the palette
  // steps.
  if (ok && !fault && picture->layout.colours) {
    picture->palette = CreatePicturePalette(*picture);
    if (!picture->palette) {
      FailSystem(message, size, GetLastError(), path);
      ok = false;
    }
  }
  if (fault) {
    Fail(message, size, fault, path);
    ok = false;
  }
  if (!ok) FreeSplashPicture(picture);
  return ok;
}

// Releases what the picture holds but not the record itself. Clearing the fields at the end keeps
// stale handles from being closed a second time.
void FreeSplashPicture(SplashPicture* picture) {
  if (picture->file) CloseHandle(picture->file);
  FreeMemory(picture->buffer);
  if (picture->palette) DeleteObject(picture->palette);
  *picture = SplashPicture{};
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Returning -1 makes Windows destroy the window and CreateWindowEx return null.
      return CreateSplash(window) ? 0 : -1;
    case WM_PAINT:
      PaintSplash(window);
      return 0;
    case WM_DESTROY: {
      SplashPicture* p = reinterpret_cast<SplashPicture*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      if (p) {
        FreeSplashPicture(p);
        FreeMemory(p);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      }
      return 0;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Both go through RunOnGuiThread because a window can be destroyed only by the thread that created
// it.
void ShowSplash() { RunOnGuiThread(ShowSplashOnGuiThread, nullptr); }
void CloseSplash() { RunOnGuiThread(CloseSplashOnGuiThread, nullptr); }
HWND SplashWindow() { return gSplash.window; }
// Clears done and tried as well, so a splash can be shown and its picture read once more.
void SplashReset() { gSplash = SplashState{}; }
