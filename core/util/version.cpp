/*
 * Supplies the version text and a build text that is made on the first request and kept in a
 * static buffer for later calls.
 */
#include "core/util/version.h"

#include <cstdint>
#include <cstdio>

#include "core/platform/platform.h"

namespace {

constexpr char VERSION_TEXT[] = "Version 1.00";
constexpr unsigned BUILD_NUMBER = 1;

}  // namespace

const char* ProgramVersionText() { return VERSION_TEXT; }

const char* ProgramBuildText() {
  static char text[64];
  if (!text[0]) {
    int64_t seconds = 0;
    time_t when = 0;
    const struct tm* local = nullptr;
    if (gHost->ProgramBuildTime(&seconds)) {
      when = static_cast<time_t>(seconds);
      local = localtime(&when);
    }
    // Null when the host gives no build time or localtime cannot convert it.
    if (local) {
      FormatBuildText(text, sizeof text, *local);
    } else {
      snprintf(text, sizeof text, "Build %u", BUILD_NUMBER);
    }
  }
  return text;
}

void FormatBuildText(char* out, size_t size, const struct tm& built) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_wday and tm_mon index the tables directly, so they must be 0 to 6 and 0 to 11. A tm_year of
  // 126 prints as 2026.
  snprintf(out, size, "Build %u  %s %s %2d %d  %02d:%02d:%02d", BUILD_NUMBER, days[built.tm_wday],
           months[built.tm_mon], built.tm_mday, built.tm_year + 1900, built.tm_hour, built.tm_min,
           built.tm_sec);
}
