// The records and control codes of the board's kernel driver. Their layout
// is the driver's: fixed-width little-endian fields, checked for the 32-bit
// and the 64-bit build alike.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/board/boardaddress.h"

// Control codes (device type 0x22, any access). The buffered ones copy their
// records; the "neither" ones (low bits 3) hand the driver the host's own
// pointers; the out-direct downloads pass the record as the output buffer.
constexpr uint32_t IOCTL_SETBOARDCONTROL = 0x222000;
constexpr uint32_t IOCTL_SETBUSTYPE = 0x222004;
constexpr uint32_t IOCTL_BINDUNIT = 0x222008;
constexpr uint32_t IOCTL_ENABLEDEVICES = 0x22200C;
constexpr uint32_t IOCTL_WAITREQUEST = 0x222010;
constexpr uint32_t IOCTL_QUEUEREQUEST = 0x222014;
constexpr uint32_t IOCTL_SETJ11CLOCK = 0x222018;
constexpr uint32_t IOCTL_GETBOARDINFO = 0x22201C;
constexpr uint32_t IOCTL_MAPWINDOW = 0x222028;
constexpr uint32_t IOCTL_INITBOARD = 0x222082;
constexpr uint32_t IOCTL_UMRINIT = 0x222086;
constexpr uint32_t IOCTL_DOWNLOADX86 = 0x22208A;
constexpr uint32_t IOCTL_LOADBUSADAPTER = 0x22208E;
constexpr uint32_t IOCTL_READMEMORY = 0x2220C3;
constexpr uint32_t IOCTL_WRITEMEMORY = 0x2220C7;
constexpr uint32_t IOCTL_READCHANNEL = 0x2220CB;
constexpr uint32_t IOCTL_WRITECHANNEL = 0x2220CF;
constexpr uint32_t IOCTL_POSTEVENT = 0x2220D3;

// The data-moving calls return a byte count with a status code on top.
constexpr uint32_t DRIVER_COUNT_MASK = 0x3FFFFF;  // bits 0-21
constexpr uint32_t DRIVER_STATUS_SHIFT = 22;       // bits 22-31
constexpr uint32_t DRIVER_STATUS_ERROR = 0xC0000000;  // last error = this OR the status
constexpr uint32_t CHANNEL_STATUS_FULL = 1;           // IOCTL_WRITECHANNEL: ring full

constexpr uint32_t ERROR_BOARD_IN_USE = 2404;  // another program holds the board

// Values the host sends with IOCTL_SETBOARDCONTROL.
constexpr uint32_t BOARD_CONTROL_RESET = 0;      // after InitBoard
constexpr uint32_t BOARD_CONTROL_START_X86 = 0x400;  // after DownloadX86: the x86 runs

// IOCTL_MAPWINDOW input.
constexpr uint32_t MAP_WINDOW_J11 = 0;  // window A
constexpr uint32_t MAP_WINDOW_X86 = 1;  // window B

// Board kinds reported in BoardInfo.
constexpr uint16_t BOARD_KIND_DCJ11 = 1;          // ISA, firmware image alone
constexpr uint16_t BOARD_KIND_PCI_FIRST = 5;      // 5 to 8: PCI, windows mapped
constexpr uint16_t BOARD_KIND_PCI_LAST = 8;
constexpr uint16_t BOARD_KIND_PCI_NO_EEPROM = 9;  // refused at start-up

constexpr bool IsPciBoardKind(uint16_t kind) {
  return kind >= BOARD_KIND_PCI_FIRST && kind <= BOARD_KIND_PCI_LAST;
}

// Output of IOCTL_GETBOARDINFO.
struct BoardInfo {
  uint32_t interruptCount;  // board interrupts the driver has taken
  uint32_t boardType;       // PCI: hardware type (high 16) and firmware revision (low 16)
  uint16_t kind;            // 1 to 9
  uint16_t ioAddress;       // ISA: I/O address; PCI: slot
  uint16_t interrupt;       // IRQ
  uint16_t umrAddress;      // ISA: Unibus map address; PCI: bus number
  uint32_t fault;           // nonzero: microcode parity error
  uint32_t reserved;
  uint32_t serialNumber;    // PCI kinds
  uint32_t features;
};
static_assert(sizeof(BoardInfo) == 32);
static_assert(offsetof(BoardInfo, boardType) == 4 && offsetof(BoardInfo, kind) == 8 &&
              offsetof(BoardInfo, ioAddress) == 10 && offsetof(BoardInfo, interrupt) == 12 &&
              offsetof(BoardInfo, umrAddress) == 14 && offsetof(BoardInfo, fault) == 16 &&
              offsetof(BoardInfo, reserved) == 20 && offsetof(BoardInfo, serialNumber) == 24 &&
              offsetof(BoardInfo, features) == 28);

// A request of the board for one unit, as IOCTL_WAITREQUEST delivers it and
// IOCTL_QUEUEREQUEST takes it.
struct UnitRequest {
  uint16_t physicalUnit;  // index in the physical unit table
  uint16_t code;          // request code
  uint32_t argument;      // meaning per code
};
static_assert(sizeof(UnitRequest) == 8);
static_assert(offsetof(UnitRequest, code) == 2 && offsetof(UnitRequest, argument) == 4);

// Input of IOCTL_BINDUNIT.
struct BindUnitInput {
  uint16_t physicalUnit;
  uint16_t threadIndex;
  uint32_t bindFlag;
};
static_assert(sizeof(BindUnitInput) == 8);
static_assert(offsetof(BindUnitInput, threadIndex) == 2 && offsetof(BindUnitInput, bindFlag) == 4);

// Download records: the header, then the files' data packed without gaps in
// the order of the header's lengths. The driver writes the status words.
struct InitBoardRecord {
  uint32_t status;
  uint32_t failingFile;  // 0 first, 1 second, 3 fourth, any other value the third
  uint32_t clockWord1;   // x86 clock synthesiser
  uint32_t clockWord2;   // J11 clock synthesiser (ISA) or J11 divisor (PCI)
  uint32_t lengths[4];
};
static_assert(sizeof(InitBoardRecord) == 32);
static_assert(offsetof(InitBoardRecord, failingFile) == 4 && offsetof(InitBoardRecord, clockWord1) == 8 &&
              offsetof(InitBoardRecord, clockWord2) == 12 && offsetof(InitBoardRecord, lengths) == 16);

struct UmrInitRecord {
  uint32_t status;
  uint32_t length;
};
static_assert(sizeof(UmrInitRecord) == 8 && offsetof(UmrInitRecord, length) == 4);

struct DownloadX86Record {
  uint32_t status;
  uint16_t word1;     // load segment word (0x80)
  uint16_t reserved;  // 0
  uint32_t word2;     // 0
  uint32_t length;
};
static_assert(sizeof(DownloadX86Record) == 16);
static_assert(offsetof(DownloadX86Record, word1) == 4 && offsetof(DownloadX86Record, reserved) == 6 &&
              offsetof(DownloadX86Record, word2) == 8 && offsetof(DownloadX86Record, length) == 12);

struct LoadBusAdapterRecord {
  uint32_t status;
  uint32_t detail;  // the adapter's response
  uint32_t lengths[2];
};
static_assert(sizeof(LoadBusAdapterRecord) == 16);
static_assert(offsetof(LoadBusAdapterRecord, detail) == 4 && offsetof(LoadBusAdapterRecord, lengths) == 8);
