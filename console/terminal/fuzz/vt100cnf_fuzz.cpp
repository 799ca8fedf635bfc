// Arbitrary VT100.CNF text: the reader either takes it or reports an error
// (a program hook), never reads or writes outside its buffers; what it took
// must be usable by a terminal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "console/terminal/termconfig.h"
#include "console/terminal/terminal.h"
#include "console/terminal/vt100cnf.h"
#include "testsupport/fuzz/fuzzhooks.h"

namespace {
const std::string& FilePath() {
  static const std::string path = [] {
    std::string p = "/tmp/vt100cnf_fuzz." + std::to_string(getpid()) + ".cnf";
    atexit([] { remove(FilePath().c_str()); });
    return p;
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  TerminalConfig config;
  bool read = false;
  FUZZ_GUARD((ReadTerminalConfig(&config, path.c_str()), read = true));
  if (read) {
    if (config.idString[ID_STRING_SIZE - 1] != 0) abort();
    Terminal terminal{};
    TerminalInitWithConfig(&terminal, &config, 4);
    for (uint16_t key : {0x13B, 0x148, 0x24F, 0x8000, 0x8001, 0x41}) terminal.putKey(&terminal, key);
    for (int c = 0; c < 256; c++) terminal.putChar(&terminal, static_cast<uint8_t>(c));
    TerminalFree(&terminal);
  }
  TerminalConfigFree(&config);
  return 0;
}
