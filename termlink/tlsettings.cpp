#include "termlink/tlsettings.h"

#include <cstring>

#include "core/config/reader.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "termlink/tlstate.h"

namespace {

constexpr char PASSWORD_KEYWORD[] = "Password";

void NeedWindowsNt() {
  if (!gTermlink.windowsNt) ConfigError("This option is only available under Windows/NT");
}

bool EndsWithNoCase(const char* text, const char* tail) {
  size_t n = strlen(text), m = strlen(tail);
  return n >= m && CompareNoCase(text + n - m, tail) == 0;
}

}  // namespace

const SettingRow kTermlinkSettings[] = {
    {"QuietMode", SettingBool, &gSettings.quietMode, CONFIG_PASS_1},
    {"PriorityClass", SettingPriorityClass, &gSettings.priorityClass, CONFIG_PASS_1},
    {"Server", SettingServer, &gTermlink.pipePrefix, CONFIG_PASS_1},
    {"Title", SettingString, &gSettings.title, CONFIG_PASS_1},
    {"EditCommand", SettingString, &gSettings.editCommand, CONFIG_PASS_1},
    {"SplashGraphic", SettingString, &gSettings.splashGraphic, CONFIG_PASS_1},
    {"SplashBorder", SettingBool, &gSettings.splashBorder, CONFIG_PASS_1},
    {"PasteDelays", SettingPasteDelays, gSettings.pasteDelays, CONFIG_PASS_1},
    {"User", SettingNtString, &gTermlink.user, CONFIG_PASS_1},
    {PASSWORD_KEYWORD, SettingPassword, &gTermlink.password, CONFIG_PASS_1},
    {nullptr, nullptr, nullptr, 0},
};

char* ServerPipePrefix(const char* value) {
  size_t size = strlen(value) + 16;
  char* prefix = static_cast<char*>(Allocate(size));
  if (strncmp(value, "\\\\", 2) != 0) strcpy(prefix, "\\\\");
  strcat(prefix, value);
  size_t n = strlen(prefix);
  if (prefix[n - 1] != '\\') strcat(prefix, "\\");
  // A prefix of \\pipe\ alone names a server called pipe, not its pipe
  // folder.
  if (!(strlen(prefix) >= 8 && EndsWithNoCase(prefix, "\\pipe\\"))) strcat(prefix, "pipe\\");
  return prefix;
}

char* MakePipePath(const char* prefix, const char* name) {
  if (strncmp(name, "\\\\", 2) == 0) return DuplicateString(name);
  size_t size = strlen(prefix) + strlen(name) + 1;
  char* path = static_cast<char*>(Allocate(size));
  strcpy(path, prefix);
  strcat(path, name);
  return path;
}

char* PipeServerName(const char* prefix) {
  size_t n = strlen(prefix);
  const char* end = n > 2 ? strchr(prefix + 2, '\\') : nullptr;
  size_t length = end ? static_cast<size_t>(end - prefix) : n;
  char* server = static_cast<char*>(Allocate(length + 1));
  memcpy(server, prefix, length);
  return server;
}

void SettingServer(const SettingRow* row) {
  char** variable = static_cast<char**>(row->variable);
  FreeMemory(*variable);
  *variable = ServerPipePrefix(ConfigRunningReader()->token);
}

void SettingNtString(const SettingRow* row) {
  NeedWindowsNt();
  SettingString(row);
}

void SettingPassword(const SettingRow* row) {
  NeedWindowsNt();
  ConfigReader* reader = ConfigRunningReader();
  char value[CONFIG_LINE_SIZE];
  ConfigJoinRestOfLine(reader, value, sizeof value);
  WipePassword();
  *static_cast<char**>(row->variable) = DuplicateString(value);
  WipeMemory(value, sizeof value);
  MaskPasswordLine(ConfigInnermost(reader)->line);
  WipeMemory(reader->token, sizeof reader->token);
  ConfigReader* innermost = ConfigInnermost(reader);
  WipeMemory(innermost->token, sizeof innermost->token);
}

void MaskPasswordLine(char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') p++;
  size_t keyword = strlen(PASSWORD_KEYWORD);
  if (strlen(p) < keyword) return;
  char head[sizeof PASSWORD_KEYWORD];
  memcpy(head, p, keyword);
  head[keyword] = 0;
  if (CompareNoCase(head, PASSWORD_KEYWORD) != 0) return;
  char next = p[keyword];
  if (next != 0 && next != ' ' && next != '\t' && next != '=' && next != '\r' && next != '\n') return;
  bool equals = false;
  for (char* c = line + (p - line) + keyword; *c; c++) {
    if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') continue;
    if (*c == '=' && !equals) {
      equals = true;
      continue;
    }
    *c = '*';
  }
}

void WipePassword() {
  if (!gTermlink.password) return;
  WipeMemory(gTermlink.password, strlen(gTermlink.password));
  FreeMemory(gTermlink.password);
  gTermlink.password = nullptr;
}

void WipeMemory(void* memory, size_t size) {
  volatile char* p = static_cast<volatile char*>(memory);
  for (size_t i = 0; i < size; i++) p[i] = 0;
}
