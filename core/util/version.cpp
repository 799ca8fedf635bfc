#include "core/util/version.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char VERSION_TEXT[] = "Version 1.00";
constexpr unsigned BUILD_NUMBER = 1;

// Day of the week (0 Sunday) of a Gregorian date.
int Weekday(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year--;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

}  // namespace

const char* ProgramVersionText() { return VERSION_TEXT; }

const char* ProgramBuildText() {
  static char text[64];
  if (!text[0]) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* date = __DATE__;  // "Mmm dd yyyy", the day blank-padded
    char month[4] = {date[0], date[1], date[2], 0};
    int monthNumber = static_cast<int>((strstr(months, month) - months) / 3) + 1;
    int day = 0, year = 0;
    sscanf(date + 4, "%d %d", &day, &year);
    snprintf(text, sizeof text, "Build %u  %s %s  %s", BUILD_NUMBER, days[Weekday(year, monthNumber, day)], date,
             __TIME__);
  }
  return text;
}
