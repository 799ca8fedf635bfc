// The control codes: one table row per code with its handler, exact
// record sizes and whether it runs under the card lock.
#include "ethport/card/niccard.h"

namespace {
typedef uint32_t (*NicIoctlHandler)(NicCard* card, const NicCardLocation* location,
                                    const uint8_t* input, uint8_t* output);

// The lengths are exact, not minimums, and the handlers rely on NicIoctl having checked them.
struct IoctlRow {
  uint32_t code;
  NicIoctlHandler handler;
  uint32_t inputBytes;
  uint32_t outputBytes;
  bool cardLock;
  bool readLock;  // the handler resets the receive ring, the read path's
};

const NicPlatform& P(NicCard* card) { return *card->platform; }
void Lock(NicCard* card, NicLockId lock) { P(card).Lock(P(card).context, lock); }
void Unlock(NicCard* card, NicLockId lock) { P(card).Unlock(P(card).context, lock); }

// Read byte by byte, so the record needs no alignment: bytes 34 12 give 0x1234.
uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutDword(uint8_t* at, uint32_t value) {
  PutWord(at, static_cast<uint16_t>(value));
  PutWord(at + 2, static_cast<uint16_t>(value >> 16));
}

// receiverEnabled is left as it was, so that ResumeReceiver knows whether to undo the pause.
void PauseReceiver(NicCard* card) {
  if (card->receiverEnabled) {
    NicCommand(card, NIC_CMD_RX_DISABLE);
  }
}
void ResumeReceiver(NicCard* card) {
  if (card->receiverEnabled) {
    NicCommand(card, NIC_CMD_RX_ENABLE);
  }
}

// Mode bits without a filter here are ignored: 0x0005 gives individual and broadcast, and 0x0010
// gives an empty filter.
uint16_t FilterFor(uint16_t mode) {
  uint16_t filter = 0;
  if ((mode & 0x0001) != 0) filter |= NIC_FILTER_INDIVIDUAL;
  if ((mode & 0x0002) != 0) filter |= NIC_FILTER_HASH;
  if ((mode & 0x0004) != 0) filter |= NIC_FILTER_BROADCAST;
  if ((mode & 0x0008) != 0) filter |= NIC_FILTER_ALL_FRAMES;
  if ((mode & 0x8000) != 0) filter |= NIC_FILTER_ALL_MULTICAST;
  return filter;
}

uint32_t RxEnable(NicCard* card, const NicCardLocation*, const uint8_t*, uint8_t*) {
  NicCommand(card, NIC_CMD_RX_ENABLE);
  card->receiverEnabled = true;
  return NIC_NT_SUCCESS;
}

uint32_t RxDisable(NicCard* card, const NicCardLocation*, const uint8_t*, uint8_t*) {
  NicCommand(card, NIC_CMD_RX_DISABLE);
  card->receiverEnabled = false;
  return NIC_NT_SUCCESS;
}

uint32_t RxPurge(NicCard* card, const NicCardLocation*, const uint8_t*, uint8_t*) {
  PauseReceiver(card);
  NicResetRx(card);
  ResumeReceiver(card);
  return NIC_NT_SUCCESS;
}

uint32_t SetLoopback(NicCard* card, const NicCardLocation*, const uint8_t* input, uint8_t*) {
  uint16_t asked = Word(input);
  uint16_t loopback = 0;
  // One loopback at most is set: the first match in table order wins. With no match, 0 is written
  // and every loopback bit is clear.
  for (uint16_t bit : NIC_LOOPBACK_BITS) {
    if ((asked & bit) != 0) {
      loopback = bit;
      break;
    }
  }
  // The handler need not restore the window, as NicIoctl does so before it drops the card lock.
  NicSelectWindow(card, 4);
  NicWrite16(card, NIC_W4_NETWORK_DIAGNOSTIC, loopback);
  NicResetRx(card);
  NicResetTx(card);
  NicEnableTx(card);
  NicRestartTxTimeout(card);
  ResumeReceiver(card);
  return NIC_NT_SUCCESS;
}

uint32_t SetAddress(NicCard* card, const NicCardLocation*, const uint8_t* input, uint8_t*) {
  // The low bit of the first byte marks a group address, which a station cannot have.
  if ((input[0] & 1) != 0) {
    return NIC_NT_INVALID_PARAMETER;
  }
  uint16_t address[3] = {Word(input), Word(input + 2), Word(input + 4)};
  PauseReceiver(card);
  NicSetAddress(card, address);
  ResumeReceiver(card);
  return NIC_NT_SUCCESS;
}

uint32_t AddMulticast(NicCard* card, const NicCardLocation*, const uint8_t* input, uint8_t*) {
  if ((input[0] & 1) == 0) {
    return NIC_NT_INVALID_PARAMETER;
  }
  NicMulticastEntry* unused = nullptr;
  // The whole list is searched before a free entry is used, so a duplicate further on is found and
  // succeeds even when the list is full.
  for (uint32_t i = 0; i < card->multicastListSize; ++i) {
    NicMulticastEntry& entry = card->multicast[i];
    if (entry.used != 0 && __builtin_memcmp(entry.address, input, 6) == 0) {
      return NIC_NT_SUCCESS;
    }
    if (entry.used == 0 && unused == nullptr) {
      unused = &entry;
    }
  }
  if (unused == nullptr) {
    return NIC_NT_INVALID_PARAMETER;
  }
  unused->used = 1;
  __builtin_memcpy(unused->address, input, 6);
  NicSetHashBit(card, NicHashAddress(input), true);
  return NIC_NT_SUCCESS;
}

// Removing an address that is not listed succeeds and changes nothing.
uint32_t RemoveMulticast(NicCard* card, const NicCardLocation*, const uint8_t* input, uint8_t*) {
  bool found = false;
  for (uint32_t i = 0; i < card->multicastListSize; ++i) {
    NicMulticastEntry& entry = card->multicast[i];
    if (entry.used != 0 && __builtin_memcmp(entry.address, input, 6) == 0) {
      entry = {};
      found = true;
    }
  }
  if (!found) {
    return NIC_NT_SUCCESS;
  }
  // The hash bit stays while another listed address needs it.
  uint8_t bit = NicHashAddress(input);
  // Different addresses can share a hash value. If A and B both hash to 9, removing A keeps bit 9
  // set for B, and removing B then clears it.
  for (uint32_t i = 0; i < card->multicastListSize; ++i) {
    const NicMulticastEntry& entry = card->multicast[i];
    if (entry.used != 0 && NicHashAddress(entry.address) == bit) {
      return NIC_NT_SUCCESS;
    }
  }
  NicSetHashBit(card, bit, false);
  return NIC_NT_SUCCESS;
}

uint32_t ClearMulticast(NicCard* card, const NicCardLocation*, const uint8_t*, uint8_t*) {
  NicClearAllMulticast(card);
  return NIC_NT_SUCCESS;
}

uint32_t SetRxMode(NicCard* card, const NicCardLocation*, const uint8_t* input, uint8_t*) {
  uint16_t mode = Word(input);
  NicCommand(card, NIC_CMD_RX_FILTER | FilterFor(mode));
  // The hash filter lets through unlisted addresses whose hash collides, so a software check is
  // needed, unless all frames or all multicasts are wanted anyway: mode 0x0007 turns it on, 0x000F
  // off.
  card->softwareMulticastCheck = (mode & 0x0002) != 0 && (mode & 0x8008) == 0;
  // Kept for NicCardRelease, which sets the filter again from it after its receive reset.
  card->receiveMode = mode & 0x800F;
  card->receiveModeSet = true;
  return NIC_NT_SUCCESS;
}

uint32_t CardInit(NicCard* card, const NicCardLocation* location, const uint8_t*, uint8_t* output) {
  if (card->autoNegotiated) {
    (void)NicUpdateMediaXcvr(card, card->phyAddress);
  }
  PutWord(output + 0, location->bus);
  // Slot number 0x43 gives 3 from the low five bits, then 2 from the next three.
  PutWord(output + 2, location->slotNumber & 0x1F);
  PutWord(output + 4, (location->slotNumber >> 5) & 7);
  PutWord(output + 6, location->subsystemId);
  PutWord(output + 8, location->ioBase);
  PutWord(output + 10, location->vector);
  PutWord(output + 12, card->media);
  for (int i = 0; i < 3; ++i) {
    PutWord(output + 14 + 2 * i, card->stationAddress[i]);
  }
  PutDword(output + 20, card->multicastListSize);
  PutDword(output + 24, card->frameDeferMode);
  return NIC_NT_SUCCESS;
}

uint32_t CardRelease(NicCard* card, const NicCardLocation*, const uint8_t*, uint8_t*) {
  NicCardRelease(card);
  return NIC_NT_SUCCESS;
}

uint32_t DriverVersion(NicCard*, const NicCardLocation*, const uint8_t*, uint8_t* output) {
  // The six bytes count the terminator; NicIoctl has zeroed the other 74.
  __builtin_memcpy(output, "B5.30", 6);
  return NIC_NT_SUCCESS;
}

// Rows stand in code order without gaps, because NicIoctl computes the index from the code.
// CardRelease runs without the locks here because it takes them itself, and they are not
// recursive.
const IoctlRow IoctlLookup[] = {
    {0x222000, RxEnable, 0, 0, true, false},
    {0x222004, RxDisable, 0, 0, true, false},
    {0x222008, RxPurge, 0, 0, true, true},
    {0x22200C, SetLoopback, 2, 0, true, true},
    {0x222010, SetAddress, 6, 0, true, false},
    {0x222014, AddMulticast, 6, 0, true, false},
    {0x222018, RemoveMulticast, 6, 0, true, false},
    {0x22201C, ClearMulticast, 0, 0, true, false},
    {0x222020, SetRxMode, 2, 0, true, false},
    {0x222024, CardInit, 28, 28, true, false},
    {0x222028, CardRelease, 0, 0, false, false},
    {0x22202C, DriverVersion, 0, 80, false, false},
};
}  // namespace

uint32_t NicIoctl(NicCard* card, const NicCardLocation* location, uint32_t code,
                  const uint8_t* input, uint32_t inputLength, uint8_t* output,
                  uint32_t outputLength, uint32_t* outputCount) {
  *outputCount = 0;
  if (code < NIC_IOCTL_FIRST || code > NIC_IOCTL_LAST) {
    return NIC_NT_NOT_IMPLEMENTED;
  }
  // Steps of 4 in the code are steps of 1 in the table: 0x222014 gives 0x2014 / 4 - 0x800 = 5, the
  // AddMulticast row. The index is not checked again, so the range limits must match the table.
  const IoctlRow& row = IoctlLookup[(code & 0x3FFC) / 4 - 0x800];
  // Catches codes whose low two bits are set: 0x222015 also lands on row 5 but is refused.
  if (row.code != code) {
    return NIC_NT_UNSUCCESSFUL;
  }
  if (inputLength != row.inputBytes || outputLength != row.outputBytes) {
    return NIC_NT_INVALID_PARAMETER;
  }
  *outputCount = row.outputBytes;
  if (row.outputBytes != 0) {
    __builtin_memset(output, 0, row.outputBytes);
  }
  // Read lock before card lock, released in reverse; HandleHostError and NicCardRelease use the
  // same order.
  if (row.readLock) {
    Lock(card, NIC_LOCK_READ);
  }
  // The selected window belongs to whoever holds the card lock: a code that
  // runs without the lock leaves it alone (release keeps its own under it).
  uint16_t window = 0;
  if (row.cardLock) {
    Lock(card, NIC_LOCK_CARD);
    window = NicGetWindow(card);
  }
  uint32_t status = row.handler(card, location, input, output);
  if (row.cardLock) {
    NicSelectWindow(card, window);
    Unlock(card, NIC_LOCK_CARD);
  }
  if (row.readLock) {
    Unlock(card, NIC_LOCK_READ);
  }
  return status;
}

// Leaves receiverEnabled untouched, so a receiver that was on is enabled again at the end.
void NicCardRelease(NicCard* card) {
  Lock(card, NIC_LOCK_CARD);
  PauseReceiver(card);
  Unlock(card, NIC_LOCK_CARD);
  // Both lists are cancelled with no lock held here, between stopping the receiver and resetting
  // its ring.
  NicCancelReadIrpList(card);
  NicCancelWriteIrpList(card);
  Lock(card, NIC_LOCK_READ);
  Lock(card, NIC_LOCK_CARD);
  uint16_t window = NicGetWindow(card);
  NicResetRx(card);
  // The reset set the default filter; the stored receive mode still holds.
  if (card->receiveModeSet) {
    NicCommand(card, NIC_CMD_RX_FILTER | FilterFor(card->receiveMode));
  }
  ResumeReceiver(card);
  NicSelectWindow(card, window);
  Unlock(card, NIC_LOCK_CARD);
  Unlock(card, NIC_LOCK_READ);
}
