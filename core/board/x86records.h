// Records shared with the board's x86 firmware: those it keeps in x86 memory
// (indirect access block, channel headers, block packets, device blocks) and
// those the host hands the driver about them (channel descriptors, events).
// Fixed-width little-endian fields, the same in the 32-bit and 64-bit build.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/board/boardaddress.h"

// The x86's service for the indirect space: one 16-bit word per command.
struct IndirectAccessBlock {
  uint16_t command;  // host: 1 read, 2 write; the x86 sets 0 when done
  uint16_t data;
  uint32_t address;  // bits 0-21 of the BoardAddress, bit 0 clear
};
static_assert(sizeof(IndirectAccessBlock) == 8);
static_assert(offsetof(IndirectAccessBlock, data) == 2 && offsetof(IndirectAccessBlock, address) == 4);

constexpr uint16_t INDIRECT_IDLE = 0;
constexpr uint16_t INDIRECT_READ = 1;
constexpr uint16_t INDIRECT_WRITE = 2;

// Two records have fields off their natural alignment.
#pragma pack(push, 1)

// One direction of a character line, written by the x86.
struct ChannelHeader {
  uint16_t put;        // next byte written goes here
  uint16_t get;        // next byte read comes from here
  uint16_t size;       // ring size; the ring holds at most size - 1 bytes
  uint16_t driverWord6;
  uint16_t driverWord8;
  uint32_t lineSpeed;  // output header of serial lines: bits per second
  uint16_t lineParameters;
  uint16_t modem;      // output: requested controls; input: reported status
  FarPointer dataRing;
  FarPointer statusRing;  // one status byte per data byte; 0: none
};
static_assert(sizeof(ChannelHeader) == 26);
static_assert(offsetof(ChannelHeader, get) == 2 && offsetof(ChannelHeader, size) == 4 &&
              offsetof(ChannelHeader, driverWord6) == 6 && offsetof(ChannelHeader, driverWord8) == 8 &&
              offsetof(ChannelHeader, lineSpeed) == 10 && offsetof(ChannelHeader, lineParameters) == 14 &&
              offsetof(ChannelHeader, modem) == 16 && offsetof(ChannelHeader, dataRing) == 18 &&
              offsetof(ChannelHeader, statusRing) == 22);

// Modem word bits of the channel headers.
constexpr uint16_t MODEM_DTR = 0x200;  // output header: requested by the PDP-11
constexpr uint16_t MODEM_RTS = 0x100;
constexpr uint16_t MODEM_CTS = 1;      // input header: reported by the host
constexpr uint16_t MODEM_DSR = 2;
constexpr uint16_t MODEM_DCD = 4;
constexpr uint16_t MODEM_RI = 8;

// A block request of a disk, tape or GPIB unit, in board memory at the far
// pointer the request carries. Functions and statuses are the device types'.
struct BlockPacket {
  uint16_t function;
  uint64_t offset;       // byte offset in the medium (tapes: position or count)
  BoardAddress buffer;
  uint32_t count;        // tapes at most 65535
  uint32_t done;         // bytes done, residue, or first difference of a compare
  uint16_t functionWord; // disks: fill size of writes; tapes: unload and packing bits
  uint16_t status;
};
static_assert(sizeof(BlockPacket) == 26);
static_assert(offsetof(BlockPacket, offset) == 2 && offsetof(BlockPacket, buffer) == 10 &&
              offsetof(BlockPacket, count) == 14 && offsetof(BlockPacket, done) == 18 &&
              offsetof(BlockPacket, functionWord) == 22 && offsetof(BlockPacket, status) == 24);

#pragma pack(pop)

// The host's descriptor of one channel header. It is also the input record
// of IOCTL_READCHANNEL and IOCTL_WRITECHANNEL, which keep the cached put and
// get current in place, so its layout is the driver's.
struct CharChannel {
  FarPointer header;
  uint16_t cachedPut;  // always where the next written byte lands
  uint16_t cachedGet;
  uint16_t size;
  uint16_t driverWord6;
  uint16_t driverWord8;
  uint16_t deviceId;   // the owning unit's x86 device id
  BoardAddress dataRing;
  BoardAddress statusRing;  // 0: none
  // Host only: the paired input channel of an output channel, as its
  // channel number + 1 (0: none). A number and not a pointer, so that the
  // record keeps its 36 bytes in the 64-bit build; see ChannelPaired.
  uint32_t paired;
  uint32_t reserved;  // 0 when created; the host never sets it
  uint32_t mode;      // 0 normal; nonzero loop-back
};
static_assert(sizeof(CharChannel) == 36);
static_assert(offsetof(CharChannel, cachedPut) == 4 && offsetof(CharChannel, cachedGet) == 6 &&
              offsetof(CharChannel, size) == 8 && offsetof(CharChannel, driverWord6) == 10 &&
              offsetof(CharChannel, driverWord8) == 12 && offsetof(CharChannel, deviceId) == 14 &&
              offsetof(CharChannel, dataRing) == 16 && offsetof(CharChannel, statusRing) == 20 &&
              offsetof(CharChannel, paired) == 24 && offsetof(CharChannel, reserved) == 28 &&
              offsetof(CharChannel, mode) == 32);

// Input of IOCTL_POSTEVENT: what the host tells the board about a unit.
struct BoardEvent {
  uint16_t deviceId;  // the unit's x86 device id
  uint16_t code;
  uint32_t value;
};
static_assert(sizeof(BoardEvent) == 8);
static_assert(offsetof(BoardEvent, code) == 2 && offsetof(BoardEvent, value) == 4);

// Event codes (BoardEvent.code).
enum BoardEventCode : uint16_t {
  EVENT_LINE_STATUS = 3,         // modem status: CTS 1, DSR 2, DCD 4, RI 8
  EVENT_BLOCK_DONE = 8,          // the far pointer of the finished BlockPacket
  EVENT_MEDIA_STATE = 10,        // bit 0 online, bit 1 write-protected
  EVENT_CPU_LOG = 12,            // the request's argument
  EVENT_CPU_DEBUG = 13,          // 1 a debugger command waits, 0 end of access
  EVENT_CPU_HALT = 14,           // 1 halt the J11, 0 let it run
  EVENT_CPU_BOOT = 16,           // start the J11 from the image at 0x400000
  EVENT_DOSDEVICE_DONE = 19,
  EVENT_NETSTATE = 23,
  EVENT_NETTXDONE = 26,
  EVENT_GPIB_STATUS = 29,
  EVENT_GPIB_DONE = 33,          // the far pointer of the finished command block
  EVENT_GPIB_REARM = 34,
  EVENT_DR11C_REQUEST = 39,
  EVENT_DR11W_ATTN = 48,
  EVENT_DR11W_DONE = 50,
  EVENT_DCI1400_INTERRUPT = 55,
};

// A unit's DeviceBlock belongs to its device kind; character lines share one
// form: the far pointers of their two channel headers.
constexpr uint16_t DEVICE_BLOCK_OUTPUT_CHANNEL = 0;
constexpr uint16_t DEVICE_BLOCK_INPUT_CHANNEL = 4;
