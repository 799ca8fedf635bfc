// The settings passes over arbitrary configuration text: every handler,
// the pass loop and the device pass's hand-over, on a board kind taken from
// the first byte. A configuration error or a fatal message is a clean way
// out; a crash, a sanitizer report or a leak is a finding. INCLUDE lines are
// left to config_fuzz (here they would open files of the machine).
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/clock/clock.h"
#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"
#include "testsupport/fuzz/fuzzhooks.h"

namespace {

std::string gPath;

bool MentionsInclude(const std::string& text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper.find("INCLUDE") != std::string::npos;
}

void DeviceLine(ConfigReader*, const SettingRow* row, void*) {
  if (row) return;
  const char *name, *value;
  uint16_t unit = 0;
  char* unitName = nullptr;
  try {
    while (NextOption(&name, &value)) {
      if (!GetUnitOption(name, value, &unit, 7) && !GetUnitNameOption(name, value, &unitName)) InvalidOption();
    }
  } catch (...) {
    FreeMemory(unitName);
    throw;
  }
  FreeMemory(unitName);
}

void RunPasses(uint16_t kind) {
  ConfigRunPass(kSettings, CONFIG_PASS_1, nullptr, nullptr);
  InitMessageSinksOf()->stepDelayMs = 0;  // InitStepDelay would make every later message sleep
  ConfigSetBoardIdentity(kind, kind & 1 ? 4 : 5, 0x300, 5, 0x310);
  ApplyCrystalDefaults(0);
  ConfigPass2();
  if (kind >= 2) ApplyCrystalDefaults(kind);
  ConfigPass3();
  ConfigRunPass(kSettings, CONFIG_PASS_DEVICE, DeviceLine, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (MentionsInclude(text)) return 0;
  if (gPath.empty()) {
    gPath = "/tmp/settings_fuzz_" + std::to_string(getpid()) + ".cnf";
    atexit([] { remove(gPath.c_str()); });
  }
  FILE* file = fopen(gPath.c_str(), "wb");
  if (!file) abort();
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  ResetSettings();
  ResetClockState();
  InitMessagesClear();
  gSettings.configPath = DuplicateString(gPath.c_str());
  FUZZ_GUARD(RunPasses(static_cast<uint16_t>(data[0] % 10)));
  InitMessageSinksOf()->stepDelayMs = 0;
  return 0;
}
