// The two back-ends of the debugger's access to the J11.
//
//   control block  command words +32/+34/+36 of the CPU control block
//   console ODT    typed ODT commands and their replies on the ODT line;
//                  every operation starts and ends at the '@' prompt
#include "console/debugger/debugaccess.h"

#include <cstdio>
#include <cstring>

#include "core/cpu/cpublock.h"
#include "core/hooks.h"
#include "core/util/numbers.h"

namespace {

// Both stay null until DebugAccessSelect has run, and the Debug functions at the end do not test
// them.
const DebugAccessHost* gHost;
const DebugAccess* gAccess;

constexpr uint16_t PSW_ADDRESS = 0177776;
constexpr uint32_t PC_INDEX = 7;
constexpr char ODT_PROMPT = '@';
constexpr size_t REPLY_SIZE = 40;

// --- control block ---

uint16_t BlockReadRegister(uint32_t index) {
  // The register number is added to the command code itself. The PSW has no such command and is
  // reached as a memory word instead.
  if (index < DEBUG_PSW_INDEX) {
    gHost->controlCommand(static_cast<uint16_t>(DEBUG_READ_REGISTER + index), 0, 0);
    return gHost->controlResult();
  }
  // A PSW that does not answer reads as 0.
  uint16_t word = gHost->controlCommand(DEBUG_READ_MEMORY, PSW_ADDRESS, 0);
  return word & DEBUG_FAILED ? 0 : gHost->controlResult();
}

void BlockWriteRegister(uint32_t index, uint16_t value) {
  if (index < DEBUG_PSW_INDEX) {
    gHost->controlCommand(static_cast<uint16_t>(DEBUG_WRITE_REGISTER + index), 0, value);
  } else {
    gHost->controlCommand(DEBUG_WRITE_MEMORY, PSW_ADDRESS, value);
  }
}

// Only the low 16 bits of the address are sent: 17777776 goes out as 177776. On failure *value is
// left alone.
uint32_t BlockReadMemory(uint32_t address, uint16_t* value) {
  uint16_t word = gHost->controlCommand(DEBUG_READ_MEMORY, static_cast<uint16_t>(address), 0);
  if (word & DEBUG_FAILED) return 1;
  *value = gHost->controlResult();
  return 0;
}

uint16_t BlockWriteMemory(uint32_t address, uint16_t value) {
  return gHost->controlCommand(DEBUG_WRITE_MEMORY, static_cast<uint16_t>(address), value);
}

void BlockRun(bool proceed, bool addressGiven, uint32_t address) {
  // The event is reset before the command goes out. Reset afterwards, it could wipe out the halt
  // of a very short run, and the wait below would miss it.
  gHost->resetHalted();
  if (!proceed) {
    gHost->controlCommand(DEBUG_START, addressGiven ? static_cast<uint16_t>(address) : 0, 0);
  } else {
    // Continue takes no address, so a given one is first written into the PC.
    if (addressGiven) {
      gHost->controlCommand(static_cast<uint16_t>(DEBUG_WRITE_REGISTER + PC_INDEX), 0, static_cast<uint16_t>(address));
    }
    gHost->controlCommand(DEBUG_CONTINUE, 0, 0);
  }
  gHost->waitHalted();
}

const DebugAccess kControlBlockSet = {BlockReadRegister, BlockWriteRegister, BlockReadMemory, BlockWriteMemory,
                                      BlockRun};

// --- console ODT ---

void Send(const char* format, unsigned long value) {
  char text[32];
  snprintf(text, sizeof text, format, value);
  gHost->odtSend(text);
}

// Output up to the terminator or the prompt, at most REPLY_SIZE - 1 bytes kept.
void ReadUntil(char* buffer, char terminator) {
  size_t length = 0;
  for (;;) {
    char c = static_cast<char>(gHost->odtReadByte());
    // The prompt ends the reply as well, because a refused command prints '?' and goes back to '@'
    // without the awaited space. The terminator is consumed but not stored.
    if (c == terminator || c == ODT_PROMPT) break;
    // Bytes beyond the buffer are still read and dropped, so that the dialogue stays in step with
    // the ODT.
    if (length + 1 < REPLY_SIZE) buffer[length++] = c;
  }
  buffer[length] = 0;
}

void ReadToPrompt() {
  char reply[REPLY_SIZE];
  ReadUntil(reply, ODT_PROMPT);
}

// A CR closes whatever the ODT has open; its prompt follows.
void Synchronise() {
  gHost->odtSend("\r");
  ReadToPrompt();
}

void OpenRegister(uint32_t index) {
  if (index < DEBUG_PSW_INDEX) Send("R%lo/", index);
  else gHost->odtSend("RS/");
}

// The value after the '/' of an opened location's reply.
uint16_t ValueAfterSlash(const char* reply) {
  const char* slash = strchr(reply, '/');
  if (!slash) FatalExit("ODT Synchronization error");
  uint16_t value = 0;
  ScanOctal16(slash + 1, &value);
  return value;
}

// The register stays open on return; the CR sent by the next operation closes it unchanged.
uint16_t OdtReadRegister(uint32_t index) {
  Synchronise();
  OpenRegister(index);
  char reply[REPLY_SIZE];
  ReadUntil(reply, ' ');
  return ValueAfterSlash(reply);
}

void OdtWriteRegister(uint32_t index, uint16_t value) {
  Synchronise();
  OpenRegister(index);
  // The old value printed on opening is not needed; whatever arrives of it is skipped on the way
  // to the prompt.
  Send("%lo\r", value);
  ReadToPrompt();
}

uint32_t OdtReadMemory(uint32_t address, uint16_t* value) {
  Synchronise();
  Send("%lo/", address);
  char reply[REPLY_SIZE];
  ReadUntil(reply, ' ');
  // Tested before the value is parsed, since a refused address has no digits after its slash.
  if (strchr(reply, '?')) return 1;
  *value = ValueAfterSlash(reply);
  return 0;
}

uint16_t OdtWriteMemory(uint32_t address, uint16_t value) {
  Synchronise();
  Send("%lo/", address);
  char reply[REPLY_SIZE];
  // Unlike a register, a memory location may be refused. The reply must be seen before the value
  // is typed, because with nothing open the ODT would take the digits as the start of a new
  // command.
  ReadUntil(reply, ' ');
  // Built from the same bits as the control block's command word, so callers test DEBUG_FAILED for
  // either back-end.
  if (strchr(reply, '?')) return DEBUG_DONE | DEBUG_FAILED;
  Send("%lo\r", value);
  ReadToPrompt();
  return DEBUG_DONE;
}

void OdtRun(bool proceed, bool addressGiven, uint32_t address) {
  Synchronise();
  // Must come before the P or G below, so that the halt of this run is the one waited for.
  gHost->resetHalted();
  if (proceed) {
    if (addressGiven) {
      Synchronise();
      Send("R%lo/", PC_INDEX);
      // The PC holds 16 bits, so higher address bits are cut off.
      Send("%lo\r", address & 0xFFFF);
      ReadToPrompt();
      Synchronise();
    }
    gHost->odtSend("P");
  } else if (addressGiven) {
    Send("%loG", address);
  } else {
    gHost->odtSend("G");
  }
  gHost->waitHalted();
  // Takes in what the ODT prints on halting and leaves the line at its prompt for the next
  // operation.
  Synchronise();
}

const DebugAccess kConsoleOdtSet = {OdtReadRegister, OdtWriteRegister, OdtReadMemory, OdtWriteMemory, OdtRun};

}  // namespace

void DebugAccessSelect(const DebugAccessHost* host, uint16_t boardKind) {
  gHost = host;
  gAccess = boardKind == 1 ? &kConsoleOdtSet : &kControlBlockSet;
}

uint16_t DebugReadRegister(uint32_t index) { return gAccess->readRegister(index); }
void DebugWriteRegister(uint32_t index, uint16_t value) { gAccess->writeRegister(index, value); }
uint32_t DebugReadMemory(uint32_t address, uint16_t* value) { return gAccess->readMemory(address, value); }
uint16_t DebugWriteMemory(uint32_t address, uint16_t value) { return gAccess->writeMemory(address, value); }
void DebugRun(bool proceed, bool addressGiven, uint32_t address) { gAccess->run(proceed, addressGiven, address); }
