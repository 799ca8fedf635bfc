/*
 * Opens one registry key per application and section and keeps each setting in it as text. Numbers
 * and flags are converted on top of the text functions, so they share the same fallback and null
 * key handling. A caller opens the settings, reads or writes through the handle, and closes it
 * last.
 */
#include "console/gui/appsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

AppSettings OpenAppSettings(const char* application, const char* section) {
  char name[256];
  snprintf(name, sizeof name, "%s\\%s\\%s", VENDOR_SETTINGS_KEY, application, section);
  AppSettings settings{};
  // Creates the key when it does not exist yet, so even a program that only reads leaves the key
  // behind.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &settings.key,
                      nullptr) != ERROR_SUCCESS) {
    settings.key = nullptr;
  }
  return settings;
}

void CloseAppSettings(AppSettings* settings) {
  if (settings->key) RegCloseKey(settings->key);
  settings->key = nullptr;
}

void ReadAppSetting(const AppSettings& settings, const char* name, const char* fallback, char* out, size_t size) {
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  if (settings.key &&
      RegQueryValueExA(settings.key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) == ERROR_SUCCESS &&
      type == REG_SZ) {
    // A stored string need not carry its terminator.
    if (bytes == 0 || out[bytes - 1] != 0) {
      // Room for a terminator is needed: four bytes "True" in a buffer of 8 get a zero at index 4,
      // but eight unterminated bytes would fill it and take the fallback.
      if (bytes < size) {
        out[bytes] = 0;
        return;
      }
    } else {
      return;
    }
  }
  // Also replaces whatever a failed or unsuitable query left in out, cutting the fallback to size
  // - 1 characters.
  lstrcpynA(out, fallback, static_cast<int>(size));
}

long ReadAppSettingNumber(const AppSettings& settings, const char* name, long fallback) {
  char text[32];
  ReadAppSetting(settings, name, "", text, sizeof text);
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  // The whole text must be a number: "12x" stops at the x, and a missing value reads as empty, so
  // both give the fallback.
  return text[0] && end && *end == 0 ? value : fallback;
}

bool ReadAppSettingFlag(const AppSettings& settings, const char* name, bool fallback) {
  char text[8];
  ReadAppSetting(settings, name, "", text, sizeof text);
  if (lstrcmpiA(text, "True") == 0) return true;
  if (lstrcmpiA(text, "False") == 0) return false;
  return fallback;
}

void WriteAppSetting(const AppSettings& settings, const char* name, const char* text) {
  if (!settings.key) return;
  // The stored length counts the terminator.
  RegSetValueExA(settings.key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(strlen(text) + 1));
}

void WriteAppSettingNumber(const AppSettings& settings, const char* name, long value) {
  char text[32];
  snprintf(text, sizeof text, "%ld", value);
  WriteAppSetting(settings, name, text);
}

void WriteAppSettingFlag(const AppSettings& settings, const char* name, bool value) {
  WriteAppSetting(settings, name, value ? "True" : "False");
}
