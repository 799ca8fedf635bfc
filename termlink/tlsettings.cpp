#include "termlink/tlsettings.h"

#include <cctype>
#include <cstring>

#include "core/config/reader.h"
#include "core/config/token.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/strings.h"
#include "termlink/tlstate.h"

namespace {

constexpr char PASSWORD_KEYWORD[] = "Password";

void NeedWindowsNt() {
  if (!gTermlink.windowsNt) ConfigError("This option is only available under Windows/NT");
}

// The texts are alike, without regard to case, up to the end of the
// shorter one.
bool AgreesAsFarAsBothGo(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return false;
  }
  return true;
}

bool BeginsWithNoCase(const char* text, const char* head) {
  return strlen(text) >= strlen(head) && AgreesAsFarAsBothGo(text, head);
}

// The text begins with the word, without regard to case: no letter or
// digit follows it there.
bool BeginsWithWordNoCase(const char* text, const char* word) {
  return BeginsWithNoCase(text, word) && !isalnum(static_cast<unsigned char>(text[strlen(word)]));
}

struct PassContext {
  uint32_t pass;
  void (*conLine)();
};

// The lines that are no setting: CON lines in pass 2 (skipped in pass 1),
// nothing else.
void OtherLine(ConfigReader* reader, const SettingRow*, void* context) {
  const PassContext* c = static_cast<const PassContext*>(context);
  if (CompareNoCase(reader->token, "CON") != 0) ConfigError("Unknown configuration command");
  if (c->pass != CONFIG_PASS_2) return;
  c->conLine();
  if (ConfigNextToken(reader)) ConfigError("Expected end of line");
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

void TermlinkSettingsPass(uint32_t pass, void (*conLine)()) {
  PassContext context{pass, conLine};
  ConfigRunPass(kTermlinkSettings, pass, OtherLine, &context);
}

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
  ConfigReader* innermost = ConfigInnermost(reader);
  char* valueStart = innermost->tokenStart;
  char value[CONFIG_LINE_SIZE];
  ConfigJoinRestOfLine(reader, value, sizeof value);
  WipePassword();
  *static_cast<char**>(row->variable) = DuplicateString(value);
  WipeMemory(value, sizeof value);
  // The line keeps what the reader has yet to read (a remark, and the pass
  // reads on to the line's end); only the value it has read is blanked,
  // which it never goes back to. Error reports mask their own copy.
  for (char* c = valueStart; c < innermost->scan; c++) *c = ' ';
  WipeMemory(reader->token, sizeof reader->token);
  WipeMemory(innermost->token, sizeof innermost->token);
}

void MaskPasswordLine(ConfigReader* reader, char* line) {
  char* start = line;
  while (*start && reader->isWhitespace(reader, *start)) start++;
  if (!*start || (reader->commentChar && *start == reader->commentChar)) return;
  char keyword[CONFIG_TOKEN_SIZE];
  const char* error = nullptr;
  const char* end = CollectConfigToken(reader, start, keyword, &error);
  char* shown = start;  // what stands before this stays as it is
  if (error) {
    // The keyword itself cannot be read; what was read of it may still
    // begin the password's keyword, and then nothing of the line is shown.
    if (!AgreesAsFarAsBothGo(keyword, PASSWORD_KEYWORD)) return;
  } else if (CompareNoCase(keyword, PASSWORD_KEYWORD) == 0) {
    shown += end - start;
    while (*shown && reader->isWhitespace(reader, *shown)) shown++;
    if (*shown == '=') shown++;
  } else if (BeginsWithWordNoCase(keyword, PASSWORD_KEYWORD)) {
    // The keyword run together with what follows it ("Password=value", or a
    // whole line in quotes): the reader names no setting, but the user
    // meant the password. A keyword written plainly stays readable.
    if (BeginsWithNoCase(start, PASSWORD_KEYWORD)) {
      shown += strlen(PASSWORD_KEYWORD);
      if (*shown == '=') shown++;
    }
  } else {
    return;
  }
  for (char* c = shown; *c; c++) {
    if (!reader->isWhitespace(reader, *c)) *c = '*';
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
