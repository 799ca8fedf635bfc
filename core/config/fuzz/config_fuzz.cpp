// The configuration reader and the option parser over arbitrary file text.
// Every INCLUDE line opens the same text again under the name it gives, so
// nesting and cycles are exercised too. A configuration error is a clean way
// out; anything else (a crash, a sanitizer report, a leak) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/util/memory.h"
#include "testsupport/fuzz/fuzzhooks.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

FILE* OpenInput(ConfigReader* reader, const char* name, const char*, char* pathOut) {
  const Input* input = static_cast<const Input*>(reader->userData);
  snprintf(pathOut, 260, "%s", name);
  if (input->size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t*>(input->data), input->size, "r");
}

void WalkOptions() {
  const char *name, *value;
  uint16_t u16 = 0, lines = 0;
  uint32_t u32 = 0, flags = 0, flag = 0;
  char* unitName = nullptr;
  try {
    while (NextOption(&name, &value)) {
      if (GetUnitOption(name, value, &u16, 7) || GetOptionU16("OCT", name, value, &u16, 8, 0, 0177777) ||
          GetOptionU32("HEX", name, value, &u32, 16, 0x100, 0xFFF) || GetUnitNameOption(name, value, &unitName) ||
          GetFlowOption(name, value, &flags) || GetModemLineOption(name, value, &lines) ||
          GetBoolOption("LOG", name, value, &flag)) {
        continue;
      }
      if (value[0] == '!') SetErrorPosition(CurrentOptionPosition());
      if (value[0] == '?') InvalidOption();
    }
  } catch (...) {
    FreeMemory(unitName);
    throw;
  }
  FreeMemory(unitName);
}

void ReadAll(ConfigReader* reader) {
  while (ConfigReadLine(reader)) {
    if (!ConfigNextTokenUpper(reader)) continue;
    if (strcmp(reader->token, "NUMBER") == 0) {
      ConfigExpectNumber(reader, 8);
    } else if (strcmp(reader->token, "TEXT") == 0) {
      ConfigExpectEquals(reader);
      char value[CONFIG_TOKEN_SIZE];
      if (ConfigNextToken(reader)) ConfigJoinRestOfLine(reader, value, sizeof value);
    } else if (strcmp(reader->token, "FAIL") == 0) {
      ConfigReportError(reader, "Failed at %s", reader->token);
    } else {
      WalkOptions();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  ConfigReader* reader;
  ConfigReaderAlloc(&reader);
  reader->commentChar = ';';
  reader->skipBlankLines = 1;
  reader->substituteEnvironment = 1;
  reader->includeKeyword = "INCLUDE";
  reader->isTokenBreak = IsOptionBreak;
  reader->openFile = OpenInput;
  reader->userData = &input;
  // Half the inputs read tokens across lines, as other callers may.
  reader->tokensAcrossLines = size > 0 && (data[0] & 1);
  ConfigSetRunningReader(reader);
  if (ConfigOpen(reader, "TOP.CNF")) FUZZ_GUARD(ReadAll(reader));
  ConfigSetRunningReader(nullptr);
  ConfigReaderFree(&reader);
  return 0;
}
