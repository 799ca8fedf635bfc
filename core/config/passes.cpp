// The pass loop over the main configuration file and the defaults filled in
// after passes 1 and 2.
#include <cstring>

#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/util/filesearch.h"
#include "core/util/memory.h"
#include "core/util/namedrow.h"
#include "core/util/strings.h"

namespace {

// The reader of a running pass. The program never comes back from a
// configuration error; a test's hook does, and then the reader is freed too.
struct PassReader {
  ConfigReader* reader = nullptr;
  ~PassReader() {
    // The running reader is cleared before the free, so that the global pointer is not left on
    // freed memory.
    if (ConfigRunningReader() == reader) ConfigSetRunningReader(nullptr);
    ConfigReaderFree(&reader);
    gSettings.currentPass = 0;
  }
};

// Fills in a name that is still null, so it has to come after the pass that may set it from the
// file.
void DefaultName(char** variable, const char* extension) {
  if (!*variable) *variable = DefaultFileName(extension);
}

void OpenCrashLog() {
  // The comparisons need a dmpFile that is not null; ConfigPass1 fills in its default before
  // calling this.
  if (CompareNoCase(gSettings.dmpFile, "Off") == 0 || CompareNoCase(gSettings.dmpFile, "No") == 0) return;
  char* name = DefaultFileName("TMP");
  FILE* log = fopen(name, "w");
  if (!log) {
    FreeMemory(name);  // no crash log, and no message
    return;
  }
  FreeMemory(gSettings.crashLogTempName);
  gSettings.crashLogTempName = name;
  InitMessageSinksOf()->crashLog = log;
}

}  // namespace

// Reads the configuration from the start for each pass and runs the rows whose passes mask
// includes it. Settings of other passes are skipped without a look at their arguments.
void ConfigRunPass(const SettingRow* table, uint32_t pass, ConfigLineHandler otherLines, void* context) {
  PassReader running;
  gSettings.currentPass = pass;
  ConfigReaderAlloc(&running.reader);
  ConfigReader* reader = running.reader;
  reader->commentChar = ';';
  reader->skipBlankLines = 1;
  reader->tokensAcrossLines = 0;
  reader->substituteEnvironment = 1;
  reader->includeKeyword = "INCLUDE";
  reader->isTokenBreak = IsOptionBreak;
  reader->openFile = OpenConfigFile;
  const char* path = gSettings.configPath ? gSettings.configPath : "";
  if (!ConfigOpen(reader, path)) FatalExit("Can't open configuration file: %s", path);
  gSettings.configOpened = 1;
  // Set before the first line is read, since the handlers and the option getters take their reader
  // from here.
  ConfigSetRunningReader(reader);
  while (ConfigReadLine(reader)) {
    if (!ConfigNextToken(reader)) continue;
    const SettingRow* row = FindNamedRow(reader->token, table);
    // A row without a keyword means the name is not in the table. Such a line goes to otherLines
    // with a null row, or is passed over when there is no callback.
    if (!row->keyword) {
      if (otherLines) otherLines(reader, nullptr, context);
      continue;
    }
    if (!(row->passes & pass)) continue;
    // The device pass leaves the rest of the line to otherLines: the keyword is the current token
    // and "=" is still unread, so options can stand before it.
    if (pass == CONFIG_PASS_DEVICE) {
      if (otherLines) otherLines(reader, row, context);
      continue;
    }
    if (!ConfigNextToken(reader) || strcmp(reader->token, "=") != 0) ConfigError("Expected =");
    if (!ConfigNextToken(reader)) ConfigError("No argument following '='");
    row->handler(row);
    // A handler starts on its first argument and has to consume all that it accepts; a token left
    // over is an error.
    if (ConfigNextToken(reader)) ConfigError("Expected end of line");
  }
}

void ConfigPass1() {
  ConfigRunPass(kSettings, CONFIG_PASS_1, nullptr, nullptr);
  if (!gSettings.boardName) gSettings.boardName = DuplicateString("Corvan0");
  DefaultName(&gSettings.dmpFile, "DMP");
  OpenCrashLog();
}

void ConfigPass2() {
  ConfigRunPass(kSettings, CONFIG_PASS_2, nullptr, nullptr);
  struct FileDefault {
    char** variable;
    const char* extension;
  };
  const FileDefault defaults[] = {
      {&gSettings.binFile, "BIN"}, {&gSettings.x86File, "X86"}, {&gSettings.debFile, "DEB"},
      {&gSettings.uldFile, "ULD"}, {&gSettings.ucoFile, "UCO"}, {&gSettings.iotFile, "IOT"},
      {&gSettings.j11File, "J11"}, {&gSettings.prmFile, "PRM"}, {&gSettings.eepFile, "EEP"},
      {&gSettings.umrFile, "UMR"}, {&gSettings.cldFile, "CLD"},
  };
  for (const FileDefault& d : defaults) DefaultName(d.variable, d.extension);
  // The extension depends on the bus. A name set in the file is kept, and if both flags are set,
  // the name from the first call stays.
  if (gSettings.qbus) DefaultName(&gSettings.fwaFile, "FWQ");
  if (gSettings.unibus) DefaultName(&gSettings.fwaFile, "FWU");
}

void ConfigPass3() { ConfigRunPass(kSettings, CONFIG_PASS_3, nullptr, nullptr); }
