/*
 * Turns the configuration's device lines into units and passes lines on to the x86 through the
 * mailbox. ConfigRunPass hands lines to OtherLine, and both of its branches reach SendLineToX86,
 * which blocks until the x86 accepts the line. One command word carries the host's commands and
 * the x86's states, so data is put in place before that word is written. After the pass the
 * required units are checked, and only then are the devices enabled, the controllers reset and the
 * x86 started.
 */
#include "core/bringup/devicepass.h"

#include <cstring>

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/bringup/identity.h"
#include "core/bringup/mailbox.h"
#include "core/config/options.h"
#include "core/config/reader.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"
#include "core/hooks.h"
#include "core/log/initmsg.h"
#include "core/platform/platform.h"
#include "core/util/timing.h"

bool gCpuUnitDefined;
bool gOdtUnitDefined;

namespace {

constexpr uint32_t START_POLL_MS = 100;

uint16_t MailboxState() { return BoardReadWord(MailboxField(offsetof(X86Mailbox, command))); }

// The token with its terminating zero into the x86's token buffer.
void HandOverToken(const char* token) {
  BoardAddress buffer = BoardReadFarPointer(MailboxField(offsetof(X86Mailbox, tokenText)));
  BoardWriteMemory(buffer, token, static_cast<uint32_t>(strlen(token) + 1));
}

// The x86's text goes through "%s", so percent signs in it are not taken as conversions.
// SendLineToX86 relies on this not returning, as its error case has no break.
[[noreturn]] void ReportX86Error(ConfigReader* reader) {
  char text[MAILBOX_TEXT_SIZE + 1];
  ReadMailboxText(text);
  ConfigReportError(reader, "%s", text);
}

void DeviceLine(ConfigReader* reader, DeviceType* type) {
  // Create has to leave the reader on the "=" token, which is checked next.
  Unit* unit = type->Create(type);
  if (strcmp(reader->token, "=") != 0) ConfigError("Expected =");
  if (!ConfigNextToken(reader)) ConfigError("No argument following '='");
  // Must precede SendLineToX86, whose command word starts the exchange.
  BoardWriteWord(MailboxField(offsetof(X86Mailbox, physicalUnit)), unit->physicalIndex);
  SendLineToX86(MBX_DEVICELINE);
  // The x86's answer fields are read only after SendLineToX86 has returned, which means MBX_READY
  // was seen.
  if (BoardReadWord(MailboxField(offsetof(X86Mailbox, deviceKind))) != type->kind) {
    ConfigError("Incompatible device types");
  }
  unit->x86DeviceId = BoardReadWord(MailboxField(offsetof(X86Mailbox, deviceId)));
  unit->deviceBlock = BoardReadLong(MailboxField(offsetof(X86Mailbox, deviceBlock)));
  if (type->Start) type->Start(unit);
}

// Each line the settings passes leave: the device-pass settings (Qbus,
// Unibus) and unknown keywords go to the x86 as setting lines, device lines
// make their units.
void OtherLine(ConfigReader* reader, const SettingRow* row, void* context) {
  // A line with a known setting row is not looked up as a device, even if a type has the same
  // name.
  DeviceType* type = row ? nullptr : FindDeviceType(reader->token);
  if (type) DeviceLine(reader, type);
  else SendLineToX86(MBX_SETTINGLINE);
}

void StartX86Devices() {
  BoardWriteWord(MailboxField(offsetof(X86Mailbox, command)), MBX_START);
  uint32_t start = ElapsedMs();
  for (;;) {
    uint16_t state = MailboxState();
    if (state == MBX_READY) return;
    if (state == MBX_ERROR) {
      char text[MAILBOX_TEXT_SIZE + 1];
      ReadMailboxText(text);
      FatalExit("%s", text);
    }
    if (TimeoutExpired(start, MBX_DEADLINE_CONFIG)) FatalExit("Timeout waiting for X86 startup");
    gHost->SleepMs(START_POLL_MS);
  }
}

}  // namespace

void SendLineToX86(uint16_t command) {
  ConfigReader* reader = ConfigRunningReader();
  SetErrorPosition(nullptr);
  HandOverToken(reader->token);
  BoardWriteWord(MailboxField(offsetof(X86Mailbox, command)), command);
  // Taken once, so the 1000 ms deadline covers the whole line with all its tokens, not each token.
  uint32_t start = ElapsedMs();
  for (;;) {
    uint16_t state = MailboxState();
    switch (state) {
      case MBX_READY: return;
      case MBX_ERROR: ReportX86Error(reader);
      case MBX_NEEDTOKEN:
        // Past the end of the line the x86 gets empty tokens.
        ConfigNextToken(reader);
        HandOverToken(reader->token);
        BoardWriteWord(MailboxField(offsetof(X86Mailbox, command)), MBX_TOKENREADY);
        break;
      // The host's own code still stands there, so the x86 has not yet picked up the token.
      case MBX_TOKENREADY: break;
      default:
        // Reading the command back means the x86 has not reacted yet: after MBX_DEVICELINE a 5
        // keeps polling, while a 7 is an error.
        if (state != command) ConfigError("Invalid communication state: %d", state);
    }
    if (TimeoutExpired(start, MBX_DEADLINE_CONFIG)) ConfigError("Timeout waiting for X86 configuration");
  }
}

void ConfigDevicePass() {
  LogInitMessage("Begin virtual device setup\n");
  ConfigRunPass(kSettings, CONFIG_PASS_DEVICE, OtherLine, nullptr);
  const char* path = gSettings.configPath ? gSettings.configPath : "";
  if (!gCpuUnitDefined) FatalExit("No CPU defined in %s", path);
  if (gBoardIdentity.kind != BOARD_KIND_DCJ11 && !gOdtUnitDefined) FatalExit("No ODT defined in %s", path);
  LogInitMessage("Completed virtual device setup\n");

  SetBusType(gSettings.unibus ? 1 : 0);
  EnableDevices(1);
  ResetAllControllers();
  StartX86Devices();
}
