// The crash log at exit: kept under its final name when the program ends
// with a message, deleted otherwise.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <ctime>

// Closes the open log (tempName). With keep it first appends "\n", the
// message (format with args, whole), "\n", "Started on %s\n" and
// "Crashed on %s\n", deletes any file of finalName and renames the log to
// finalName. Then the log file is deleted, except when it was to be kept
// and the rename failed: a report that cannot take its final name stays
// under its own rather than being lost.
void FinishCrashLog(FILE* log, const char* tempName, const char* finalName, bool keep, const char* format,
                    va_list args, const struct tm& started, const struct tm& crashed);
