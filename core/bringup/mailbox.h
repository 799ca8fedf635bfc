// The x86 mailbox: the one command block in x86 memory through which the
// host talks to the board's x86 program once it runs (bring-up commands,
// the configuration dialogue of the device pass, J11 memory set-up), and in
// which the x86 keeps its heartbeat and error reports for the whole run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/board/boardaddress.h"

// Fixed words in x86 memory (linear addresses, segment 0).
constexpr FarPointer X86_INIT_STATE = 0x402;      // u16: 0 starting, 1 ready, 2 failed
constexpr FarPointer X86_MAILBOX_POINTER = 0x404; // FarPointer of the X86Mailbox
constexpr FarPointer X86_UNEXPECTED_INT = 0x7CC;  // u16 0x1234: the x86 took an unexpected interrupt
constexpr FarPointer X86_INT_SEGMENT = 0x7D0;     // u16: code segment that was interrupted
constexpr FarPointer X86_INT_OFFSET = 0x7D2;      // u16: its offset
constexpr FarPointer X86_INT_NUMBER = 0x7D4;      // u16: the interrupt's number

constexpr uint16_t X86_INIT_STARTING = 0;
constexpr uint16_t X86_INIT_READY = 1;
constexpr uint16_t X86_INIT_FAILED = 2;
constexpr uint16_t X86_UNEXPECTED_INT_MARK = 0x1234;

constexpr uint32_t MAILBOX_TEXT_SIZE = 256;  // error and reply texts, NUL-terminated when shorter

#pragma pack(push, 1)
struct X86Mailbox {
  uint16_t command;        // host: a command; x86: the state it answers with
  uint16_t heartbeat;      // changed continually by a running x86; MBX_SETLOGGING's second parameter
  uint16_t parameter;      // host: the command's parameter; x86: its result
  uint8_t reserved6[4];
  FarPointer errorText;    // MAILBOX_TEXT_SIZE bytes of error or reply text
  FarPointer tokenText;    // the configuration token the host hands over
  uint16_t physicalUnit;   // host, before MBX_DEVICELINE
  uint16_t deviceId;       // x86, after MBX_DEVICELINE
  FarPointer deviceBlock;  // x86, after MBX_DEVICELINE
  uint16_t deviceKind;     // x86, after MBX_DEVICELINE
  uint8_t reserved28[8];
  FarPointer indirectBlock;  // PCI kinds, after MBX_SETCLOCK
  uint8_t reserved40[4];
  uint32_t serialNumber;   // after MBX_GETSERIAL; 0: error, text in errorText
};
#pragma pack(pop)
static_assert(sizeof(X86Mailbox) == 48);
static_assert(offsetof(X86Mailbox, heartbeat) == 2 && offsetof(X86Mailbox, parameter) == 4 &&
              offsetof(X86Mailbox, errorText) == 10 && offsetof(X86Mailbox, tokenText) == 14 &&
              offsetof(X86Mailbox, physicalUnit) == 18 && offsetof(X86Mailbox, deviceId) == 20 &&
              offsetof(X86Mailbox, deviceBlock) == 22 && offsetof(X86Mailbox, deviceKind) == 26 &&
              offsetof(X86Mailbox, indirectBlock) == 36 && offsetof(X86Mailbox, serialNumber) == 44);

// Mailbox codes: the x86's states and the host's commands.
enum MailboxCode : uint16_t {
  MBX_READY = 1,            // state: done, and idle
  MBX_TESTINTERRUPT = 2,    // raise one board interrupt
  MBX_DEVICELINE = 5,       // a device line's register part, token by token
  MBX_SETTINGLINE = 6,      // a settings line of the device pass
  MBX_START = 8,            // start the configured devices
  MBX_ERROR = 9,            // state: error, the text in errorText
  MBX_NEEDTOKEN = 10,       // state: the x86 wants the line's next token
  MBX_TOKENREADY = 11,      // the next token is in tokenText
  MBX_SETBOARDREV = 13,     // PCI: firmware revision
  MBX_SETCLOCK = 14,        // clock in kHz
  MBX_SETLOGGING = 15,      // heartbeat word: LogBuffers; parameter: LogBusConfig
  MBX_GETSERIAL = 16,       // non-PCI: serial number into serialNumber
  MBX_GETTEMPERATURE = 17,  // ISA kinds 2-4: hundredths of a degree C; 0xFFFF error
  MBX_SETBOARDTYPE = 20,    // the board kind
};

// Deadlines of the command exchanges, in milliseconds.
constexpr uint32_t MBX_DEADLINE_SHORT = 100;
constexpr uint32_t MBX_DEADLINE_INTERRUPT = 500;
constexpr uint32_t MBX_DEADLINE_CONFIG = 1000;  // device and setting lines, tokens, start
constexpr uint32_t MBX_DEADLINE_TEMPERATURE = 2000;

// A field of the mailbox bring-up found.
FarPointer MailboxField(size_t offset);

// Writes the parameter and the command, then waits, polling every 50 ms
// without sleeping, until the x86 answers MBX_READY; returns the result word.
// Past the deadline (under /D: only on a console key press) the program
// ends with "Timeout waiting for X86 ready"; an MBX_ERROR answer is not
// taken as an answer and times out too.
uint16_t MailboxCommand(uint16_t command, uint16_t parameter, uint32_t deadlineMs);

// The mailbox's text buffer (MAILBOX_TEXT_SIZE bytes), cut there and always
// terminated: the x86 may fill the buffer to its end. out holds
// MAILBOX_TEXT_SIZE + 1 bytes; a failed read gives "".
void ReadMailboxText(char* out);
