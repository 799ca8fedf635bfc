// Per-user settings of the small GUI programs (volmake, Textwell): text
// values under HKEY_CURRENT_USER\Software\Pellix Data\<application>\<section>.
// A value that is missing or cannot be read takes the caller's default.
#pragma once
#include <windows.h>

#include <cstddef>

constexpr char VENDOR_SETTINGS_KEY[] = "Software\\Pellix Data";

struct AppSettings {
  HKEY key;  // null when the key cannot be opened: reads give defaults, writes do nothing
};

AppSettings OpenAppSettings(const char* application, const char* section);
void CloseAppSettings(AppSettings* settings);

// The value, or the default (also for a value that is not text or does
// not fit).
void ReadAppSetting(const AppSettings& settings, const char* name, const char* fallback, char* out, size_t size);
long ReadAppSettingNumber(const AppSettings& settings, const char* name, long fallback);
bool ReadAppSettingFlag(const AppSettings& settings, const char* name, bool fallback);  // "True"/"False"

void WriteAppSetting(const AppSettings& settings, const char* name, const char* text);
void WriteAppSettingNumber(const AppSettings& settings, const char* name, long value);
void WriteAppSettingFlag(const AppSettings& settings, const char* name, bool value);
