// The card context of one 3C90x card and the card logic's routines:
// programming, media and interrupts (niccommands, nicmii, nicinterrupt),
// frame transfer (nicframes) and the control codes (nicioctl).
#pragma once
#include "ethport/card/nicplatform.h"
#include "ethport/card/nicregs.h"

constexpr uint32_t NIC_MULTICAST_MAX = 20;

struct NicMulticastEntry {
  uint8_t used;
  uint8_t address[6];
};

struct NicCard {
  const NicPlatform* platform;

  // Per-board settings (already clamped, see NicClampBoardParams).
  uint32_t multicastListSize;
  uint32_t frameDeferMode;
  uint16_t media;           // 0, 1, 3 or 4
  bool fullDuplex;          // asked for, then as negotiated

  // Card identity and state.
  uint16_t stationAddress[3];  // from the EEPROM, wire order in memory
  uint16_t currentAddress[3];
  uint16_t eeprom13, eeprom14, eeprom15, eeprom16;
  uint16_t mediaOptions;
  uint32_t internalConfig;
  bool autoNegotiated;
  bool card10100;
  uint32_t phyAddress;      // the PHY that negotiated the media
  uint16_t indicationMask;
  uint16_t interruptMask;
  bool statisticsOn;

  uint16_t pendingInterrupts;  // shared with the ISR
  uint8_t txStatusAccumulated;
  uint32_t txErrorStatus;
  uint32_t timeoutFactor;
  bool txResent;            // an underrun put the current frame back to the card
  bool receiverEnabled;

  NicMulticastEntry multicast[NIC_MULTICAST_MAX];
  uint16_t receiveMode;
  bool receiveModeSet;      // a receive mode was asked for since load
  bool softwareMulticastCheck;

  // Receive ring: N UPDs, then N frame buffers, in one common buffer.
  uint8_t* rxVirtual;
  uint32_t rxBus;
  uint32_t ringSize;
  uint32_t readIndex;
  uint32_t scanIndex;
  NicRequest* currentRead;
  NicRequestQueue readQueue;

  // Transmit: DPDs built in a small common buffer.
  uint8_t* txVirtual;
  uint32_t txBus;
  uint32_t txMapRegisters;     // granted by the adapter
  NicRequest* currentWrite;
  NicRequestQueue writeQueue;
  uint32_t writeTotal;
  uint32_t writeMapped;
  uint32_t dpdOffset;
  uint32_t previousDpd;        // offset of the last DPD downloaded
  bool havePreviousDpd;
  bool firstDpd;
  uint32_t dpdSequence;
};

// Delays (nicdelay.cpp).
void NicSetTimeSource(const NicTimeSource* time);
void CalibrateDelay();
void UsecDelay(uint32_t microseconds);
void MsecDelay(uint32_t milliseconds);
bool NicDelayCalibrated();

// Register access helpers (niccommands.cpp).
uint8_t NicRead8(NicCard* card, uint32_t offset);
uint16_t NicRead16(NicCard* card, uint32_t offset);
uint32_t NicRead32(NicCard* card, uint32_t offset);
void NicWrite8(NicCard* card, uint32_t offset, uint8_t value);
void NicWrite16(NicCard* card, uint32_t offset, uint16_t value);
void NicWrite32(NicCard* card, uint32_t offset, uint32_t value);
void NicCommand(NicCard* card, uint16_t command);
void NicCommandWait(NicCard* card, uint16_t command);  // resets: wait for completion
uint16_t NicGetWindow(NicCard* card);
void NicSelectWindow(NicCard* card, uint16_t window);

// Card programming (niccommands.cpp).
void NicResetCard(NicCard* card);
void NicDeviceInit(NicCard* card);
bool NicInitialisation(NicCard* card);
void NicEnableTx(NicCard* card);
void NicDisableTxRx(NicCard* card);
void NicEnableInterrupts(NicCard* card);
void NicDisableInterrupts(NicCard* card);
void NicResetTx(NicCard* card);
void NicResetRx(NicCard* card);
void NicRestartTxTimeout(NicCard* card);  // after a reset behind the current write
void NicSetAddress(NicCard* card, const uint16_t address[3]);
uint16_t NicReadEEPromReg(NicCard* card, uint16_t word);
uint8_t NicHashAddress(const uint8_t address[6]);
void NicSetHashBit(NicCard* card, uint8_t bit, bool set);
void NicClearHashFilter(NicCard* card);
void NicClearAllMulticast(NicCard* card);
void NicWriteMacControl(NicCard* card);
void NicReadStatistics(NicCard* card);

// MII management and media (nicmii.cpp).
uint16_t NicMIIReadReg(NicCard* card, uint32_t phy, uint32_t reg);
void NicMIIWriteReg(NicCard* card, uint32_t phy, uint32_t reg, uint16_t value);
bool NicAutoNegotiation(NicCard* card, uint32_t phy);
bool NicUpdateMediaXcvr(NicCard* card, uint32_t phy);

// Interrupts (nicinterrupt.cpp).
bool NicInterruptService(NicCard* card);
void NicDpcForIsr(NicCard* card);
void NicAcknowledgeTxStatus(NicCard* card);
uint32_t NicHandleTxErrorFromDpc(NicCard* card);
uint32_t NicHandleTxTimeoutFromDpc(NicCard* card, int mode);

// Frame transfer (nicframes.cpp).
bool NicAttachRing(NicCard* card, uint8_t* rxVirtual, uint32_t rxBus, uint32_t ringSize,
                   uint8_t* txVirtual, uint32_t txBus, uint32_t txMapRegisters);
void NicInitUpdBuffers(NicCard* card);
uint32_t NicUpdBus(const NicCard* card, uint32_t index);
uint32_t NicRead(NicCard* card, NicRequest* request);
uint32_t NicWrite(NicCard* card, NicRequest* request);
void NicAdapterControlWrite(NicCard* card);
void NicReceivePacketFromDpc(NicCard* card);
void NicCompleteWriteFromDpc(NicCard* card);
void NicCancelRequest(NicCard* card, NicRequest* request, bool isRead);
void NicCancelReadIrpList(NicCard* card);
void NicCancelWriteIrpList(NicCard* card);

// Control codes (nicioctl.cpp).
constexpr uint32_t NIC_IOCTL_FIRST = 0x222000;
constexpr uint32_t NIC_IOCTL_LAST = 0x22202C;
constexpr uint32_t NIC_CARD_INIT_RECORD_SIZE = 28;
constexpr uint32_t NIC_DRIVER_VERSION_SIZE = 80;

// Where the card sits, for the CardInitRecord.
struct NicCardLocation {
  uint16_t bus;
  uint16_t slotNumber;   // function x 32 + device
  uint16_t subsystemId;
  uint16_t ioBase;
  uint16_t vector;
};

// Runs one control request: checks the code and lengths, runs its
// handler, fills `output`. Returns the status; *outputCount the bytes.
uint32_t NicIoctl(NicCard* card, const NicCardLocation* location, uint32_t code,
                  const uint8_t* input, uint32_t inputLength, uint8_t* output,
                  uint32_t outputLength, uint32_t* outputCount);
void NicCardRelease(NicCard* card);  // IoctlCardRelease and handle cleanup
