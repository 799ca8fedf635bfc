/*
 * Keeps the window layout and the options in one registry key as short text values. At start-up
 * LoadGuiSettings reads them into the frame's placement, gConsolesMaximised and gProperties;
 * SaveGuiSettings formats the same state back and then walks the MDI client's children to store a
 * value for each named console. Reading and writing share the key name chosen from gSettings, so
 * the command line must have been processed before either runs.
 */
#include "console/gui/guisettings.h"

#include "console/gui/consolewindow.h"
#include "console/gui/properties.h"
#include "core/config/cmdline.h"
#include "core/config/settings.h"
#include "core/program/programstate.h"

HKEY OpenPropertiesKey() {
  const char* name = gSettings.propertiesKey ? gSettings.propertiesKey : DEFAULT_PROPERTIES_KEY;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

// On false the buffer may already hold part of the data, so callers use it only after true.
bool ReadPropertyValue(HKEY key, const char* name, char* out, size_t size) {
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ || bytes == 0) return false;
  // A stored string need not carry its terminator.
  if (out[bytes - 1] != 0) {
    // The terminator needs a byte of its own: three bytes without one fit a buffer of four, but
    // are refused for a buffer of three.
    if (bytes >= size) return false;
    out[bytes] = 0;
  }
  return out[0] != 0;
}

void WritePropertyValue(HKEY key, const char* name, const char* text) {
  // The stored length includes the terminator.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(lstrlenA(text) + 1));
}

LONG LoadGuiSettings(int startShow, WINDOWPLACEMENT* frame) {
  // Set before the registry is opened, so that the frame has a show command even when the key or
  // its Window value cannot be read.
  frame->showCmd = static_cast<UINT>(startShow);
  const char* name = gSettings.propertiesKey ? gSettings.propertiesKey : DEFAULT_PROPERTIES_KEY;
  HKEY key = nullptr;
  LONG result =
      RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  char text[REGISTRY_VALUE_SIZE];
  FramePlacementValue window;
  // Each value stands alone: one that is missing or refused leaves its settings as they were and
  // does not stop the next from being read.
  if (ReadPropertyValue(key, "Window", text, sizeof text) && ParseWindowValue(text, &window)) {
    frame->rcNormalPosition = RECT{window.left, window.top, window.right, window.bottom};
    gConsolesMaximised = static_cast<uint32_t>(window.consolesMaximised);
    frame->showCmd = static_cast<UINT>(StartShowCommand(startShow, window.showCommand));
  }
  if (ReadPropertyValue(key, "Font", text, sizeof text)) SetFontFace(&gProperties, text);
  if (ReadPropertyValue(key, "Properties", text, sizeof text)) ParsePropertiesValue(text, &gProperties);
  RegCloseKey(key);
  return result;
}

// Updates only the part of the record that the window's present state can tell, then writes the
// whole record. A minimised window refreshes its icon position and keeps the stored normal
// rectangle; a normal window does the reverse. A child with no console record or no console name
// is neither stored nor hidden.
void SaveConsolePlacement(HKEY key, HWND window, bool hide) {
  ConsoleWindow* saved = ConsoleWindowOf(window);
  if (!saved || !saved->console || !saved->console->name) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  bool minimised = IsIconic(window) != 0;
  if (minimised) {
    saved->iconX = placement.ptMinPosition.x;
    saved->iconY = placement.ptMinPosition.y;
  } else if (!IsZoomed(window)) {  // a maximised window keeps the last values stored
    const RECT& r = placement.rcNormalPosition;
    saved->normalLeft = r.left;
    saved->normalTop = r.top;
    saved->normalRight = r.right;
    saved->normalBottom = r.bottom;
  }
  ConsolePlacementValue value{minimised ? 1 : 0, saved->normalLeft, saved->normalTop, saved->normalRight,
                              saved->normalBottom, saved->iconX, saved->iconY};
  char text[REGISTRY_VALUE_SIZE];
  FormatConsolePlacementValue(value, text, sizeof text);
  WritePropertyValue(key, saved->console->name, text);
  // Comes last, after the state has been read and written.
  if (hide) ShowWindow(window, SW_HIDE);
}

void SaveGuiSettings(bool hide) {
  HKEY key = OpenPropertiesKey();
  if (!key) return;
  char text[REGISTRY_VALUE_SIZE];
  // Without a frame the Window value stays as it was in the registry, while the options are still
  // written.
  if (gProgram.frame) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(gProgram.frame, &placement);
    const RECT& r = placement.rcNormalPosition;
    FramePlacementValue window{static_cast<int32_t>(placement.showCmd), static_cast<int32_t>(gConsolesMaximised),
                               r.left, r.top, r.right, r.bottom};
    FormatWindowValue(window, text, sizeof text);
    WritePropertyValue(key, "Window", text);
  }
  WritePropertyValue(key, "Font", gProperties.fontFace);
  FormatPropertiesValue(gProperties, text, sizeof text);
  WritePropertyValue(key, "Properties", text);
  if (gProgram.mdiClient) {
    for (HWND child = GetWindow(gProgram.mdiClient, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetWindow(child, GW_OWNER)) continue;  // an icon's title
      SaveConsolePlacement(key, child, hide);
    }
  }
  RegCloseKey(key);
}
