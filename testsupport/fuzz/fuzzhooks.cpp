/*
 * Hooks that would end the program throw FuzzHookExit, which FUZZ_GUARD catches.
 */
#include "testsupport/fuzz/fuzzhooks.h"

#include "core/hooks.h"

void FatalExit(const char*, ...) { throw FuzzHookExit{}; }
void ConfigError(const char*, ...) { throw FuzzHookExit{}; }
void OutOfMemory() { throw FuzzHookExit{}; }
void PasteThread(void*) {}
