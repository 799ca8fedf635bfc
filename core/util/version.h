// The program's version and build texts (start-up log header, help text,
// About boxes).
#pragma once
#include <cstddef>
#include <ctime>

// "Version " and the version number.
const char* ProgramVersionText();
// The build number, then the weekday, date and time at which the running
// program itself was built (linked), in local time: "Build 1  Thu Dec 17
// 2026  23:16:33". Programs that share modules still each show their own.
// Just the build number when the program does not say when it was built.
const char* ProgramBuildText();
// The build text of a build at that local time, into out (cut to size).
void FormatBuildText(char* out, size_t size, const struct tm& built);
