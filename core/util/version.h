// The program's version and build texts (start-up log header, help text).
#pragma once

// "Version " and the version number.
const char* ProgramVersionText();
// The build number, then the weekday, date and time of the build.
const char* ProgramBuildText();
