// Fuzz targets run the code under test inside FUZZ_GUARD: a program hook
// (a configuration error, a fatal message) is a clean way out of bad input.
#pragma once

struct FuzzHookExit {};

#define FUZZ_GUARD(statement) \
  try {                       \
    statement;                \
  } catch (const FuzzHookExit&) { \
  }
