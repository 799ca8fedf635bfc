// The DEQNA network units: the record of one unit, the card family it
// belongs to, and the work done under the unit's lock (options and
// creation, the requests, the receive pass, the transmit steps, the log).
//
// Portable. The unit reaches its card through the family's table of card
// operations (the 3C90x or the 3C509 layer in the programs, a fake card in
// the tests) and its events through a small table of the host's; the
// Windows edge (deqnatype_win32.cpp) owns the threads, the lock and the
// device-type records.
#pragma once
#include <cstdint>

#include "core/framework/device.h"
#include "devices/ethernet/deqnalist.h"
#include "devices/ethernet/deqnalog.h"
#include "devices/ethernet/deqnastation.h"
#include "devices/ethernet/framebuffer.h"
#include "devices/ethernet/sanitytimer.h"

// What a card layer tells the unit about its card for the init report.
struct DeqnaCardInfo {
  uint32_t bus, slot, function;
  uint32_t ioAddress;
  int32_t interrupt;
  uint8_t address[6];
  uint16_t subsystemId;
  uint16_t media;  // the 3C90x media code, or the 3C509 transceiver word
  uint32_t deferMode;
  uint32_t multicastSize;
};

// The card operations of one family; adapter is the card layer's own.
struct DeqnaCardOps {
  // Null when the card is held elsewhere or cannot be opened.
  void* (*Open)(uint32_t slots, uint32_t multicastNeeded, const char* name);
  void (*Close)(void* adapter);
  void (*Describe)(void* adapter, DeqnaCardInfo* info);
  void (*SetOwnerWake)(void* adapter, void* event);
  void (*ReceiverOn)(void* adapter);
  void (*ReceiverOff)(void* adapter);
  void (*Purge)(void* adapter);
  // The next SetLoopback is sent to the card whatever its value.
  void (*ForgetLoopback)(void* adapter);
  void (*SetLoopback)(void* adapter, uint16_t value);
  void (*SetRxMode)(void* adapter, uint16_t mode, uint32_t allMulticast);
  void (*SetAddress)(void* adapter, const uint8_t address[6]);
  int32_t (*AddMulticast)(void* adapter, const uint8_t address[6]);  // 0 or the list-full result
  uint32_t (*Waiting)(void* adapter);                                 // frames in the ring
  int32_t (*RxFrame)(void* adapter, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot);
  void (*IncRxGet)(void* adapter);
  int32_t (*TxFrame)(void* adapter, uint32_t length, const uint8_t* data);  // 0, or -1 to -4
  uint32_t (*TakeLostFrames)(void* adapter);
  // Receive status word 1 bits of a slot's card status, or -1 for a frame
  // the card marked with a length error (dropped as a receive error).
  int32_t (*ReceiveStatus)(uint16_t status);
  uint16_t oversizeStatus;  // the slot status of a frame longer than the limit taken
};

// One card family: the NA90X keywords share one, NA509 has its own.
struct DeqnaFamily {
  const char* name;      // "NA90X" or "NA509" in messages
  const char* stem;      // default card device name, with the unit counter
  const char* cardName;  // "3C90X" or "3C509" in messages
  bool unitOption;       // UNIT, the Cvn3C900B rewrite, a second NAME refused
  const DeqnaCardOps* card;
  uint32_t unitCounter;
  uint32_t liveUnits;
  FrameBuffer* bootRom;  // shared by the family's units
};

constexpr uint32_t DEQNA_UNIT_LIMIT = 2;
constexpr uint32_t DEQNA_MAX_LOOPED = 1536;
// The completion result of a frame longer than the wire or the transmit
// buffer takes: beside the card's results (nicresult.h).
constexpr int32_t DEQNA_TX_TOO_LONG = -100;
constexpr uint32_t DEQNA_MULTICAST_NEEDED = 14;

// Request codes and the events posted.
constexpr uint16_t DEQNA_EVENT_STATE = 23;
constexpr uint16_t DEQNA_EVENT_TXDONE = 26;

// CSR bits in the NETSTATE values.
constexpr uint32_t DEQNA_CSR_RX_INTERRUPT = 0x8000;
constexpr uint32_t DEQNA_CSR_TX_INTERRUPT = 0x0080;
constexpr uint32_t DEQNA_CSR_RX_INVALID = 0x0020;
constexpr uint32_t DEQNA_CSR_TX_INVALID = 0x0010;
constexpr uint32_t DEQNA_CSR_NXM = 0x00B4;  // transmit interrupt, both lists invalid, NXM

// LOG option bits.
constexpr uint16_t DEQNA_LOG_CONFIG = 0x0001;
constexpr uint16_t DEQNA_LOG_REQUESTS = 0x0002;
constexpr uint16_t DEQNA_LOG_ROM = 0x0004;
constexpr uint16_t DEQNA_LOG_PREFIX = 0x0008;
constexpr uint16_t DEQNA_LOG_BROADCAST_DUMP = 0x0020;
constexpr uint16_t DEQNA_LOG_RX = 0x0040;
constexpr uint16_t DEQNA_LOG_TX = 0x0400;
constexpr uint16_t DEQNA_LOG_DECNET = 0x4000;
// List logFlags bits of the protocol markers.
constexpr uint16_t DEQNA_LIST_MARKERS = 0x0010;

// The events of a unit, which the host makes (auto-reset, unsignalled).
struct DeqnaHostOps {
  // Makes the unit's five events and what else the host keeps per unit
  // (its edge record); 0, or the system's error.
  int32_t (*CreateEvents)(struct DeqnaUnit* u);
  void (*Signal)(void* event);
  void (*Clear)(void* event);
};

struct DeqnaUnit {
  Unit* unit;
  void* adapter;
  uint8_t station[STATION_RECORD_SIZE];
  uint32_t casGiven;
  uint32_t receiverOn;
  uint32_t promiscuous;
  uint32_t allMulticast;
  uint32_t loopbackActive;
  uint32_t loopedDeliveryOn;
  FrameBuffer* pendingBootRom;
  FrameBuffer* pendingLooped;
  FrameBuffer* parkedLooped;
  FrameBuffer* txBuffer;  // null while lent
  uint8_t modeKind;
  uint8_t rxKind;
  uint8_t filterAddress[6];
  uint8_t setupAddresses[SETUP_ADDRESS_SLOTS][6];
  uint32_t setupCount;
  DescriptorList txList;
  DescriptorList rxList;
  SanityTimer sanity;
  uint32_t loopCounter;
  void* txWake;
  void* txDoneAck;
  void* rxWake;
  void* txEnded;
  void* rxEnded;
  volatile uint32_t stop;
  uint32_t rxPassBusy;
  uint16_t logFlags;
  int32_t highWater;
  uint32_t decnet;
  uint32_t forceChecksum;
  uint16_t setupAddrIndex;
  char* name;
  // Added after the unit record's fields above: the family, the card operations and the host's own state.
  DeqnaFamily* family;
  const DeqnaHostOps* host;
  uint32_t txLooped;      // the frame in the transmit buffer was looped back
  uint32_t txValue;       // the completion value of the frame being sent
  uint32_t lengthErrors;  // frames the card marked with a length error, dropped
  uint32_t casValue;
  uint32_t addressGiven;
  uint8_t address[6];     // ADDRESS
  uint32_t slots;         // RXPKTS + 1
  void* edge;             // the Windows edge's own record (lock, threads)
};

inline DeqnaUnit* DeqnaOf(Unit* unit) { return static_cast<DeqnaUnit*>(unit->privateRecord); }

// ---- deqnacreate.cpp ----
// Create for a keyword of the family: options, the card, the init report,
// the family's boot ROM. Errors end through ConfigError.
Unit* DeqnaCreate(DeviceType* type, DeqnaFamily* family, const DeqnaHostOps* host);
// The init report's device and transceiver texts.
const char* DeqnaDeviceTypeText(uint16_t subsystemId, char* buffer, uint32_t size);
const char* DeqnaMediaText(const DeqnaFamily* family, uint16_t media, char* buffer, uint32_t size);
// Delete's part after the threads were waited for: the unit and controller,
// and (when both threads ended) the transmit buffer and the family's boot
// ROM when its last unit goes. The record stays until the process ends,
// stopped, so that a request the exit path no longer waits for finds it.
void DeqnaRelease(DeqnaUnit* u, bool threadsEnded);

// ---- deqnacardstatus.cpp ----
// The ReceiveStatus operations of the 3C90x and the 3C509 layers' slots.
int32_t Deqna90xReceiveStatus(uint16_t status);
int32_t Deqna509ReceiveStatus(uint16_t status);

// ---- deqnarequest.cpp ----
// One request, under the unit's lock.
void DeqnaRequest(DeqnaUnit* u, uint16_t code, uint32_t argument);

// ---- deqnaframes.cpp ----
void DeqnaReceivePending(DeqnaUnit* u);
uint32_t DeqnaDeliverFrame(DeqnaUnit* u, FrameBuffer* frame, uint8_t kind);
void DeqnaTransmitDone(DeqnaUnit* u, int32_t result, uint32_t value);

// The transmit thread's work, in steps under the lock. Between them the
// thread waits (DEQNA_TX_IDLE: for txWake until DeqnaTransmitReady;
// DEQNA_TX_AWAIT_ACK: for txDoneAck) or sends the transmit buffer's frame
// through the card without the lock (DEQNA_TX_SEND).
enum DeqnaTxStep { DEQNA_TX_IDLE, DEQNA_TX_SEND, DEQNA_TX_AWAIT_ACK };
bool DeqnaTransmitReady(const DeqnaUnit* u);
DeqnaTxStep DeqnaTransmitWalk(DeqnaUnit* u);
DeqnaTxStep DeqnaTransmitSent(DeqnaUnit* u, int32_t result);
void DeqnaTransmitAcked(DeqnaUnit* u);

// ---- deqnaunitlog.cpp ----
void DeqnaLogText(DeqnaUnit* u, uint16_t mask, const char* text);
void DeqnaLogFrame(DeqnaUnit* u, uint16_t mask, const char* text, const FrameBuffer* frame);
void DeqnaLogAddress(DeqnaUnit* u, uint16_t mask, const char* text, const uint8_t address[6]);
void DeqnaLogHex16(DeqnaUnit* u, uint16_t mask, const char* text, uint16_t value);
// A protocol marker: the text when the list's logFlags has 0x0010.
void DeqnaMarker(const DescriptorList* list, const char* text);
