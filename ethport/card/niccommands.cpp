// Card programming: register access, resets, EEPROM and station address,
// the hash filter, and the initialisation sequence of a card.
#include "ethport/card/niccard.h"

namespace {
// A reset ends within microseconds; a card that never ends one is given
// 100 ms rather than a hung processor.
constexpr uint32_t RESET_WAIT_STEPS = 10000;
constexpr uint32_t RESET_WAIT_STEP_US = 10;
// A stuck EEPROM is given the same limit as a stuck reset: 1000 steps of 100 us make 100 ms for
// one wait.
constexpr uint32_t EEPROM_WAIT_STEPS = 1000;
constexpr uint32_t EEPROM_WAIT_STEP_US = 100;

const NicPlatform& P(NicCard* card) { return *card->platform; }

// Polls before the first delay, so a finished command costs no wait. When the steps run out it
// returns just as on success; callers get no sign of a time-out.
void WaitCommandDone(NicCard* card) {
  for (uint32_t i = 0; i < RESET_WAIT_STEPS; ++i) {
    if ((NicRead16(card, NIC_REG_COMMAND) & NIC_STATUS_CMD_IN_PROGRESS) == 0) {
      return;
    }
    UsecDelay(RESET_WAIT_STEP_US);
  }
}

// The EEPROM command register lies in window 0, so the caller must have selected that window
// first.
void WaitEEPromReady(NicCard* card) {
  for (uint32_t i = 0; i < EEPROM_WAIT_STEPS; ++i) {
    if ((NicRead16(card, NIC_W0_EEPROM_COMMAND) & NIC_EEPROM_BUSY) == 0) {
      return;
    }
    UsecDelay(EEPROM_WAIT_STEP_US);
  }
}

// Both resets call this once the reset has ended. Bits outside the two masks keep the value read
// from the card.
void SetDmaCtrlForReset(NicCard* card) {
  uint32_t dma = NicRead32(card, NIC_REG_DMA_CTRL);
  NicWrite32(card, NIC_REG_DMA_CTRL, (dma & ~NIC_DMA_CTRL_RESET_CLEAR) | NIC_DMA_CTRL_RESET_SET);
}

// 0x1234 becomes 0x3412; the cast drops the bits that the left shift moves above bit 15.
uint16_t SwapHalves(uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); }

// A command and its argument share one 16-bit write, so the mask is combined with the command
// code. It runs through SyncWithIsr because the interrupt routine works with the same card.
void WriteMasks(NicCard* card, void*) {
  NicCommand(card, NIC_CMD_INDICATION_ENABLE | card->indicationMask);
  NicCommand(card, NIC_CMD_INTERRUPT_ENABLE | card->interruptMask);
}

// A command without mask bits enables nothing. The masks stored in the card context are left as
// they are.
void ClearMasks(NicCard* card, void*) {
  NicCommand(card, NIC_CMD_INDICATION_ENABLE);
  NicCommand(card, NIC_CMD_INTERRUPT_ENABLE);
}

// Returns the four-bit transceiver selection for WriteTransceiver; 0xFFFF marks a medium without
// one and makes NicInitialisation fail.
uint16_t TransceiverFor(uint16_t media) {
  switch (media) {
    case NIC_MEDIA_10BASE_T: return 0x0;
    case NIC_MEDIA_AUI: return 0x1;
    case NIC_MEDIA_10BASE2: return 0x3;
    case NIC_MEDIA_AUTO: return 0x8;
    default: return 0xFFFF;
  }
}

// Replaces bits 20 to 23 of the stored register value: selection 0x8 gives 0x00800000 there.
// NicInitialisation must have read internalConfig from the card before, or the other bits would be
// lost. Window 3 stays selected.
void WriteTransceiver(NicCard* card, uint32_t selection) {
  card->internalConfig = (card->internalConfig & ~0x00F00000u) | (selection << 20);
  NicSelectWindow(card, 3);
  NicWrite32(card, NIC_W3_INTERNAL_CONFIG, card->internalConfig);
}

// Media the card offers, in the order of preference for a fallback.
struct MediaOffer {
  uint16_t option;
  uint16_t media;
};
constexpr MediaOffer MEDIA_OFFERS[] = {
    {NIC_MEDIA_OPT_100BASE_TX, NIC_MEDIA_AUTO},
    {NIC_MEDIA_OPT_10BASE_T, NIC_MEDIA_10BASE_T},
    {NIC_MEDIA_OPT_10BASE2, NIC_MEDIA_10BASE2},
    {NIC_MEDIA_OPT_AUI, NIC_MEDIA_AUI},
};

// Keeps the configured medium if the card offers it, otherwise overwrites card->media with the
// first offer in table order. With 10BASE2 configured on a card offering 10BASE-T and AUI, the
// second loop picks 10BASE-T. False means that no listed medium is offered.
bool ChooseMedia(NicCard* card) {
  for (const MediaOffer& offer : MEDIA_OFFERS) {
    if (offer.media == card->media && (card->mediaOptions & offer.option) != 0) {
      return true;
    }
  }
  for (const MediaOffer& offer : MEDIA_OFFERS) {
    if ((card->mediaOptions & offer.option) != 0) {
      card->media = offer.media;
      return true;
    }
  }
  return false;
}

// Looks for an external PHY when the internal one did not negotiate.
void NegotiateExternalPhy(NicCard* card) {
  if ((card->mediaOptions & NIC_MEDIA_OPT_MII) == 0) {
    return;
  }
  NicSelectWindow(card, 4);
  // The drive bits are cleared before the data bit is read back. If that bit reads as zero, the
  // search ends before the transceiver selection is changed.
  uint16_t mgmt = NicRead16(card, NIC_W4_PHYSICAL_MGMT) & ~NIC_MII_DRIVE;
  NicWrite16(card, NIC_W4_PHYSICAL_MGMT, mgmt);
  if ((NicRead16(card, NIC_W4_PHYSICAL_MGMT) & NIC_MII_DATA) == 0) {
    return;
  }
  WriteTransceiver(card, 0x9);
  for (uint32_t phy = 0; phy <= 30; ++phy) {
    // The internal address is skipped because NicInitialisation has already tried it. The first
    // PHY that negotiates ends the search.
    if (phy != NIC_PHY_INTERNAL && NicAutoNegotiation(card, phy)) {
      return;
    }
  }
}
}  // namespace

uint8_t NicRead8(NicCard* card, uint32_t offset) { return P(card).Read8(P(card).context, offset); }
uint16_t NicRead16(NicCard* card, uint32_t offset) { return P(card).Read16(P(card).context, offset); }
uint32_t NicRead32(NicCard* card, uint32_t offset) { return P(card).Read32(P(card).context, offset); }
void NicWrite8(NicCard* card, uint32_t offset, uint8_t value) { P(card).Write8(P(card).context, offset, value); }
void NicWrite16(NicCard* card, uint32_t offset, uint16_t value) {
  P(card).Write16(P(card).context, offset, value);
}
void NicWrite32(NicCard* card, uint32_t offset, uint32_t value) {
  P(card).Write32(P(card).context, offset, value);
}

// The same register offset takes commands when written and gives the status, with the window
// number, when read.
void NicCommand(NicCard* card, uint16_t command) { NicWrite16(card, NIC_REG_COMMAND, command); }

void NicCommandWait(NicCard* card, uint16_t command) {
  NicCommand(card, command);
  WaitCommandDone(card);
}

// Routines that change the window read it here first and select it again at the end, so they can
// be called in the middle of another routine's work: NicInitialisation calls NicWriteMacControl
// with window 4 selected.
uint16_t NicGetWindow(NicCard* card) {
  return static_cast<uint16_t>(NicRead16(card, NIC_REG_COMMAND) >> NIC_STATUS_WINDOW_SHIFT);
}

// The mask keeps the number within 0 to 7, so it cannot spill into the command code.
void NicSelectWindow(NicCard* card, uint16_t window) {
  NicCommand(card, static_cast<uint16_t>(NIC_CMD_SELECT_WINDOW + (window & 7)));
}

void NicResetCard(NicCard* card) {
  NicCommandWait(card, NIC_CMD_GLOBAL_RESET);
  card->indicationMask = 0;
  card->interruptMask = 0;
  NicDisableInterrupts(card);
}

void NicDeviceInit(NicCard* card) {
  for (uint16_t i = 0; i < 3; ++i) {
    // Words 10 to 12 hold the address. Swapping the halves puts the bytes in wire order in a
    // little-endian memory: the word 0x1234 is stored as the bytes 12 34.
    card->stationAddress[i] = SwapHalves(NicReadEEPromReg(card, static_cast<uint16_t>(10 + i)));
    card->currentAddress[i] = card->stationAddress[i];
  }
  card->eeprom13 = NicReadEEPromReg(card, 13);
  card->eeprom15 = NicReadEEPromReg(card, 15);
  card->eeprom14 = NicReadEEPromReg(card, 14);
  card->eeprom16 = NicReadEEPromReg(card, 16);
  // The queues are emptied without completing what they hold, so this must run before the card
  // takes its first request.
  card->readQueue = {};
  card->writeQueue = {};
  card->currentRead = nullptr;
  card->currentWrite = nullptr;
  card->indicationMask = NIC_INDICATION_MASK;
  card->interruptMask = NIC_INTERRUPT_MASK;
  card->receiverEnabled = false;
  card->firstDpd = true;
  card->statisticsOn = false;
  card->txErrorStatus = 0;
  card->txStatusAccumulated = 0;
  card->softwareMulticastCheck = false;
}

// Sets up media, address, MAC control, both transfer engines and interrupts, in that order, and
// restores the caller's window on both exits. A false return comes before the media or address
// registers are written.
bool NicInitialisation(NicCard* card) {
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 3);
  card->mediaOptions = NicRead16(card, NIC_W3_MEDIA_OPTIONS);
  card->internalConfig = NicRead32(card, NIC_W3_INTERNAL_CONFIG);
  card->card10100 = (card->mediaOptions & NIC_MEDIA_OPT_100BASE_TX) != 0;
  bool ok = ChooseMedia(card);
  uint16_t selection = ok ? TransceiverFor(card->media) : 0xFFFF;
  if (selection == 0xFFFF) {
    NicSelectWindow(card, window);
    return false;
  }
  card->autoNegotiated = card->media == NIC_MEDIA_AUTO;
  card->phyAddress = NIC_PHY_INTERNAL;
  WriteTransceiver(card, selection);
  // The external search runs if AUTO was chosen and the internal PHY failed. Its outcome does not
  // end the initialisation.
  if (card->media == NIC_MEDIA_AUTO && !NicAutoNegotiation(card, NIC_PHY_INTERNAL)) {
    NegotiateExternalPhy(card);
  }

  NicSelectWindow(card, 2);
  for (uint32_t i = 0; i < 3; ++i) {
    // Writes the current address, not the EEPROM's, so an address given to NicSetAddress survives
    // another initialisation.
    NicWrite16(card, NIC_W2_STATION_ADDRESS + 2 * i, card->currentAddress[i]);
  }
  // The DC converter supplies the 10BASE2 transceiver, so the other media have it switched off.
  NicCommand(card, card->media == NIC_MEDIA_10BASE2 ? NIC_CMD_ENABLE_DC_CONVERTER
                                                    : NIC_CMD_DISABLE_DC_CONVERTER);
  MsecDelay(1);

  NicSelectWindow(card, 3);
  NicWrite16(card, NIC_W3_MAC_CONTROL, NicRead16(card, NIC_W3_MAC_CONTROL) & ~NIC_MAC_LARGE_FRAMES);
  if (card->media == NIC_MEDIA_10BASE_T) {
    NicSelectWindow(card, 4);
    NicWrite16(card, NIC_W4_MEDIA_STATUS,
               NicRead16(card, NIC_W4_MEDIA_STATUS) | NIC_MEDIA_STATUS_LINK_BEAT);
  }
  NicSelectWindow(card, 4);
  NicWrite16(card, NIC_W4_NETWORK_DIAGNOSTIC, 0);
  NicWrite16(card, NIC_W4_PHYSICAL_MGMT,
             NicRead16(card, NIC_W4_PHYSICAL_MGMT) & ~NIC_NET_DIAG_UPPER_BYTES);
  // This must follow the negotiation, which may have changed card->fullDuplex.
  NicWriteMacControl(card);

  NicResetTx(card);
  // The ring must be attached by now: this reset rebuilds its descriptors and gives the card their
  // bus address.
  NicResetRx(card);
  NicCommand(card, NIC_CMD_STATISTICS_DISABLE);
  card->statisticsOn = false;
  // Interrupts come last, when the descriptors and the bookkeeping that their handlers use are in
  // place.
  NicEnableInterrupts(card);
  NicSelectWindow(card, window);
  return true;
}

void NicWriteMacControl(NicCard* card) {
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 3);
  uint16_t mac = NicRead16(card, NIC_W3_MAC_CONTROL) & ~(NIC_MAC_FULL_DUPLEX | NIC_MAC_LARGE_FRAMES);
  // Bits 0 to 4 are emptied first, or an old deferral value would mix with the new one. A
  // frameDeferMode of 5 then gives 0x0A in bits 1 to 4, beside the extend bit.
  mac &= ~0x1Fu;
  // Full duplex needs both the setting and bit 1 of EEPROM word 16.
  if (card->fullDuplex && (card->eeprom16 & 0x0002) != 0) {
    mac |= NIC_MAC_FULL_DUPLEX;
  }
  mac |= NIC_MAC_DEFER_EXTEND | static_cast<uint16_t>((card->frameDeferMode & 0xF) << 1);
  NicWrite16(card, NIC_W3_MAC_CONTROL, mac);
  NicSelectWindow(card, window);
}

void NicEnableTx(NicCard* card) { NicCommand(card, NIC_CMD_TX_ENABLE); }

void NicDisableTxRx(NicCard* card) {
  NicCommand(card, NIC_CMD_TX_DISABLE);
  NicCommand(card, NIC_CMD_RX_DISABLE);
}

void NicEnableInterrupts(NicCard* card) {
  // The masks are loaded again because NicResetCard zeroes them, and before the synchronised call
  // because WriteMasks reads them.
  card->indicationMask = NIC_INDICATION_MASK;
  card->interruptMask = NIC_INTERRUPT_MASK;
  P(card).SyncWithIsr(P(card).context, WriteMasks, card, nullptr);
}

void NicDisableInterrupts(NicCard* card) {
  P(card).SyncWithIsr(P(card).context, ClearMasks, card, nullptr);
}

// Brings the driver's descriptor bookkeeping back in step with the emptied card. The current write
// stays current, so the caller must complete it or restart its countdown, and must also enable the
// transmitter again.
void NicResetTx(NicCard* card) {
  NicCommandWait(card, NIC_CMD_TX_RESET);
  // With this flag set, StartDownload writes the list pointer register instead of linking to a
  // descriptor that the card has dropped.
  card->firstDpd = true;
  card->txResent = false;
  card->writeMapped = 0;
  card->dpdOffset = 0;
  card->havePreviousDpd = false;
  NicCommand(card, NIC_CMD_TX_RECLAIM_THRESHOLD);
  NicWrite16(card, NIC_REG_COUNTDOWN, 0);
  SetDmaCtrlForReset(card);
  NicCommand(card, NIC_CMD_RX_EARLY_THRESHOLD);
  // Polling lets the card notice a descriptor that StartDownload links in memory without a
  // register write.
  NicWrite8(card, NIC_REG_DN_POLL, 32);
}

void NicResetRx(NicCard* card) {
  NicCommandWait(card, NIC_CMD_RX_RESET);
  NicInitUpdBuffers(card);
  NicClearAllMulticast(card);
  NicCommand(card, NIC_CMD_RX_FILTER | NIC_FILTER_DEFAULT);
  SetDmaCtrlForReset(card);
  NicCommand(card, NIC_CMD_RX_EARLY_THRESHOLD);
  // The pointer is written after the ring is rebuilt, so card and driver both start at descriptor
  // 0.
  NicWrite32(card, NIC_REG_UP_LIST_PTR, NicUpdBus(card, 0));
  NicWrite8(card, NIC_REG_UP_POLL, 32);
}

// A transmit reset drops the descriptor the card was given; a write still
// current would wait for ever, so its countdown runs again and it ends with
// a time-out. Read without the write lock: a write that starts meanwhile
// sets the countdown under the card lock the caller holds, and one that
// ends stops it after.
void NicRestartTxTimeout(NicCard* card) {
  if (card->currentWrite != nullptr) {
    NicWrite16(card, NIC_REG_COUNTDOWN, NIC_COUNTDOWN_FIRST);
  }
}

void NicSetAddress(NicCard* card, const uint16_t address[3]) {
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 2);
  for (uint32_t i = 0; i < 3; ++i) {
    NicWrite16(card, NIC_W2_STATION_ADDRESS + 2 * i, address[i]);
    // Remembered for NicInitialisation, which writes it to the card again; stationAddress keeps
    // the EEPROM's value.
    card->currentAddress[i] = address[i];
  }
  NicSelectWindow(card, window);
}

uint16_t NicReadEEPromReg(NicCard* card, uint16_t word) {
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 0);
  // An earlier command may still be running; the second wait is for the data of this one. Word 10
  // is asked for with 0x80 + 10 = 0x8A.
  WaitEEPromReady(card);
  NicWrite16(card, NIC_W0_EEPROM_COMMAND, static_cast<uint16_t>(0x80 + word));
  WaitEEPromReady(card);
  uint16_t value = NicRead16(card, NIC_W0_EEPROM_DATA);
  NicSelectWindow(card, window);
  return value;
}

// Ethernet CRC-32, taking the bits of a byte lowest first and without a final inversion; the low
// byte picks one of 256 filter bits. For the broadcast address the first four bytes bring the CRC
// to 0, the last two to 0xFF48647D, so the result is 0x7D.
uint8_t NicHashAddress(const uint8_t address[6]) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < 6; ++i) {
    uint8_t byte = address[i];
    for (int bit = 0; bit < 8; ++bit) {
      uint32_t carry = (crc >> 31) ^ ((byte >> bit) & 1u);
      crc <<= 1;
      if (carry != 0) {
        crc ^= 0x04C11DB7u;
      }
    }
  }
  return static_cast<uint8_t>(crc & 0xFF);
}

void NicSetHashBit(NicCard* card, uint8_t bit, bool set) {
  NicCommand(card, static_cast<uint16_t>((set ? NIC_CMD_HASH_SET_BIT : NIC_CMD_HASH_CLEAR_BIT) + bit));
}

void NicClearHashFilter(NicCard* card) {
  // The counter is wider than the bit number on purpose: a uint8_t would wrap from 255 to 0 and
  // the loop would not end.
  for (uint32_t bit = 0; bit < 256; ++bit) {
    NicSetHashBit(card, static_cast<uint8_t>(bit), false);
  }
}

// Filter and table are cleared together, so that Accepted does not match addresses the card's
// filter no longer holds.
void NicClearAllMulticast(NicCard* card) {
  NicClearHashFilter(card);
  for (NicMulticastEntry& entry : card->multicast) {
    entry = {};
  }
}

void NicReadStatistics(NicCard* card) {
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 6);
  // The reads matter, not the values: these counters clear when they are read.
  for (uint32_t offset = 0; offset < 10; ++offset) {
    (void)NicRead8(card, offset);
  }
  (void)NicRead16(card, 0x0A);
  (void)NicRead16(card, 0x0C);
  NicSelectWindow(card, window);
}
