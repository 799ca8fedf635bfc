// The program-wide settings record.
#include "core/config/settings.h"

#include "core/clock/clock.h"
#include "core/util/memory.h"

namespace {

// Used both to initialise gSettings and by ResetSettings, so a reset gives the start-up defaults.
// Members not assigned here are zero or null from the empty braces.
constexpr ProgramSettings InitialSettings() {
  ProgramSettings s{};
  s.startTime.tm_mday = 1;  // a valid date until start-up reads the clock
  s.startTime.tm_wday = 1;
  s.fatalX86Timeout = 100;
  s.winExecDelay = 20;
  s.splashBorder = 1;
  s.enableMenu = 1;
  s.pasteDelays[0] = 10;
  s.pasteDelays[1] = 100;
  s.priorityClass = PRIORITY_NORMAL;
  s.logBuffers = 2;
  s.numlockKey = -1;
  return s;
}

}  // namespace

ProgramSettings gSettings = InitialSettings();
ProcessStarter gStartCodependentProcess;

// Every char* member of ProgramSettings is in this list, and a new one needs an entry, because the
// assignment at the end overwrites the pointers without freeing them.
void ResetSettings() {
  char** texts[] = {&gSettings.programPath, &gSettings.programBaseName, &gSettings.configPath,
                    &gSettings.propertiesKey, &gSettings.restartCommandLine, &gSettings.title,
                    &gSettings.boardName, &gSettings.dmpFile, &gSettings.editCommand,
                    &gSettings.splashGraphic, &gSettings.crashLogTempName, &gSettings.binFile,
                    &gSettings.x86File, &gSettings.j11File, &gSettings.prmFile, &gSettings.eepFile,
                    &gSettings.debFile, &gSettings.logFile, &gSettings.umrFile, &gSettings.uldFile,
                    &gSettings.ucoFile, &gSettings.iotFile, &gSettings.fwaFile, &gSettings.cldFile};
  for (char** text : texts) FreeMemory(*text);
  for (WinExecRequest* request = gSettings.winExec; request;) {
    // The link is read before the request that holds it is freed.
    WinExecRequest* next = request->next;
    FreeMemory(request->commandLine);
    FreeMemory(request);
    request = next;
  }
  // This also empties winExec, board and currentPass; gStartCodependentProcess is a separate
  // variable and stays installed.
  gSettings = InitialSettings();
}

// The kind decides in pass 2 whether the address settings are compared at all. It lives in gClock,
// so ResetSettings clears the addresses but not the kind.
void ConfigSetBoardIdentity(uint16_t kind, uint16_t firmwareRevision, uint16_t ioAddress, uint16_t interrupt,
                            uint16_t umrAddress) {
  gClock.boardKind = kind;
  gClock.firmwareRevision = firmwareRevision;
  gSettings.board = BoardFacts{ioAddress, interrupt, umrAddress};
}
