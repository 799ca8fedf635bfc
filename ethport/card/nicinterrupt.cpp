// The interrupt service routine, its deferred procedure call, and the
// transmit error and time-out handling.
#include "ethport/card/niccard.h"

namespace {
constexpr uint16_t DPC_KEEP = 0x17F6;
constexpr uint16_t NIC_CMD_ACK = 0x6800;
constexpr uint32_t TX_STATUS_DRAIN = 31;
constexpr uint32_t UNDERRUN_WAIT_STEPS = 10000;

const NicPlatform& P(NicCard* card) { return *card->platform; }
void Lock(NicCard* card, NicLockId lock) { P(card).Lock(P(card).context, lock); }
void Unlock(NicCard* card, NicLockId lock) { P(card).Unlock(P(card).context, lock); }

// Runs with the service routine held off, because that routine ORs new bits into the same word.
// Bits outside the mask, and the latch, are dropped here before the DPC's loop looks at the word.
void DpcStart(NicCard* card, void*) {
  card->pendingInterrupts &= static_cast<uint16_t>(DPC_KEEP & ~NIC_INT_LATCH);
}

struct TestAndClear {
  uint16_t bit;
  bool wasSet;
};

// Test and clear are one step against the service routine; done apart, a bit it set in between
// would be lost. The bit goes before its handler runs, so an event that arrives during the handler
// sets it again and gets another pass.
void TestAndClearSync(NicCard* card, void* argument) {
  TestAndClear* call = static_cast<TestAndClear*>(argument);
  call->wasSet = (card->pendingInterrupts & call->bit) != 0;
  card->pendingInterrupts &= static_cast<uint16_t>(~call->bit);
}

// The mask must hold only bits that the DPC's loop tests and clears; any other bit would keep that
// loop running for ever.
void AnyPendingSync(NicCard* card, void* argument) {
  *static_cast<bool*>(argument) = (card->pendingInterrupts & NIC_INTERRUPT_MASK) != 0;
}

void DrainTxStatusSync(NicCard* card, void*) { NicAcknowledgeTxStatus(card); }

void HandleHostError(NicCard* card) {
  NicCommandWait(card, NIC_CMD_GLOBAL_RESET_HOST_ERROR);
  if (NicRead32(card, NIC_REG_DMA_CTRL) < NIC_DMA_CTRL_BUS_MASTER_ERROR) {
    return;
  }
  // The receive ring is the read path's: its lock comes before the card's.
  Lock(card, NIC_LOCK_READ);
  Lock(card, NIC_LOCK_CARD);
  NicCommandWait(card, NIC_CMD_GLOBAL_RESET_HOST_ERROR);
  NicResetRx(card);
  NicResetTx(card);
  NicEnableTx(card);
  NicRestartTxTimeout(card);
  if (card->receiverEnabled) {
    NicCommand(card, NIC_CMD_RX_ENABLE);
  }
  Unlock(card, NIC_LOCK_CARD);
  Unlock(card, NIC_LOCK_READ);
}

void HandleTxComplete(NicCard* card) {
  Lock(card, NIC_LOCK_CARD);
  P(card).SyncWithIsr(P(card).context, DrainTxStatusSync, card, nullptr);
  Unlock(card, NIC_LOCK_CARD);
  // The write lock is taken before the card lock, so the card lock used for the drain had to be
  // given up first.
  Lock(card, NIC_LOCK_WRITE);
  Lock(card, NIC_LOCK_CARD);
  uint8_t status = card->txStatusAccumulated;
  if ((status & NIC_TXS_COMPLETE) != 0 && (status & 0x3E) != 0) {
    NicHandleTxErrorFromDpc(card);
  }
  card->txStatusAccumulated = 0;
  Unlock(card, NIC_LOCK_CARD);
  // A frame handed back to the card after an underrun completes with its
  // own transmit status, not this one.
  if (card->txResent) {
    card->txResent = false;
  } else {
    NicCompleteWriteFromDpc(card);
  }
  Unlock(card, NIC_LOCK_WRITE);
}

void HandleInterruptBit(NicCard* card, uint16_t bit) {
  switch (bit) {
    case NIC_INT_HOST_ERROR:
      HandleHostError(card);
      break;
    case NIC_INT_TX_COMPLETE:
      HandleTxComplete(card);
      break;
    case NIC_INT_REQUESTED:
      // Acknowledged before the handling, so that a request raised meanwhile is not wiped by a
      // late acknowledgement.
      NicCommand(card, NIC_CMD_ACK | bit);
      // Only the write lock is taken: the time-out handler takes the card lock itself, and these
      // locks are not recursive.
      Lock(card, NIC_LOCK_WRITE);
      if (NicHandleTxTimeoutFromDpc(card, 1) != 0) {
        NicCompleteWriteFromDpc(card);
      }
      Unlock(card, NIC_LOCK_WRITE);
      break;
    case NIC_INT_UPDATE_STATS:
      Lock(card, NIC_LOCK_CARD);
      NicReadStatistics(card);
      Unlock(card, NIC_LOCK_CARD);
      break;
    case NIC_INT_LINK_EVENT:
      Lock(card, NIC_LOCK_CARD);
      (void)NicMIIReadReg(card, NIC_PHY_INTERNAL, 6);
      Unlock(card, NIC_LOCK_CARD);
      break;
    case NIC_INT_DN_COMPLETE:
      NicCommand(card, NIC_CMD_ACK | bit);
      Lock(card, NIC_LOCK_WRITE);
      NicHandleTxTimeoutFromDpc(card, 0);
      Unlock(card, NIC_LOCK_WRITE);
      break;
    case NIC_INT_UP_COMPLETE:
      NicCommand(card, NIC_CMD_ACK | bit);
      Lock(card, NIC_LOCK_READ);
      NicReceivePacketFromDpc(card);
      Unlock(card, NIC_LOCK_READ);
      break;
    default:  // receive complete and receive early: acknowledged only
      NicCommand(card, NIC_CMD_ACK | bit);
      break;
  }
}

// Bounded: a card that never finishes a download gets 100 ms.
void WaitUntilClear(NicCard* card, bool mediaStatus) {
  for (uint32_t i = 0; i < UNDERRUN_WAIT_STEPS; ++i) {
    bool busy;
    if (mediaStatus) {
      // The window is borrowed for one read and put back on each poll, so the caller finds its own
      // selected.
      uint16_t window = NicGetWindow(card);
      NicSelectWindow(card, 4);
      busy = (NicRead16(card, NIC_W4_MEDIA_STATUS) & NIC_MEDIA_STATUS_TX_IN_PROG) != 0;
      NicSelectWindow(card, window);
    } else {
      busy = (NicRead32(card, NIC_REG_DMA_CTRL) & NIC_DMA_CTRL_DN_IN_PROG) != 0;
    }
    if (!busy) {
      return;
    }
    UsecDelay(10);
  }
}
}  // namespace

bool NicInterruptService(NicCard* card) {
  // ORed in, so that bits the DPC has not taken yet survive a second interrupt.
  card->pendingInterrupts |= NicRead16(card, NIC_REG_INT_STATUS_AUTO);
  bool ours = (card->pendingInterrupts & NIC_INT_LATCH) != 0;
  if (ours) {
    NicCommand(card, NIC_CMD_ACK_INTERRUPT_LATCH);
    // Cleared at once, or the next call would claim an interrupt that is not the card's.
    card->pendingInterrupts &= static_cast<uint16_t>(~NIC_INT_LATCH);
    P(card).QueueDpc(P(card).context);
    if ((card->pendingInterrupts & NIC_INT_TX_COMPLETE) != 0) {
      NicAcknowledgeTxStatus(card);
    }
  }
  // Reading the status disabled the card's interrupts; the masks come back
  // as the driver last set them (none once interrupts were disabled).
  NicCommand(card, NIC_CMD_INDICATION_ENABLE | card->indicationMask);
  NicCommand(card, NIC_CMD_INTERRUPT_ENABLE | card->interruptMask);
  return ours;
}

void NicAcknowledgeTxStatus(NicCard* card) {
  for (uint32_t i = 0; i < TX_STATUS_DRAIN; ++i) {
    uint8_t status = NicRead8(card, NIC_REG_TX_STATUS) & 0xFE;
    if ((status & NIC_TXS_COMPLETE) == 0) {
      break;
    }
    // The statuses of several frames merge into one byte, so an error bit stays until the DPC
    // clears the accumulator. The bits are saved before the register is written.
    card->txStatusAccumulated |= status;
    NicWrite8(card, NIC_REG_TX_STATUS, 0);
  }
}

void NicDpcForIsr(NicCard* card) {
  P(card).SyncWithIsr(P(card).context, DpcStart, card, nullptr);
  for (;;) {
    bool any = false;
    P(card).SyncWithIsr(P(card).context, AnyPendingSync, card, &any);
    if (!any) {
      return;
    }
    for (uint16_t bit = NIC_INT_HOST_ERROR; bit <= NIC_INT_UP_COMPLETE; bit = static_cast<uint16_t>(bit << 1)) {
      TestAndClear call = {bit, false};
      P(card).SyncWithIsr(P(card).context, TestAndClearSync, card, &call);
      if (call.wasSet) {
        HandleInterruptBit(card, bit);
      }
    }
  }
}

// Expects the write and card locks held and the merged status not yet cleared. Underrun or jabber
// needs a transmitter reset; other error bits need only the enable.
uint32_t NicHandleTxErrorFromDpc(NicCard* card) {
  uint8_t status = card->txStatusAccumulated;
  // Jabber cut the frame off: it was not sent.
  if ((status & (NIC_TXS_RECLAIM_ERROR | NIC_TXS_MAX_COLLISIONS | NIC_TXS_JABBER)) != 0) {
    card->txErrorStatus = NIC_STATUS_TX_ERROR;
  }
  bool haveSaved = false;
  uint32_t saved = 0;
  if ((status & NIC_TXS_UNDERRUN) != 0) {
    // Read before the reset, since it is written back afterwards to resume at the same descriptor.
    // Both the download and the transmission get their time to stop first.
    saved = NicRead32(card, NIC_REG_DN_LIST_PTR);
    haveSaved = true;
    WaitUntilClear(card, false);
    WaitUntilClear(card, true);
  }
  if ((status & (NIC_TXS_UNDERRUN | NIC_TXS_JABBER)) != 0) {
    uint32_t mapped = card->writeMapped;
    NicResetTx(card);
    card->writeMapped = mapped;  // the frame is still the current write's
  }
  if ((status & 0x3E) != 0) {
    NicEnableTx(card);
  }
  if (haveSaved) {
    NicWrite32(card, NIC_REG_DN_LIST_PTR, saved);
    card->firstDpd = saved == 0;
    // Resent only if the card still had a descriptor, a write is current and no error is recorded.
    // Underrun together with jabber therefore completes with the error instead.
    card->txResent = saved != 0 && card->currentWrite != nullptr && card->txErrorStatus == 0;
  }
  return card->txErrorStatus;
}

// Called with the write lock held and the card lock free. Mode 0 re-arms the countdown and the
// allowance; other modes count one expiry. Nonzero means the current write has failed and the
// caller must complete it.
uint32_t NicHandleTxTimeoutFromDpc(NicCard* card, int mode) {
  if (card->currentWrite == nullptr) {
    Lock(card, NIC_LOCK_CARD);
    NicWrite16(card, NIC_REG_COUNTDOWN, 0);
    Unlock(card, NIC_LOCK_CARD);
    card->timeoutFactor = NIC_TIMEOUT_FACTOR;
    return 0;
  }
  if (mode == 0) {
    Lock(card, NIC_LOCK_CARD);
    card->timeoutFactor = NIC_TIMEOUT_FACTOR;
    NicWrite16(card, NIC_REG_COUNTDOWN, NIC_COUNTDOWN_FIRST);
    Unlock(card, NIC_LOCK_CARD);
    return 0;
  }
  // With a factor of 2, the first expiry leaves 1, the second 0, and the third records the
  // time-out.
  if (card->timeoutFactor > 0) {
    --card->timeoutFactor;
  } else {
    card->txErrorStatus = NIC_STATUS_TX_TIMEOUT;
  }
  Lock(card, NIC_LOCK_CARD);
  if (card->txErrorStatus != 0) {
    NicWrite16(card, NIC_REG_COUNTDOWN, 0);
    NicResetTx(card);
    NicEnableTx(card);
  } else {
    NicWrite16(card, NIC_REG_COUNTDOWN, NIC_COUNTDOWN_AGAIN);
  }
  Unlock(card, NIC_LOCK_CARD);
  return card->txErrorStatus;
}
