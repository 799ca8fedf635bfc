// Requests from the board: the request codes and the dispatch of one request
// to its unit's device type.
#pragma once
#include <cstdint>

#include "core/board/driverrecords.h"
#include "core/framework/device.h"

// Request codes (UnitRequest::code). Each family's Request operation takes
// its own and returns 0 for the others.
constexpr uint16_t REQUEST_LINE_OUTPUT = 1;   // character lines
constexpr uint16_t REQUEST_LINE_INPUT = 2;    // character lines
constexpr uint16_t REQUEST_LINE_MODEM = 3;    // COM, CHARPIPE
constexpr uint16_t REQUEST_LINE_BREAK = 4;    // COM, CHARPIPE
constexpr uint16_t REQUEST_LINE_MODE = 5;     // CON, COM, CHARPIPE, WRQ
constexpr uint16_t REQUEST_LINE_PARAMS = 6;   // COM, CHARPIPE
constexpr uint16_t REQUEST_BLOCK_IO = 7;      // disks and tapes
constexpr uint16_t REQUEST_MEDIA_POLL = 11;   // AspiDisk, AspiTape (queued by their poll timers)
constexpr uint16_t REQUEST_GPIB_REFRESH = 11; // NI-488
constexpr uint16_t REQUEST_CPU_LOG = 12;
constexpr uint16_t REQUEST_CPU_RUNSTATE = 13;
constexpr uint16_t REQUEST_CPU_SHUTDOWN = 15;
constexpr uint16_t REQUEST_CPU_BUSRESET = 17;
constexpr uint16_t REQUEST_DOSDEVICE_CALL = 18;
constexpr uint16_t REQUEST_CPU_SETTIME = 20;
constexpr uint16_t REQUEST_CPU_GETTIME = 21;
constexpr uint16_t REQUEST_NETRESET = 22;     // network types
constexpr uint16_t REQUEST_NETSTATE = 23;
constexpr uint16_t REQUEST_NETTXQUEUE = 24;
constexpr uint16_t REQUEST_NETRXQUEUE = 25;
constexpr uint16_t REQUEST_NETTXDONE = 26;
constexpr uint16_t REQUEST_NETLOADROM = 28;
constexpr uint16_t REQUEST_GPIB_INIT = 29;    // NI-488
constexpr uint16_t REQUEST_GPIB_EXECUTE = 32;
constexpr uint16_t REQUEST_GPIB_REARM = 34;
constexpr uint16_t REQUEST_DR11C_WRITE_CSR = 35;  // DCI1300, DIO48
constexpr uint16_t REQUEST_DR11C_READ_CSR = 36;   // DCI1300
constexpr uint16_t REQUEST_DR11C_WRITE_DBR = 37;  // DCI1300, DIO48
constexpr uint16_t REQUEST_DR11C_READ_DBR = 38;   // DCI1300, DIO48
constexpr uint16_t REQUEST_DR11W_FUNCTION = 40;   // DCI1100 family
constexpr uint16_t REQUEST_DR11W_CYCLE = 41;
constexpr uint16_t REQUEST_DR11W_DMA = 42;
constexpr uint16_t REQUEST_DR11W_RESET = 43;
constexpr uint16_t REQUEST_DR11W_RESET_NOSTATUS = 44;
constexpr uint16_t REQUEST_DR11W_WRITE_OUT = 45;
constexpr uint16_t REQUEST_DR11W_READ_IN = 46;
constexpr uint16_t REQUEST_DR11W_UPDATE = 47;
constexpr uint16_t REQUEST_DCI1400_WRITE_CSR = 51;  // DCI1400
constexpr uint16_t REQUEST_DCI1400_READ_CSR = 52;
constexpr uint16_t REQUEST_DCI1400_WRITE_DBR = 53;
constexpr uint16_t REQUEST_DCI1400_READ_DBR = 54;

// Calls the Request operation of the unit's device type (when it has one).
// A physical index that is out of range or names no unit, or a unit that
// does not hold that index, ends in FatalExit("Invalid request: ...") with
// the three values in upper-case hex; the table is not touched for an index
// out of range.
void DispatchRequest(const UnitRequest& request);
