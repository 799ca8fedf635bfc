// The simulated card's registers and command set.
#include "sim/ethcard/simethmii.h"

// Models the register side of a network card: its command port, windowed and fixed registers,
// interrupt state and countdown timer. SimEthWrite takes the wire's lock, logs the access and
// passes it to Command, to a fixed register or to the window that card->window selects; SimEthRead
// takes the same route without logging. Interrupt causes gather in intStatus while the latch is
// kept apart in its own field; SimEthRaise sets both, and acknowledgements, resets and certain
// register accesses clear them. SimEthWireInit has to run before SimEthCardInit, and that before
// any register access.
const SimEthModel SIM_ETH_3C905B_TX = {0x9055, 0x004A, true};      // 100BASE-TX, 10BASE-T, MII
const SimEthModel SIM_ETH_3C900B_COMBO = {0x9005, 0x0038, false};  // 10BASE-T, 10BASE2, AUI

namespace {
constexpr uint16_t INT_LATCH = 0x0001;
constexpr uint16_t INT_HOST_ERROR = 0x0002;
constexpr uint16_t INT_TX_COMPLETE = 0x0004;
constexpr uint16_t INT_UPDATE_STATS = 0x0080;
// Host error, transmit complete and update statistics are left out: an acknowledge command cannot
// clear them. They go away through a reset, by popping the last TxStatus entry, or by a read in
// window 6.
constexpr uint16_t ACKABLE = 0x0671;  // latch, receive complete and early, requested, dn/up complete
constexpr uint16_t WINDOWED_END = 0x10;

// Holds the wire's lock for one scope. The hook is tested again on release, so it must not be set
// or removed while a Lock is alive, and Unlock must be set whenever Lock is.
struct Lock {
  SimEthWire* wire;
  explicit Lock(SimEthCard* card) : wire(card->wire) {
    if (wire->Lock != nullptr) wire->Lock(wire->context);
  }
  ~Lock() {
    if (wire->Lock != nullptr) wire->Unlock(wire->context);
  }
};

// Once the log is full, later entries are dropped and the earliest are kept. The window is taken
// at the time of the call, so a window-select command is logged under the window it leaves.
void Log(SimEthCard* card, uint32_t offset, uint32_t width, uint32_t value) {
  if (card->logging && card->logCount < SIM_ETH_LOG) {
    card->log[card->logCount++] = {static_cast<uint8_t>(card->window), static_cast<uint8_t>(width),
                                   static_cast<uint16_t>(offset), value};
  }
}

// Transmit complete stands for a non-empty status stack, so emptying the stack must clear the bit
// too. The transmitter stays off until command 9.
void ResetTx(SimEthCard* card) {
  card->dnListPtr = 0;
  card->dnLast = 0;
  card->txStatusCount = 0;
  card->intStatus &= static_cast<uint16_t>(~INT_TX_COMPLETE);
  card->txEnabled = false;
}

void ResetRx(SimEthCard* card) {
  card->upListPtr = 0;
  card->upStalled = false;
  card->rxCount = 0;
  card->rxHead = 0;
  card->rxOverflow = false;
  card->rxEnabled = false;
}

// Power-on state for the registers listed here. The EEPROM, internalConfig, PHYs, injected faults,
// counters and log survive.
void GlobalReset(SimEthCard* card) {
  ResetTx(card);
  ResetRx(card);
  card->window = 0;
  card->intStatus = 0;
  card->latch = false;
  card->indicationMask = 0;
  card->interruptMask = 0;
  card->dmaCtrl = 0;
  card->countdown = 0;
  card->dnPoll = 0;
  card->upPoll = 0;
  card->macControl = 0;
  card->netDiag = 0;
  card->mediaStatus = 0;
  card->rxFilter = 0;
  card->dcConverter = false;
  card->statisticsEnabled = false;
  for (uint8_t& byte : card->hash) byte = 0;
  for (int i = 0; i < 3; ++i) {
    uint16_t w = card->eeprom[10 + i];
    // EEPROM words hold the first address byte high, the registers hold it low: address bytes 12
    // 34 are stored as 0x1234 and read back here as 0x3412.
    card->stationAddress[i] = static_cast<uint16_t>((w >> 8) | (w << 8));
  }
}

// The host-error reset: the up and down engines stop and the host error
// clears; DmaCtrl keeps its bus-master error bit for the driver to see.
void HostReset(SimEthCard* card) {
  card->intStatus &= static_cast<uint16_t>(~INT_HOST_ERROR);
  card->dnListPtr = 0;
  card->dnLast = 0;
  card->upListPtr = 0;
  card->upStalled = false;
}

// The top five bits are the command and the low eleven its argument: 0x0802 is command 1 with
// argument 2, selecting window 2. Unknown commands are ignored.
void Command(SimEthCard* card, uint16_t value) {
  uint16_t argument = value & 0x7FF;
  switch (value >> 11) {
    case 0: argument == 0 ? GlobalReset(card) : HostReset(card); break;
    case 1: card->window = argument & 7; break;
    case 2: card->dcConverter = true; break;
    case 3: card->rxEnabled = false; break;
    case 4: card->rxEnabled = true; break;
    case 5: ResetRx(card); break;
    case 9: card->txEnabled = true; break;
    case 10: card->txEnabled = false; break;
    case 11: ResetTx(card); break;
    case 13:
      if ((argument & INT_LATCH) != 0) card->latch = false;
      // Worked example: 0x6841 is command 13 with argument 0x41, which drops the latch above and
      // clears cause 0x0040 here.
      card->intStatus &= static_cast<uint16_t>(~(argument & ACKABLE & ~INT_LATCH));
      break;
    case 14: card->interruptMask = argument; break;
    case 15:
      card->indicationMask = argument;
      // Causes the new mask hides are dropped at once, not just held back, so widening the mask
      // later does not bring them back.
      card->intStatus &= static_cast<uint16_t>(argument | INT_LATCH);
      break;
    case 16: card->rxFilter = argument & 0x1F; break;
    case 17: break;  // receive early threshold
    case 21: card->statisticsEnabled = true; break;
    case 22: card->statisticsEnabled = false; break;
    case 23: card->dcConverter = false; break;
    case 24: break;  // transmit reclaim threshold
    case 25: {
      uint8_t bit = static_cast<uint8_t>(argument);
      // Bit 0x400 chooses set or clear, and the low eight bits pick one of 256 table bits:
      // argument 0x40B sets bit 11, which is mask 0x08 in byte 1.
      if ((argument & 0x400) != 0) {
        card->hash[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      } else {
        card->hash[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
      }
      break;
    }
    default: break;
  }
}

uint32_t ReadWindowed(SimEthCard* card, uint32_t offset, uint32_t width) {
  // Window and offset form one key, so 0x408 means window 4, offset 8.
  switch (card->window * 0x100 + offset) {
    case 0x00A:
      // Each poll uses up one busy read. With eepromBusyReads at 1, the first read after an EEPROM
      // command shows busy and the second shows ready.
      if (card->eepromBusyLeft > 0) {
        --card->eepromBusyLeft;
        return 0x8000;
      }
      return 0;
    case 0x00C: return card->eepromData;
    case 0x200: case 0x202: case 0x204: return card->stationAddress[offset / 2];
    case 0x300: return width == 4 ? card->internalConfig : card->internalConfig & 0xFFFF;
    case 0x302: return card->internalConfig >> 16;
    case 0x306: return card->macControl;
    case 0x308: return card->mediaOptions;
    case 0x406: return card->netDiag;
    case 0x408: return SimEthMiiRead(card);
    case 0x40A: return card->mediaStatus;
    default:
      // Any read in window 6 returns zero and clears the update-statistics cause.
      if (card->window == 6) {
        card->intStatus &= static_cast<uint16_t>(~INT_UPDATE_STATS);
      }
      return 0;
  }
}

void WriteWindowed(SimEthCard* card, uint32_t offset, uint32_t width, uint32_t value) {
  switch (card->window * 0x100 + offset) {
    case 0x00A:
      // Only the read opcode is acted on; the low six bits are the word number, so 0x8A fetches
      // word 10, the first station address word.
      if ((value & 0xC0) == 0x80) {
        card->eepromData = card->eeprom[value & 0x3F];
        card->eepromBusyLeft = card->eepromBusyReads;
      }
      break;
    case 0x200: case 0x202: case 0x204: card->stationAddress[offset / 2] = static_cast<uint16_t>(value); break;
    case 0x300:
      card->internalConfig = width == 4 ? value : (card->internalConfig & 0xFFFF0000u) | (value & 0xFFFF);
      break;
    case 0x302: card->internalConfig = (card->internalConfig & 0xFFFF) | (value << 16); break;
    case 0x306: card->macControl = static_cast<uint16_t>(value); break;
    case 0x406: card->netDiag = static_cast<uint16_t>(value); break;
    case 0x408: SimEthMiiWrite(card, static_cast<uint16_t>(value)); break;
    case 0x40A: card->mediaStatus = static_cast<uint16_t>(value); break;
    default: break;
  }
}
}  // namespace

// The two masks work independently: indicationMask decides which causes become visible in
// intStatus, interruptMask whether the latch is set. It takes no lock itself, because callers such
// as SimEthAdvance already hold it.
void SimEthRaise(SimEthCard* card, uint16_t bits) {
  card->intStatus |= static_cast<uint16_t>(bits & card->indicationMask);
  if ((bits & card->interruptMask) != 0) {
    card->latch = true;
  }
}

void SimEthWireInit(SimEthWire* wire) { *wire = {}; }

void SimEthCardInit(SimEthCard* card, const SimEthModel* model, const uint8_t address[6],
                    SimEthDma* dma, SimEthWire* wire) {
  // Clears everything, so faults, logging and mdioPullUp must be set after this call, not before.
  __builtin_memset(static_cast<void*>(card), 0, sizeof *card);
  card->dma = dma;
  card->wire = wire;
  for (int i = 0; i < 3; ++i) {
    card->eeprom[10 + i] = static_cast<uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
  }
  card->eeprom[3] = model->deviceId;
  card->eeprom[13] = 0x0000;
  card->eeprom[14] = 0x0000;
  card->eeprom[15] = 0x0000;
  card->eeprom[16] = 0x0002;  // full duplex permitted
  card->mediaOptions = model->mediaOptions;
  card->internalConfig = 0x01800000;
  card->eepromBusyReads = 1;
  if (model->internalPhy) {
    SimEthPhy& phy = card->phys[24];
    phy.present = true;
    phy.advertised = 0x01E1;
    phy.partner = 0x01E0;
    SimEthPhyReset(&phy);
  }
  // Must follow the EEPROM setup, since the reset loads the station address from words 10 to 12.
  GlobalReset(card);
  // The wire keeps a plain pointer, so the card must stay valid as long as the wire uses it. When
  // the list is full the card is still built but not added.
  if (wire->cardCount < SIM_ETH_MAX_CARDS) {
    wire->cards[wire->cardCount++] = card;
  }
}

uint32_t SimEthRead(SimEthCard* card, uint32_t offset, uint32_t width) {
  Lock lock(card);
  switch (offset) {
    case 0x0E:
      // Window in the top three bits, causes below, latch in bit 0: window 3 with a latched host
      // error reads 0x6003.
      return static_cast<uint32_t>(card->window << 13) | (card->intStatus & 0x07FE) | (card->latch ? 1 : 0);
    case 0x1B: return card->txStatusCount > 0 ? card->txStatus[0] : 0;
    case 0x1E: {
      // Captured before the mask is cleared. The latch itself stays set, but the zero mask holds
      // the interrupt line low until command 14 writes a new one.
      uint16_t status = static_cast<uint16_t>((card->intStatus & 0x07FE) | (card->latch ? INT_LATCH : 0));
      card->interruptMask = 0;  // reading the auto status disables interrupts
      return status;
    }
    case 0x20: return card->dmaCtrl;
    case 0x24: return card->dnListPtr;
    case 0x2D: return card->dnPoll;
    case 0x36: return card->countdown;
    case 0x38: return card->upListPtr;
    case 0x3D: return card->upPoll;
    default: return offset < WINDOWED_END ? ReadWindowed(card, offset, width) : 0;
  }
}

void SimEthWrite(SimEthCard* card, uint32_t offset, uint32_t width, uint32_t value) {
  Lock lock(card);
  Log(card, offset, offset == 0x0E ? 0 : width, value);
  switch (offset) {
    case 0x0E: Command(card, static_cast<uint16_t>(value)); break;
    case 0x1B:
      // The value written does not matter: any write pops entry 0, the one reads return. The
      // transmit-complete cause stays up until the last entry is gone.
      if (card->txStatusCount > 0) {
        for (uint32_t i = 1; i < card->txStatusCount; ++i) card->txStatus[i - 1] = card->txStatus[i];
        if (--card->txStatusCount == 0) card->intStatus &= static_cast<uint16_t>(~INT_TX_COMPLETE);
      }
      break;
    case 0x20: card->dmaCtrl = value; break;
    case 0x24:
      card->dnListPtr = value;
      // A new list head must also forget the last DPD, or polling would go on from the old list.
      card->dnLast = 0;
      break;
    case 0x2D: card->dnPoll = static_cast<uint8_t>(value); break;
    case 0x36: card->countdown = static_cast<uint16_t>(value); card->countdownFraction = 0; break;
    case 0x38: card->upListPtr = value; card->upStalled = false; break;
    case 0x3D: card->upPoll = static_cast<uint8_t>(value); break;
    default:
      if (offset < WINDOWED_END) WriteWindowed(card, offset, width, value);
      break;
  }
}

bool SimEthInterruptLine(SimEthCard* card) {
  Lock lock(card);
  // A level, not an event: it stays high until the latch is acknowledged or the mask becomes zero.
  return card->latch && card->interruptMask != 0;
}

void SimEthSetPartner(SimEthCard* card, uint16_t abilities) {
  Lock lock(card);
  SimEthSetPartnerLocked(card, abilities);
}

void SimEthRaiseHostError(SimEthCard* card) {
  Lock lock(card);
  // HostReset leaves this bit set; a global reset or a write to DmaCtrl replaces it.
  card->dmaCtrl |= 0x40000000u;
  SimEthRaise(card, INT_HOST_ERROR);
}

void SimEthAdvance(SimEthCard* card, uint32_t microseconds) {
  Lock lock(card);
  // Zero means stopped, so the timer fires once and needs a new write to start again. From 100,
  // advancing 60 leaves 40; another 60 stops it at zero, raises 0x0040 and discards the surplus
  // 20.
  if (card->countdown == 0) {
    return;
  }
  if (microseconds >= card->countdown) {
    card->countdown = 0;
    SimEthRaise(card, 0x0040);
  } else {
    card->countdown = static_cast<uint16_t>(card->countdown - microseconds);
  }
}

bool SimEthHashBit(const SimEthCard* card, uint8_t bit) { return (card->hash[bit / 8] >> (bit % 8)) & 1; }

// CRC-32 shifted from the top, taking each address byte lowest bit first and without a final
// inversion. The low eight bits index the table that command 25 edits and SimEthHashBit reads.
uint8_t SimEthHash(const uint8_t address[6]) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < 6; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bool carry = ((crc >> 31) ^ ((address[i] >> bit) & 1u)) != 0;
      crc <<= 1;
      if (carry) crc ^= 0x04C11DB7u;
    }
  }
  return static_cast<uint8_t>(crc);
}
