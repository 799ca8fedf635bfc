// The crash log at exit: kept under its final name when the program ends
// with a message, deleted otherwise.
#pragma once
#include <cstdarg>
#include <cstddef>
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

// The message of the final dialogs from the exit's whole message, in a
// buffer of size bytes: a longer message keeps its start and its end, whole
// lines with "...\n" between, so that the reason at the end of a long report
// still reaches the operator.
void FitFinalMessage(char* out, size_t size, const char* text);
