// The card's management interface and its PHYs: clause 22 frames clocked
// bit by bit through the physical management register, and a PHY with
// reset, auto-negotiation against a link partner and a link event.
//
// Timing: the PHY samples the data line on each rising clock edge while
// the host drives it; after a read's address it drives the turnaround 0 on
// the next rising edge and each data bit (most significant first) on the
// following falling edges. An address without a PHY leaves the line high.
#include "sim/ethcard/simethmii.h"

namespace {
enum { MII_IDLE, MII_START, MII_HEADER, MII_WRITE, MII_TURNAROUND, MII_READ };
constexpr uint16_t CLOCK = 0x1;
constexpr uint16_t DATA = 0x2;
constexpr uint16_t DRIVE = 0x4;
constexpr uint16_t STATUS_BASE = 0x7809;  // 100 and 10 full/half, can negotiate, extended
constexpr uint16_t STATUS_LINK = 0x0004;
constexpr uint16_t STATUS_COMPLETE = 0x0020;

void Negotiate(SimEthPhy* phy) {
  bool partner = phy->partner != 0;
  phy->regs[1] = STATUS_BASE | (partner ? STATUS_COMPLETE | STATUS_LINK : 0);
  phy->regs[5] = partner ? static_cast<uint16_t>(phy->partner | 0x0001) : 0;
}

uint16_t PhyRead(SimEthCard* card, uint32_t address, uint32_t reg) {
  SimEthPhy* phy = &card->phys[address & 31];
  if (reg == 0 && phy->resetLeft > 0) {
    --phy->resetLeft;
    return phy->regs[0] | 0x8000;
  }
  uint16_t value = phy->regs[reg & 31];
  if (reg == 6 && address == 24) {
    card->intStatus &= static_cast<uint16_t>(~0x0100);  // reading it ends the link event
  }
  return value;
}

void PhyWrite(SimEthCard* card, uint32_t address, uint32_t reg, uint16_t value) {
  SimEthPhy* phy = &card->phys[address & 31];
  if (reg == 0 && (value & 0x8000) != 0) {
    SimEthPhyReset(phy);
    return;
  }
  phy->regs[reg & 31] = value;
  if (reg == 0 && (value & 0x0200) != 0) {
    phy->regs[0] = static_cast<uint16_t>(value & ~0x0200);
    Negotiate(phy);
  }
}

void Feed(SimEthCard* card, bool bit) {
  SimEthMii& mii = card->mii;
  switch (mii.state) {
    case MII_IDLE:
      if (bit) {
        ++mii.ones;
      } else {
        mii.state = mii.ones >= 32 ? MII_START : MII_IDLE;
        mii.ones = 0;
      }
      break;
    case MII_START:
      mii.state = bit ? MII_HEADER : MII_IDLE;
      mii.bits = 0;
      mii.count = 0;
      break;
    case MII_HEADER:
      mii.bits = (mii.bits << 1) | (bit ? 1 : 0);
      if (++mii.count == 12) {
        uint32_t op = mii.bits >> 10;
        mii.phy = (mii.bits >> 5) & 31;
        uint32_t reg = mii.bits & 31;
        if (op == 2) {
          mii.value = card->phys[mii.phy].present ? PhyRead(card, mii.phy, reg) : 0xFFFF;
          mii.state = MII_TURNAROUND;
        } else if (op == 1) {
          mii.bits = reg;
          mii.count = 0;
          mii.state = MII_WRITE;
        } else {
          mii.state = MII_IDLE;
        }
      }
      break;
    case MII_WRITE:
      mii.value = static_cast<uint16_t>((mii.value << 1) | (bit ? 1 : 0));
      if (++mii.count == 18) {
        if (card->phys[mii.phy].present) {
          PhyWrite(card, mii.phy, mii.bits, mii.value);
        }
        mii.state = MII_IDLE;
      }
      break;
    default:  // the host drives during a read: the frame is abandoned
      mii.state = MII_IDLE;
      mii.ones = bit ? 1 : 0;
      break;
  }
}
}  // namespace

void SimEthPhyReset(SimEthPhy* phy) {
  for (uint16_t& reg : phy->regs) {
    reg = 0;
  }
  phy->regs[0] = 0x1000;  // auto-negotiation enabled
  phy->regs[2] = 0x0000;
  phy->regs[3] = 0x6B90;
  phy->regs[4] = phy->advertised;
  phy->resetLeft = phy->resetReads;
  Negotiate(phy);  // a reset restarts negotiation
}

void SimEthMiiWrite(SimEthCard* card, uint16_t lines) {
  SimEthMii& mii = card->mii;
  bool rising = (mii.lines & CLOCK) == 0 && (lines & CLOCK) != 0;
  bool falling = (mii.lines & CLOCK) != 0 && (lines & CLOCK) == 0;
  mii.lines = lines;
  if (rising) {
    if ((lines & DRIVE) != 0) {
      Feed(card, (lines & DATA) != 0);
    } else if (mii.state == MII_TURNAROUND) {
      mii.out = !card->phys[mii.phy].present;
      mii.readBit = 0;
      mii.state = MII_READ;
    }
  } else if (falling && mii.state == MII_READ) {
    if (!card->phys[mii.phy].present) {
      mii.out = true;
    } else if (mii.readBit < 16) {
      mii.out = ((mii.value >> (15 - mii.readBit)) & 1) != 0;
      ++mii.readBit;
    } else {
      mii.out = card->mdioPullUp;
      mii.state = MII_IDLE;
      mii.ones = 0;
    }
  }
  if ((lines & DRIVE) != 0 && mii.state != MII_READ) {
    mii.out = card->mdioPullUp;
  }
}

uint16_t SimEthMiiRead(SimEthCard* card) {
  SimEthMii& mii = card->mii;
  bool data = (mii.lines & DRIVE) != 0 ? (mii.lines & DATA) != 0
                                        : (mii.state == MII_READ || mii.state == MII_TURNAROUND ? mii.out
                                                                                               : card->mdioPullUp);
  return static_cast<uint16_t>((mii.lines & ~DATA) | (data ? DATA : 0));
}

void SimEthSetPartnerLocked(SimEthCard* card, uint16_t abilities) {
  for (SimEthPhy& phy : card->phys) {
    if (phy.present) {
      phy.partner = abilities;
      Negotiate(&phy);
    }
  }
  SimEthRaise(card, 0x0100);
}
