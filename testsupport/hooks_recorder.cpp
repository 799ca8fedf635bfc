// Program hooks of the test programs: record the call by throwing it.
#include <cstdarg>
#include <cstdio>

#include "core/hooks.h"
#include "testsupport/testing.h"

namespace {
[[noreturn]] void Throw(HookCall::Kind kind, const char* format, va_list args) {
  char text[4096] = "";
  if (format) vsnprintf(text, sizeof text, format, args);
  throw HookCall{kind, text, format != nullptr};
}
}  // namespace

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Throw(HookCall::FATAL, format, args);
}

void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Throw(HookCall::CONFIG, format, args);
}

void OutOfMemory() { throw HookCall{HookCall::OUT_OF_MEMORY, "Out of memory", true}; }

void PasteThread(void*) {}
