// The simulated 3C509 cards of the simulated network driver, for the tests
// (a test instrument; the product never includes this header).
//
// The simulated build of the network driver (ethportsim.sys, service
// Cvn3C90X) also carries 3C509 cards, on the same wire as its simulated
// 3C90x cards. The service's Parameters value "Simulated509Cards"
// (REG_BINARY) lists them as Sim509CardRecords; card n is the device
// "\\.\Cvn3C509n". The service still needs one simulated 3C90x function
// ("SimulatedFunctions"): without a 3C90x board the driver unloads.
//
// Each card answers the twelve control codes below on any of its opens:
// - DOCOMMAND (u16): 0x2000 turns the receiver on, 0x1800 off; any other
//   command word fails with STATUS_INVALID_PARAMETER.
// - RXPURGE drops the frames the card holds.
// - SETLOOPBACK (u16: 0, 0x1000, 0x2000 or 0x4000): any nonzero value
//   loops each frame sent back to the card's own receiver; it does not go
//   on the wire nor to the tap.
// - SETADDRESS (6 bytes) sets the station address the filter matches.
// - ADDMULTICAST (6 bytes) adds to the card's list (a second add of the
//   same address is a no-op); a full list fails with
//   STATUS_INVALID_PARAMETER (Win32 error 87). REMOVEMULTICAST takes one
//   out; CLEARMULTICAST empties the list.
// - SETRXMODE (u16): the receive filter. 0x0001 the station address,
//   0x0002 the multicast addresses in the list, 0x0004 broadcast, 0x0008
//   every frame, 0x8000 every multicast address.
// - RXFRAME (no input, output at least SIM_509_FRAME_BUFFER bytes) waits
//   for a received frame: u16 status, u16 length, u32 lost flag, data. A
//   good frame has status 0. A frame longer than 1514 bytes arrives as its
//   first 1514 bytes with status 0x4800 (error, oversize). The lost flag is
//   1 when frames were dropped because the card held SIM_509_RX_QUEUE
//   frames already. CARDRELEASE ends every pending RXFRAME of the card
//   (STATUS_CANCELLED), as does the system's cancel.
// - TXFRAME (input: the frame; output: i32) answers 0 when the frame went
//   on the wire, -1 for a frame below 14 or above 1514 bytes.
// - CARDINIT (122 bytes in, 122 out) fills offsets 0 to 11 from the card
//   record and returns every other byte as it came. It also resets the
//   card: receiver off, loopback 0, receive mode 7, station address the
//   card's own, empty multicast list, no frames held, frame counters 0.
// - CARDRELEASE: the receiver off and pending RXFRAMEs ended.
// Every code also fails when a length is wrong (STATUS_INVALID_PARAMETER).
//
// The tap: the side device "\\.\Cvn3C90XSim" (sim/ethcard/driver/
// simcontrol.h) injects frames that every card of both families hears and
// captures every frame sent on the wire by either family. Its codes below
// set the 3C509 cards' fault switches, hold a card's sends and read a
// card's state.
#pragma once
#include <stdint.h>

// The card's control codes (all buffered).
constexpr uint32_t SIM_509_DOCOMMAND = 0x222000;
constexpr uint32_t SIM_509_RXPURGE = 0x222004;
constexpr uint32_t SIM_509_SETLOOPBACK = 0x222008;
constexpr uint32_t SIM_509_SETADDRESS = 0x22200C;
constexpr uint32_t SIM_509_ADDMULTICAST = 0x222010;
constexpr uint32_t SIM_509_REMOVEMULTICAST = 0x222014;
constexpr uint32_t SIM_509_CLEARMULTICAST = 0x222018;
constexpr uint32_t SIM_509_SETRXMODE = 0x22201C;
constexpr uint32_t SIM_509_RXFRAME = 0x222020;
constexpr uint32_t SIM_509_TXFRAME = 0x222024;
constexpr uint32_t SIM_509_CARDINIT = 0x222028;
constexpr uint32_t SIM_509_CARDRELEASE = 0x22202C;

constexpr uint16_t SIM_509_RX_ENABLE = 0x2000;
constexpr uint16_t SIM_509_RX_DISABLE = 0x1800;
constexpr uint16_t SIM_509_STATUS_OVERSIZE = 0x4800;
constexpr uint32_t SIM_509_FRAME_MAX = 1514;
constexpr uint32_t SIM_509_FRAME_BUFFER = 1524;  // the host's ring slot
constexpr uint32_t SIM_509_CARD_INIT_SIZE = 122;
constexpr uint32_t SIM_509_RX_QUEUE = 16;
constexpr uint32_t SIM_509_MULTICAST_MAX = 32;
constexpr uint32_t SIM_509_MAX_CARDS = 4;

// Side-device codes (on "\\.\Cvn3C90XSim").
constexpr uint32_t SIM_509_IOCTL_RXFAULT = 0x222410;   // in: Sim509RxFault
constexpr uint32_t SIM_509_IOCTL_TXRESULT = 0x222414;  // in: Sim509TxResult
constexpr uint32_t SIM_509_IOCTL_FAILCODE = 0x222418;  // in: Sim509FailCode
constexpr uint32_t SIM_509_IOCTL_STATE = 0x22241C;     // in: u32 card; out: Sim509State
constexpr uint32_t SIM_509_IOCTL_HOLDTX = 0x222420;    // in: Sim509HoldTx

// One card, as "Simulated509Cards" lists them.
struct Sim509CardRecord {
  uint16_t ioAddress;
  uint16_t interrupt;
  uint16_t transceiver;     // 0 10-Base-T, 0xC000 coax, other values the auxiliary port
  uint8_t station[6];       // the card's own address
  uint16_t multicastSlots;  // the multicast list's size (at most SIM_509_MULTICAST_MAX)
};

// The next frame card `card` receives carries `status` (its error bits,
// e.g. 0x4800 oversize or 0x5800 runt) and lost flag `lost`.
struct Sim509RxFault {
  uint32_t card;
  uint16_t status;
  uint16_t reserved;
  uint32_t lost;
};

// The next TXFRAME of card `card` answers `result` (-1 to -4) without
// sending; 0 clears the switch.
struct Sim509TxResult {
  uint32_t card;
  int32_t result;
};

// The next request with control code `code` on card `card` fails with the
// NT status `status`; code 0 clears the switch.
struct Sim509FailCode {
  uint32_t card;
  uint32_t code;
  uint32_t status;
};

// hold 1: the next TXFRAME of card `card` waits (one at a time; a second
// one is sent as usual) until a hold of 0 sends it; its open's cleanup or
// the driver's stop end it with STATUS_CANCELLED.
struct Sim509HoldTx {
  uint32_t card;
  uint32_t hold;
};

struct Sim509State {
  uint16_t receiverOn;
  uint16_t loopback;
  uint16_t rxMode;
  uint16_t lastCommand;     // the last DOCOMMAND word accepted
  uint8_t station[6];
  uint16_t multicastCount;
  uint8_t multicast[SIM_509_MULTICAST_MAX][6];
  uint32_t initSlotCount;   // slotCount and multicastNeeded of the last CARDINIT
  uint32_t initMulticastNeeded;
  uint32_t cardInits;
  uint32_t cardReleases;
  uint32_t framesSent;      // on the wire or looped back
  uint32_t framesReceived;  // handed to RXFRAME
  uint32_t framesFiltered;  // refused by the receiver (off or filter)
  uint32_t framesLost;      // dropped on a full queue
  uint32_t framesHeld;      // waiting for RXFRAME now
  uint32_t readsPending;    // RXFRAMEs waiting now
  uint32_t sendsHeld;       // TXFRAMEs held now (0 or 1)
};

static_assert(sizeof(Sim509CardRecord) == 14, "the registry value's records");
static_assert(sizeof(Sim509RxFault) == 12 && sizeof(Sim509TxResult) == 8 && sizeof(Sim509FailCode) == 12 &&
                  sizeof(Sim509HoldTx) == 8,
              "records that cross into the driver");
