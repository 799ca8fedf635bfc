// Driver errors of the NI-488 type: the error texts, the mapping of a
// failed call to a completion code, the driver-failure rule; the traces of
// the bus log; the monitor records.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/clock/clock.h"
#include "core/hooks.h"
#include "core/log/buslog.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibunit.h"

namespace {

// Everything here works from gIb, the status, error and count left by the last NI-488 call, so a
// check or trace must run before another driver call replaces them. A failed call goes one of two
// ways: it is mapped to a code that can complete the PDP-11's command, or it ends the program.
// Both look up their wording in one table indexed by the error number. The trace functions test
// the unit's logging flag themselves, but the hex dump does not and leaves that to its caller.
// Monitor records depend on the unit's pipe name instead.
struct ErrorRow {
  const char* name;
  const char* text;
};

// The row's position is the error number, so the undefined numbers need filler rows: without 17 to
// 19, ETAB would no longer sit at 20. Add rows only at the end.
const ErrorRow ERRORS[] = {
    {"EDVR", "NI-488.2 driver not installed or bad board index"},
    {"ECIC", "AT-GPIB/TNT board is not C-I-C"},
    {"ENOL", "no listeners on GPIB"},
    {"EADR", "AT-GPIB/TNT not addressed correctly"},
    {"EARG", "bad argument to NI-488 driver"},
    {"ESAC", "AT-GPIB/TNT does not support system controller"},
    {"EABO", "AT-GPIB/TNT I/O operation time out"},
    {"ENEB", "AT-GPIB/TNT not installed or configured wrong"},
    {"EDMA", "DMA buffer above 16Mb -- need 'nivgpibd.386'"},
    {"E-09", "NI-488 driver error 9 (undefined)"},
    {"EOIP", "asynchronous I/O in progress -- bug"},
    {"ECAP", "AT-GPIB/TNT function non-existent or disabled"},
    {"EFSO", "Are you really trying to do DOS file I/O?"},
    {"E-13", "NI-488 driver error 13 (undefined)"},
    {"EBUS", "no other devices on GPIB"},
    {"ESTB", "data lost during serial poll"},
    {"ESRQ", "GPIB SRQ signal stuck on"},
    {"E-17", "NI-488 driver error 17 (undefined)"},
    {"E-18", "NI-488 driver error 18 (undefined)"},
    {"E-19", "NI-488 driver error 19 (undefined)"},
    {"ETAB", "bad table argument to NI-488 driver"},
    {"ELCK", "address or AT-GPIB/TNT is locked"},
};
constexpr int32_t ERROR_COUNT = static_cast<int32_t>(sizeof ERRORS / sizeof ERRORS[0]);

// The status bits with a name, in the order of the status line.
struct BitName {
  uint32_t bit;
  const char* name;
};
// Each name carries its own leading blank, so the names can be appended without a separator.
const BitName STATUS_BITS[] = {
    {IBSTA_ERR, " ERR"},   {IBSTA_TIMO, " TIMO"}, {IBSTA_END, " END"},   {IBSTA_SRQI, " SRQI"},
    {IBSTA_RQS, " RQS"},   {IBSTA_CMPL, " CMPL"}, {IBSTA_LOK, " LOK"},   {IBSTA_REM, " REM"},
    {IBSTA_CIC, " CIC"},   {IBSTA_ATN, " ATN"},   {IBSTA_TACS, " TACS"}, {IBSTA_LACS, " LACS"},
    {IBSTA_DTAS, " DTAS"}, {IBSTA_DCAS, " DCAS"},
};

// The dump's line buffer, shared by all units (the GPIB lock serialises it).
char gDumpLine[82];

constexpr uint32_t DEATH_PAUSE_MS = 5000;

}  // namespace

const char* GpibErrorText(int32_t iberr) {
  if (iberr < 0 || iberr >= ERROR_COUNT) return "NI-488 driver undefined error";
  return ERRORS[iberr].text;
}

// Null for a number outside the table, unlike GpibErrorText, so the caller must supply a
// substitute before printing it.
const char* GpibErrorName(int32_t iberr) {
  if (iberr < 0 || iberr >= ERROR_COUNT) return nullptr;
  return ERRORS[iberr].name;
}

// GPIB_DONE comes back both for success and for an error without a case here; a caller that must
// tell them apart tests IBSTA_ERR itself, as TakeControl does.
uint32_t GpibCheckError(GpibUnit* g, uint16_t code, const char* callName) {
  if (!(gIb.ibsta & IBSTA_ERR)) return GPIB_DONE;
  if (g->logging) {
    char prefix[96];
    const char* name = GpibErrorName(gIb.iberr);
    snprintf(prefix, sizeof prefix, "%s %s", name ? name : "", callName);
    GpibLogStatus(g, prefix);
  }
  switch (gIb.iberr) {
    case NI_ECIC:
      g->packet.done = 0;
      return GPIB_NOT_CIC;
    case NI_ENOL:
      g->packet.done = 0;
      return GPIB_NO_HANDLER;
    case NI_EARG:
      // GpibComplete splits the result: the low word becomes the packet status, the high word goes
      // to the device block's error word. Code 12 gives 0x000C000B, so status 0x0B and error word
      // 12.
      return static_cast<uint32_t>(code) * 0x10000 + 0x0B;
    case NI_EABO:
      return GPIB_TIMEOUT;
    case NI_EBUS:
      g->packet.done = 0;
      return GPIB_ABORTED;
    case NI_ETAB:
      return GPIB_BAD_ARGUMENT;
    default:
      return GPIB_DONE;
  }
}

void GpibDriverFailure(GpibUnit* g, const char* text, const char* callName) {
  if (g->logging) {
    char prefix[256];
    snprintf(prefix, sizeof prefix, "GPXDEATH %s (%s) ", text, callName);
    GpibLogStatus(g, prefix);
    // The log is written before the program ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(DEATH_PAUSE_MS));
  }
  FatalExit("\r\nPellix GPIB board %x: %s (%s)", static_cast<unsigned>(g->boardIndex), text, callName);
}

void GpibMustSucceed(GpibUnit* g, const char* callName) {
  if (gIb.ibsta & IBSTA_ERR) GpibDriverFailure(g, GpibErrorText(gIb.iberr), callName);
}

void GpibLogStatus(GpibUnit* g, const char* prefix) {
  if (!g->logging) return;
  char text[400];
  snprintf(text, sizeof text, "%sIBSTA ", prefix);
  for (const BitName& b : STATUS_BITS) {
    // strncat's limit leaves out the terminating null, hence the extra 1.
    if (gIb.ibsta & b.bit) strncat(text, b.name, sizeof text - strlen(text) - 1);
  }
  BusLogWrite(text, strlen(text));
}

namespace {

// The caller's buffer must hold 33 bytes: 32 characters of label and the null.
void Label(const char* label, char* out) {
  snprintf(out, 33, "%s", label);
}

}  // namespace

void GpibTrace(GpibUnit* g, const char* label, uint16_t value) {
  if (!g->logging) return;
  char cut[33];
  Label(label, cut);
  BusLogPrintf("%s%04X:%04X", cut, static_cast<unsigned>(gIb.ibsta & 0xFFFF), static_cast<unsigned>(value));
}

void GpibTrace8(GpibUnit* g, const char* label, uint8_t value) {
  if (!g->logging) return;
  char cut[33];
  Label(label, cut);
  BusLogPrintf("%s%04X:%02X", cut, static_cast<unsigned>(gIb.ibsta & 0xFFFF), static_cast<unsigned>(value));
}

void GpibTraceStatus(GpibUnit* g, const char* label) {
  if (g->logging) BusLogHex16(label, static_cast<uint16_t>(gIb.ibsta));
}

namespace {

// "\r\nS" + the board index digit + " " + the text cut to 26 characters.
void UnitPrefix(GpibUnit* g, const char* text, char* out, size_t size) {
  // At most 31 characters and the null, which fits the callers' 40 bytes. Only the last decimal
  // digit of the index is shown, so board 12 prints as S2.
  snprintf(out, size, "\r\nS%u %.26s", static_cast<unsigned>(g->boardIndex % 10), text);
}

}  // namespace

void GpibUnitLine(GpibUnit* g, const char* text) {
  if (!g->logging) return;
  char line[40];
  UnitPrefix(g, text, line, sizeof line);
  BusLogWrite(line, strlen(line));
}

void GpibUnitLine8(GpibUnit* g, const char* text, uint8_t value) {
  if (!g->logging) return;
  char line[40];
  UnitPrefix(g, text, line, sizeof line);
  BusLogHex8(line, value);
}

void GpibUnitLine16(GpibUnit* g, const char* text, uint16_t value) {
  if (!g->logging) return;
  char line[40];
  UnitPrefix(g, text, line, sizeof line);
  BusLogHex16(line, value);
}

void GpibUnitLine32(GpibUnit* g, const char* text, uint32_t value) {
  if (!g->logging) return;
  char line[40];
  UnitPrefix(g, text, line, sizeof line);
  BusLogHex32(line, value);
}

void GpibLogData(const uint8_t* data, uint32_t count, bool withText) {
  static const char HEX[] = "0123456789ABCDEF";
  for (uint32_t at = 0; at < count; at += 16) {
    // Blanking the whole line for each row keeps the previous row's bytes out of a short last one:
    // 20 bytes give a full row and one of 4.
    memset(gDumpLine, ' ', sizeof gDumpLine);
    gDumpLine[0] = '\r';
    gDumpLine[1] = '\n';
    for (uint32_t k = 0; k < 16 && at + k < count; k++) {
      uint8_t b = data[at + k];
      // Byte k takes columns 3+3k and 4+3k, so the sixteenth ends at 49. The text starts at 53 and
      // ends at 68, which gives the lengths 69 and 53 written below.
      gDumpLine[3 + 3 * k] = HEX[b >> 4];
      gDumpLine[4 + 3 * k] = HEX[b & 15];
      if (withText) gDumpLine[53 + k] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
    BusLogWrite(gDumpLine, withText ? 69 : 53);
  }
}

void GpibMonitor(GpibUnit* g, uint16_t type, const uint8_t* data, uint32_t count) {
  // A block too long for the record is dropped whole, not cut; this check also keeps the memcpy
  // within the array.
  if (!g->pipeName || count > GPIB_BUFFER_SIZE) return;
  uint8_t record[4 + GPIB_BUFFER_SIZE];
  // The header is two words, low byte first, whatever the host's byte order: type 0x0102 is sent
  // as 02 01.
  record[0] = static_cast<uint8_t>(type);
  record[1] = static_cast<uint8_t>(type >> 8);
  record[2] = static_cast<uint8_t>(count);
  record[3] = static_cast<uint8_t>(count >> 8);
  memcpy(record + 4, data, count);
  GpibMonitorSend(g, record, count + 4);
}

void GpibDelay(GpibUnit* g, GpibDelayKind which) {
  // A delay of zero skips the call altogether.
  if (g->delays[which]) DelayMicroseconds(g->delays[which]);
}
