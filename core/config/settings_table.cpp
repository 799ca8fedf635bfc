// The main configuration's settings table and the handlers of single
// settings (the clock settings are in clocksettings.cpp).
#include <cstring>

#include "core/keys/keycodes.h"
#include "core/clock/clock.h"
#include "core/config/clocksettings.h"
#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/log/buslog.h"
#include "core/log/initmsg.h"
#include "core/util/memory.h"

namespace {

// Handlers may run only while a running reader is set. The pointer leads into that reader's own
// token buffer, so its text changes with the next token taken.
const char* Token() { return ConfigRunningReader()->token; }

// On the PCI kinds the driver reports no addresses to compare with.
bool IsPciBoard() { return gClock.boardKind >= 5 && gClock.boardKind <= 9; }

// The lower bound is 1, so the range leaves out zero.
void SettingFatalX86Timeout(const SettingRow*) {
  gSettings.fatalX86Timeout = ParseOptionValue("FatalX86Timeout", Token(), 10, 1, 4294967295u);
}

// The value is stored twice because the initialisation messages keep a step delay of their own;
// gSettings alone would not reach them.
void SettingInitStepDelay(const SettingRow*) {
  gSettings.initStepDelay = ParseOptionValue("Initialization step delay", Token(), 10, 0, 10000);
  InitMessageSinksOf()->stepDelayMs = gSettings.initStepDelay;
}

void SettingWinExecDelay(const SettingRow*) {
  gSettings.winExecDelay = ParseOptionValue("Codependent process", Token(), 10, 0, 10000);
}

// On a PCI kind the handler returns before parsing, so the field stays 0 and the value is not even
// checked. Otherwise the token is read as hexadecimal: "300" is 0x300, inside 0x100 to 0xFFF, and
// must equal the board's address. The board facts have to be set before pass 2, since their
// initial 0 lies below that range and could not match.
void SettingIoAddress(const SettingRow*) {
  if (IsPciBoard()) return;
  gSettings.ioAddress = ParseOptionValue("IoAddress", Token(), 16, 0x100, 0xFFF);
  if (gSettings.ioAddress != gSettings.board.ioAddress) {
    ConfigError("IoAddress must match registry value [%X]", gSettings.board.ioAddress);
  }
}

// Read in decimal, unlike the two addresses, and reported with %d for the same reason: "10" means
// interrupt 10.
void SettingInterrupt(const SettingRow*) {
  if (IsPciBoard()) return;
  gSettings.interrupt = ParseOptionValue("Interrupt", Token(), 10, 0, 15);
  if (gSettings.interrupt != gSettings.board.interrupt) {
    ConfigError("Interrupt must match registry value [%d]", gSettings.board.interrupt);
  }
}

void SettingUmrAddress(const SettingRow*) {
  if (IsPciBoard()) return;
  gSettings.umrAddress = ParseOptionValue("UmrAddress", Token(), 16, 0x100, 0xFFF);
  if (gSettings.umrAddress != gSettings.board.umrAddress) {
    ConfigError("UmrAddress must match registry value [%X]", gSettings.board.umrAddress);
  }
}

void SettingLogBuffers(const SettingRow*) { gSettings.logBuffers = ParseOptionValue("LogBuffers", Token(), 10, 2, 32); }

// The range starts at 2048, so the 0 that stands for a log without wrapping comes from leaving the
// line out. The limit is handed to the bus log at once as well as stored.
void SettingLogLimit(const SettingRow*) {
  gSettings.logLimit = ParseOptionValue("LogLimit", Token(), 10, 2048, 4294967295u);
  BusLogSetLimit(gSettings.logLimit);
}

void SettingNumlockKey(const SettingRow*) { gSettings.numlockKey = KeyCodeFromName(Token()); }

// Each bus passes the other's flag, so the conflict is found at whichever line comes second: after
// a Qbus line, Unibus sets its own flag, sees qbus at 1 and reports. Repeating the same bus is no
// conflict. The remaining tokens are taken because the pass loop expects the end of the line after
// a handler.
void SettingBus(uint32_t* bus, const uint32_t* other) {
  *bus = 1;
  if (*other) ConfigError("Can't have Qbus and Unibus active at the same time");
  // The rest of the line is the firmware's (device pass).
  while (ConfigNextToken(ConfigRunningReader())) {
  }
}

void SettingQbus(const SettingRow*) { SettingBus(&gSettings.qbus, &gSettings.unibus); }
void SettingUnibus(const SettingRow*) { SettingBus(&gSettings.unibus, &gSettings.qbus); }

// Takes the leading /Option:Value tokens, joins the rest of the line into the command, appends a
// request to gSettings.winExec and starts the process if a starter is installed.
void SettingWinExec(const SettingRow*) {
  ConfigReader* reader = ConfigRunningReader();
  // These values hold for options the line does not give: 20000 ms of delay, and both flags on.
  uint32_t delay = 20000, codependent = 1, terminate = 1;
  while (reader->token[0] == '/') {
    char item[CONFIG_TOKEN_SIZE];
    // The split below writes a terminator over the colon, so it works on a copy and leaves the
    // reader's token whole.
    memcpy(item, reader->token, sizeof item);
    char* colon = strchr(item, ':');
    if (!colon) ConfigError("All options must be of the form /Option:Value");
    *colon = 0;
    // For "/Delay:500" the name is "Delay" and the value "500". The split is at the first colon,
    // so later ones stay in the value.
    const char *name = item + 1, *value = colon + 1;
    // The calls are tried in turn until one accepts the name; when none does, the option is
    // reported as invalid.
    if (!GetOptionU32("Delay", name, value, &delay, 10, 0, 60000) &&
        !GetBoolOption("Codependent", name, value, &codependent) &&
        !GetBoolOption("Terminate", name, value, &terminate)) {
      InvalidOption();
    }
    // Moves on to the next option or the command itself; a line that ends after its options has
    // nothing to start.
    if (!ConfigNextToken(reader)) ConfigError("Missing process to launch");
  }
  char commandLine[CONFIG_LINE_SIZE];
  // The current token is now the first one without a leading slash, and the joined text begins
  // with it. Slash arguments after it therefore belong to the command and are not read as options.
  ConfigJoinRestOfLine(reader, commandLine, sizeof commandLine);
  WinExecRequest* request = AllocateRecord<WinExecRequest>();
  // The joined text is in a local buffer, while the request and the started process need it after
  // this handler returns.
  request->commandLine = DuplicateString(commandLine);
  request->delayMs = delay;
  request->codependent = codependent;
  request->terminate = terminate;
  // Walking the address of each link treats an empty list like any other, and appending at the end
  // keeps the requests in file order.
  WinExecRequest** last = &gSettings.winExec;
  while (*last) last = &(*last)->next;
  *last = request;
  if (gStartCodependentProcess) {
    gStartCodependentProcess(request->commandLine, delay, codependent != 0, terminate != 0, nullptr, 0);
  }
}

constexpr uint32_t P1 = CONFIG_PASS_1, P2 = CONFIG_PASS_2, P3 = CONFIG_PASS_3, PD = CONFIG_PASS_DEVICE;

}  // namespace

// The variable column is a void pointer, so the compiler does not check that it fits the handler:
// SettingBool needs a uint32_t, SettingString a char*. Rows with null there have handlers that
// write their fields themselves. Crystal and Performance handlers run in both passes 2 and 3,
// whereas the bus handlers run in pass 2 only and the device pass gives those lines to its line
// handler.
const SettingRow kSettings[] = {
    {"QuietMode", SettingBool, &gSettings.quietMode, P1},
    {"Title", SettingString, &gSettings.title, P1},
    {"BoardName", SettingString, &gSettings.boardName, P1},
    {"PriorityClass", SettingPriorityClass, &gSettings.priorityClass, P2},
    {"FatalX86Timeout", SettingFatalX86Timeout, nullptr, P1},
    {"InitStepDelay", SettingInitStepDelay, nullptr, P1},
    {"DMPFile", SettingDatedString, &gSettings.dmpFile, P1},
    {"WinExecDelay", SettingWinExecDelay, nullptr, P1},
    {"IoAddress", SettingIoAddress, nullptr, P2},
    {"Interrupt", SettingInterrupt, nullptr, P2},
    {"UmrAddress", SettingUmrAddress, nullptr, P2},
    {"EditCommand", SettingString, &gSettings.editCommand, P1},
    {"SplashGraphic", SettingString, &gSettings.splashGraphic, P1},
    {"SplashBorder", SettingBool, &gSettings.splashBorder, P1},
    {"HideWhenMinimized", SettingBool, &gSettings.hideWhenMinimized, P1},
    {"RestoreOnHalt", SettingBool, &gSettings.restoreOnHalt, P1},
    {"HaltedConsoleInput", SettingBool, &gSettings.haltedConsoleInput, P1},
    {"EnableMenu", SettingBool, &gSettings.enableMenu, P1},
    {"PasteDelays", SettingPasteDelays, gSettings.pasteDelays, P1},
    {"BinFile", SettingString, &gSettings.binFile, P2},
    {"X86File", SettingString, &gSettings.x86File, P2},
    {"J11File", SettingString, &gSettings.j11File, P2},
    {"PrmFile", SettingString, &gSettings.prmFile, P2},
    {"EEPFile", SettingString, &gSettings.eepFile, P2},
    {"DebFile", SettingString, &gSettings.debFile, P2},
    {"LogFile", SettingDatedString, &gSettings.logFile, P2},
    {"UmrFile", SettingString, &gSettings.umrFile, P2},
    {"UldFile", SettingString, &gSettings.uldFile, P2},
    {"UcoFile", SettingString, &gSettings.ucoFile, P2},
    {"IotFile", SettingString, &gSettings.iotFile, P2},
    {"FwaFile", SettingString, &gSettings.fwaFile, P2},
    {"CldFile", SettingString, &gSettings.cldFile, P2},
    {"LogBuffers", SettingLogBuffers, nullptr, P2},
    {"LogLimit", SettingLogLimit, nullptr, P2},
    {"LogBusConfig", SettingBool, &gSettings.logBusConfig, P2},
    {"NumlockKey", SettingNumlockKey, nullptr, P2},
    {"X86Crystal", SettingX86Crystal, nullptr, P2 | P3},
    {"J11Crystal", SettingJ11Crystal, nullptr, P2 | P3},
    {"Performance", SettingPerformance, nullptr, P2 | P3},
    {"Qbus", SettingQbus, nullptr, P2 | PD},
    {"Unibus", SettingUnibus, nullptr, P2 | PD},
    {"WinExec", SettingWinExec, nullptr, P3},
    {nullptr, nullptr, nullptr, 0},
};
// Adding or removing a row means changing this count, which includes the null row that ends the
// table.
static_assert(sizeof kSettings / sizeof kSettings[0] == 43, "42 settings and the end row");
