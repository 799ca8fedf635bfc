// A simulated 3C90x card at register level: the command port and register
// windows, EEPROM, media options, a PHY on the management interface,
// receive filter and hash, upload and download engines over a simulated
// bus, the TxStatus stack, Countdown, loopback, and injected faults. Cards
// share a wire. Freestanding (no library), so that it also runs inside the
// simulated build of the driver. A test instrument: never in the product.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr uint32_t SIM_ETH_DMA_REGIONS = 1024;
constexpr uint32_t SIM_ETH_RX_FIFO = 16;
constexpr uint32_t SIM_ETH_TX_STATUS_DEPTH = 31;
constexpr uint32_t SIM_ETH_MAX_CARDS = 8;
constexpr uint32_t SIM_ETH_LOG = 8192;
constexpr uint32_t SIM_ETH_FRAME_MAX = 1514;
constexpr uint32_t SIM_ETH_WIRE_FRAME_MAX = 1536;  // injected frames may be too long

// A 32-bit bus address space over host memory (the card's DMA view).
struct SimEthDmaRegion {
  uint32_t bus;
  uint8_t* host;
  uint32_t length;
  bool used;
};

struct SimEthDma {
  SimEthDmaRegion regions[SIM_ETH_DMA_REGIONS];
  uint32_t nextBus;
  uint32_t mapped;  // regions in use
};

void SimEthDmaInit(SimEthDma* dma);
// Maps host memory; the bus address keeps the host's offset in its page.
// Returns 0 when the table is full.
uint32_t SimEthDmaMap(SimEthDma* dma, uint8_t* host, uint32_t length);
void SimEthDmaUnmap(SimEthDma* dma, uint32_t bus);
bool SimEthDmaRead(SimEthDma* dma, uint32_t bus, void* to, uint32_t length);
bool SimEthDmaWrite(SimEthDma* dma, uint32_t bus, const void* from, uint32_t length);

struct SimEthPhy {
  bool present;
  uint16_t regs[32];
  uint16_t advertised;     // register 4 after a reset
  uint16_t partner;        // the link partner's abilities; 0: no partner
  uint32_t resetReads;     // reads of register 0 that still show the reset bit
  uint32_t resetLeft;
};

struct SimEthMii {
  uint16_t lines;          // last value written to physical management
  int state;
  uint32_t ones;
  uint32_t bits;
  uint32_t count;
  uint32_t phy;
  uint16_t value;
  uint32_t readBit;
  bool out;
};

struct SimEthLogEntry {
  uint8_t window;
  uint8_t width;   // 1, 2 or 4; 0 for a command
  uint16_t offset;
  uint32_t value;
};

struct SimEthRxFrame {
  uint16_t length;
  uint8_t data[SIM_ETH_WIRE_FRAME_MAX];
};

struct SimEthWire;

struct SimEthCard {
  SimEthDma* dma;
  SimEthWire* wire;

  // Identity and media (as built).
  uint16_t eeprom[64];
  uint16_t mediaOptions;
  bool mdioPullUp;         // the management line idles high: an external PHY is wired
  SimEthPhy phys[32];      // by MII address; 24 is the internal one

  // Registers and state.
  uint16_t window;
  uint16_t intStatus;
  bool latch;
  uint16_t indicationMask;
  uint16_t interruptMask;
  uint8_t txStatus[SIM_ETH_TX_STATUS_DEPTH];
  uint32_t txStatusCount;
  uint32_t dmaCtrl;
  uint32_t dnListPtr;
  uint32_t dnLast;         // the DPD downloaded last (polled for its successor)
  uint8_t dnPoll;
  uint16_t countdown;
  uint32_t countdownFraction;
  uint32_t upListPtr;
  uint8_t upPoll;
  bool upStalled;
  uint16_t stationAddress[3];
  uint32_t internalConfig;
  uint16_t macControl;
  uint16_t netDiag;
  uint16_t mediaStatus;
  uint16_t eepromData;
  uint32_t eepromBusyLeft;
  uint32_t eepromBusyReads;
  bool rxEnabled;
  bool txEnabled;
  bool dcConverter;
  bool statisticsEnabled;
  uint16_t rxFilter;
  uint8_t hash[32];
  SimEthMii mii;

  SimEthRxFrame rxFifo[SIM_ETH_RX_FIFO];
  uint32_t rxHead;
  uint32_t rxCount;
  bool rxOverflow;         // a frame was lost: the next upload says so

  // Faults to inject.
  uint8_t injectTxError;   // TxStatus bits of the next frame sent
  uint32_t injectRxError;  // UpPktStatus error detail of the next frame
  bool injectHostError;    // the next download or upload meets a bus error
  bool holdDownloads;      // the card never takes a DPD

  // Counters and the register log.
  uint32_t framesSent;
  uint32_t framesReceived;
  uint32_t framesFiltered;
  bool logging;
  SimEthLogEntry log[SIM_ETH_LOG];
  uint32_t logCount;
};

// Frames seen on the wire go to `tap` (captures); the lock, when set,
// serialises every entry point of every card on the wire.
struct SimEthWire {
  SimEthCard* cards[SIM_ETH_MAX_CARDS];
  uint32_t cardCount;
  void* context;
  void (*Tap)(void* context, const uint8_t* frame, uint32_t length);
  void (*Lock)(void* context);
  void (*Unlock)(void* context);
};

struct SimEthModel {
  uint16_t deviceId;
  uint16_t mediaOptions;
  bool internalPhy;
};
extern const SimEthModel SIM_ETH_3C905B_TX;
extern const SimEthModel SIM_ETH_3C900B_COMBO;

void SimEthWireInit(SimEthWire* wire);
// Builds a card on `wire` with station address `address` (wire order).
void SimEthCardInit(SimEthCard* card, const SimEthModel* model, const uint8_t address[6],
                    SimEthDma* dma, SimEthWire* wire);

uint32_t SimEthRead(SimEthCard* card, uint32_t offset, uint32_t width);
void SimEthWrite(SimEthCard* card, uint32_t offset, uint32_t width, uint32_t value);

// Moves frames: downloads waiting DPDs, sends them, uploads received
// frames. Returns true when anything moved.
bool SimEthRun(SimEthCard* card);
// Lets time pass for the Countdown timer (one count per microsecond).
void SimEthAdvance(SimEthCard* card, uint32_t microseconds);
bool SimEthInterruptLine(SimEthCard* card);

// A frame arriving from outside (the wire's other stations).
void SimEthInject(SimEthWire* wire, const uint8_t* frame, uint32_t length);
void SimEthReceive(SimEthCard* card, const uint8_t* frame, uint32_t length);
// The link partner's abilities (0: none); raises a link event.
void SimEthSetPartner(SimEthCard* card, uint16_t abilities);
void SimEthRaiseHostError(SimEthCard* card);

uint8_t SimEthHash(const uint8_t address[6]);
bool SimEthHashBit(const SimEthCard* card, uint8_t bit);
