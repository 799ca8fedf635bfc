// MII management frames by bit-banging the physical management register
// (window 4), and media choice by auto-negotiation with a PHY.
#include "ethport/card/niccard.h"

namespace {
// 200 steps of 10 ms bound a wait at about two seconds plus the register reads.
constexpr uint32_t MII_WAIT_STEPS = 200;
constexpr uint32_t MII_WAIT_STEP_MS = 10;

constexpr uint16_t MII_CONTROL_RESET = 0x8000;
constexpr uint16_t MII_CONTROL_RESTART = 0x1200;  // enable and restart
constexpr uint16_t MII_STATUS_EXTENDED = 0x0001;
constexpr uint16_t MII_STATUS_CAN_NEGOTIATE = 0x0008;
constexpr uint16_t MII_STATUS_COMPLETE = 0x0020;
constexpr uint16_t MII_100_FULL = 0x0100;
constexpr uint16_t MII_100_HALF = 0x0080;
constexpr uint16_t MII_10_FULL = 0x0040;
constexpr uint16_t MII_ABILITIES = 0x01E0;

void Mgmt(NicCard* card, uint16_t value) {
  NicWrite16(card, NIC_W4_PHYSICAL_MGMT, value);
  UsecDelay(1);
}

bool DataLine(NicCard* card) { return (NicRead16(card, NIC_W4_PHYSICAL_MGMT) & NIC_MII_DATA) != 0; }

// The same lines are held through clock low, then high, as the PHY samples data on the rising
// edge.
void Clock(NicCard* card, uint16_t lines) {
  Mgmt(card, lines);
  Mgmt(card, lines | NIC_MII_CLOCK);
}

// Highest bit first: value 2 with count 2 sends 1, then 0. Each bit is set up with the clock low
// before Clock starts its own low phase.
void SendBits(NicCard* card, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    uint16_t lines = NIC_MII_DRIVE | (((value >> i) & 1u) != 0 ? NIC_MII_DATA : 0);
    NicWrite16(card, NIC_W4_PHYSICAL_MGMT, lines);
    UsecDelay(1);
    Clock(card, lines);
  }
}

// Thirty-two ones let the PHY find the start of the frame that follows.
void Preamble(NicCard* card) {
  for (int i = 0; i < 32; ++i) {
    Clock(card, NIC_MII_DRIVE | NIC_MII_DATA);
  }
}

// Runs in window 4 with the interrupt held off.
uint16_t MiiRead(NicCard* card, uint32_t phy, uint32_t reg) {
  Preamble(card);
  // Start 01, read 10, five bits of PHY, five of register: PHY 24, register 1 gives 0x1B01.
  SendBits(card, (0x1u << 12) | (0x2u << 10) | ((phy & 0x1F) << 5) | (reg & 0x1F), 14);
  Mgmt(card, 0);  // release the line for the turnaround
  Clock(card, 0);
  uint16_t value = 0;
  // A PHY that answers pulls the line low here. If it stays high, the 16 data clocks still run to
  // finish the frame, and the result is 0.
  if (DataLine(card)) {
    for (int i = 0; i < 16; ++i) {
      Clock(card, 0);
    }
  } else {
    for (int i = 0; i < 16; ++i) {
      Mgmt(card, 0);
      // Sampled while the clock is low, highest bit first.
      value = static_cast<uint16_t>((value << 1) | (DataLine(card) ? 1 : 0));
      UsecDelay(1);
      Mgmt(card, NIC_MII_CLOCK);
    }
  }
  Clock(card, 0);
  return value;
}

void MiiWrite(NicCard* card, uint32_t phy, uint32_t reg, uint16_t value) {
  Preamble(card);
  // The same layout with write 01, turnaround 10 and the data: PHY 24, register 0, value 0x1200
  // gives 0x5C021200.
  uint32_t frame = (0x1u << 30) | (0x1u << 28) | ((phy & 0x1F) << 23) | ((reg & 0x1F) << 18) |
                   (0x2u << 16) | value;
  SendBits(card, frame, 32);
  Clock(card, 0);
  Mgmt(card, 0);
}

struct MiiCall {
  uint32_t phy;
  uint32_t reg;
  uint16_t value;
  bool write;
};

// The frame runs with the service routine held off, so nothing that routine writes can fall
// between the clock edges or change the window.
void MiiCallSync(NicCard* card, void* argument) {
  MiiCall* call = static_cast<MiiCall*>(argument);
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 4);
  if (call->write) {
    MiiWrite(card, call->phy, call->reg, call->value);
  } else {
    call->value = MiiRead(card, call->phy, call->reg);
  }
  NicSelectWindow(card, window);
}

// Media and duplex from what the card and its partner advertise; false
// when they have nothing in common.
bool Resolve(uint16_t advertised, uint16_t partner, uint16_t* media, bool* fullDuplex) {
  *media = NIC_MEDIA_10BASE_T;
  *fullDuplex = false;
  if ((advertised & MII_100_FULL) != 0 && (partner & MII_100_FULL) != 0) {
    *media = NIC_MEDIA_AUTO;
    *fullDuplex = true;
    return true;
  }
  // Advertised 0x01E1 and partner 0x0061 share 0x0060: 10 Mbit full duplex. A partner of 0x0021
  // leaves 0x0020, which matches neither branch and keeps the 10 Mbit half-duplex default, yet
  // counts as common.
  uint16_t common = advertised & partner & MII_ABILITIES;
  if ((common & MII_100_HALF) != 0) {
    *media = NIC_MEDIA_AUTO;
  } else if ((common & MII_10_FULL) != 0) {
    *fullDuplex = true;
  }
  return common != 0;
}

bool WaitFor(NicCard* card, uint32_t phy, uint32_t reg, uint16_t bit, bool set) {
  for (uint32_t i = 0; i < MII_WAIT_STEPS; ++i) {
    if (((NicMIIReadReg(card, phy, reg) & bit) != 0) == set) {
      return true;
    }
    MsecDelay(MII_WAIT_STEP_MS);
  }
  // One more look after the last delay, which would otherwise be wasted.
  return ((NicMIIReadReg(card, phy, reg) & bit) != 0) == set;
}

struct UpdateCall {
  uint32_t phy;
  bool duplexChanged;
};

void UpdateMediaSync(NicCard* card, void* argument) {
  UpdateCall* call = static_cast<UpdateCall*>(argument);
  uint16_t window = NicGetWindow(card);
  NicSelectWindow(card, 4);
  // MiiRead is called directly, since this already runs inside SyncWithIsr and NicMIIReadReg would
  // enter it again.
  uint16_t advertised = MiiRead(card, call->phy, 4);
  uint16_t partner = MiiRead(card, call->phy, 5);
  bool fullDuplex;
  (void)Resolve(advertised, partner, &card->media, &fullDuplex);
  // Compared before the old setting is overwritten; NicUpdateMediaXcvr rewrites MAC control only
  // on a change.
  call->duplexChanged = fullDuplex != card->fullDuplex;
  card->fullDuplex = fullDuplex;
  NicSelectWindow(card, window);
}
}  // namespace

uint16_t NicMIIReadReg(NicCard* card, uint32_t phy, uint32_t reg) {
  MiiCall call = {phy, reg, 0, false};
  card->platform->SyncWithIsr(card->platform->context, MiiCallSync, card, &call);
  return call.value;
}

void NicMIIWriteReg(NicCard* card, uint32_t phy, uint32_t reg, uint16_t value) {
  MiiCall call = {phy, reg, value, true};
  card->platform->SyncWithIsr(card->platform->context, MiiCallSync, card, &call);
}

bool NicAutoNegotiation(NicCard* card, uint32_t phy) {
  // Defaults first, so a failure on the way leaves 10BASE-T half duplex.
  card->media = NIC_MEDIA_10BASE_T;
  card->fullDuplex = false;
  NicMIIWriteReg(card, phy, 0, MII_CONTROL_RESET);
  if (!WaitFor(card, phy, 0, MII_CONTROL_RESET, false)) {
    return false;
  }
  uint16_t status = NicMIIReadReg(card, phy, 1);
  // An absent PHY reads as 0, which passes the reset wait at once; this test is what turns it
  // away.
  if ((status & MII_STATUS_EXTENDED) == 0) {
    return false;
  }
  (void)NicMIIReadReg(card, phy, 2);
  (void)NicMIIReadReg(card, phy, 3);
  if ((status & MII_STATUS_CAN_NEGOTIATE) == 0) {
    return false;
  }
  if ((status & MII_STATUS_COMPLETE) == 0) {
    // The control register is read back so that its other bits are kept.
    NicMIIWriteReg(card, phy, 0, NicMIIReadReg(card, phy, 0) | MII_CONTROL_RESTART);
    if (!WaitFor(card, phy, 1, MII_STATUS_COMPLETE, true)) {
      return false;
    }
  }
  uint16_t advertised = NicMIIReadReg(card, phy, 4);
  uint16_t partner = NicMIIReadReg(card, phy, 5);
  if (!Resolve(advertised, partner, &card->media, &card->fullDuplex)) {
    return false;
  }
  card->phyAddress = phy;
  return true;
}

bool NicUpdateMediaXcvr(NicCard* card, uint32_t phy) {
  if (!card->card10100) {
    return false;
  }
  UpdateCall call = {phy, false};
  card->platform->SyncWithIsr(card->platform->context, UpdateMediaSync, card, &call);
  if (call.duplexChanged) {
    NicWriteMacControl(card);
  }
  return true;
}
