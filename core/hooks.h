// Program hooks. The shared code calls these four; every program that links
// it supplies its own implementation (the main program's exit path, the pipe
// terminal's fatal dialog, a tool's plain message, a test's recorder).
#pragma once

#if defined(__GNUC__)
#define CORVAN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define CORVAN_PRINTF(f, a)
#endif

// Ends the program. A null format is an exit without a message.
[[noreturn]] void FatalExit(const char* format, ...) CORVAN_PRINTF(1, 2);

// A configuration error at the current position of the running
// configuration reader (file, line, include chain, marker).
[[noreturn]] void ConfigError(const char* format, ...) CORVAN_PRINTF(1, 2);

// Memory is exhausted.
[[noreturn]] void OutOfMemory();

// Thread procedure of a paste into a console: the text and its target are
// program state set by the paste command.
void PasteThread(void* context);
