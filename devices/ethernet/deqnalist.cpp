// Descriptor walks. Descriptors are six little-endian words; a word-1/word-2
// pair names a 22-bit even address: the next descriptor when V and C are
// both set, else (V alone) a data buffer of -2 x word3 bytes.
#include "devices/ethernet/deqnalist.h"

#include <algorithm>

#include "core/log/buslog.h"
#include "devices/ethernet/deqnalog.h"

namespace {

constexpr uint8_t FLAG_TAKEN[2] = {0xFF, 0xFF};

uint32_t NamedAddress(uint16_t word1, uint16_t word2) {
  return ((static_cast<uint32_t>(word1) << 16) & 0x3FFFFE) | (word2 & 0xFFFE);
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

void PutWord(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

// Anything a walk touches that reaches into the I/O page, a buffer, a
// descriptor or a single flag word, is non-existent memory like what starts
// there: the board's J11 space runs on through the page's addresses, and a
// walk would otherwise read and write board memory the PDP-11 never sees.
bool InMemory(uint32_t address, uint32_t count) {
  return address < DEQNA_NXM_LIMIT && count <= DEQNA_NXM_LIMIT - address;
}

bool ReadList(const DescriptorList* list, uint32_t address, void* buffer, uint32_t count) {
  return InMemory(address, count) && list->memory->ReadMemory(address, buffer, count);
}

bool WriteList(const DescriptorList* list, uint32_t address, const void* data, uint32_t count) {
  return InMemory(address, count) && list->memory->WriteMemory(address, data, count);
}

bool ReadDescriptor(DescriptorList* list, uint32_t address) {
  uint8_t bytes[DEQNA_DESCRIPTOR_SIZE];
  if (!ReadList(list, address, bytes, sizeof bytes)) return false;
  for (int i = 0; i < 6; i++) list->copy[i] = Word(bytes + 2 * i);
  return true;
}

// Counts a descriptor about to be read against the frame's walk; false
// once the walk has read more than any real frame needs. The count, not a
// search for a state seen before, is what ends every loop: a flag word a
// walk marks can be another descriptor's status word, so the memory a
// looping walk sees need never repeat.
bool NextStep(DescriptorList* list, uint32_t* stepsLeft) {
  if (*stepsLeft == 0) return false;
  (*stepsLeft)--;
  list->visit++;
  return true;
}

void LogListEnd(const DescriptorList* list, char what) {
  if (list->logFlags == 0) return;
  char text[2] = {list->isTransmit ? 't' : 'r', what};
  BusLogWrite(text, sizeof text);
}

int32_t EndList(DescriptorList* list) {
  list->next = 0;
  LogListEnd(list, '!');
  return WALK_LIST_ENDED;
}

// A failed board access counts as NXM too; next keeps pointing at or above
// the limit so that the list stays marked as ended by NXM.
int32_t EndNxm(DescriptorList* list, uint32_t address) {
  list->next = std::max(address, DEQNA_NXM_LIMIT);
  LogListEnd(list, 'M');
  return WALK_NXM;
}

// Takes the buffer the descriptor in copy names, read at address d.
void TakeBuffer(DescriptorList* list, uint32_t d, uint32_t buffer) {
  list->current = d;
  list->next = d + DEQNA_DESCRIPTOR_SIZE;
  list->buffer = buffer;
  list->count = -2 * static_cast<int16_t>(list->copy[3]);
}

// Finds the next transmit buffer, following chains (whose targets are
// marked taken; the chain descriptor itself is not).
int32_t NextTransmitBuffer(DescriptorList* list, uint32_t* stepsLeft) {
  uint32_t d = list->next;
  if (d >= DEQNA_NXM_LIMIT) return EndNxm(list, d);
  while (d != 0) {
    if (!NextStep(list, stepsLeft)) return EndList(list);
    if (!ReadDescriptor(list, d)) return EndNxm(list, d);
    if (list->logFlags != 0) LogDescriptor(list, d);
    uint16_t bits = list->copy[1];
    uint32_t a = NamedAddress(bits, list->copy[2]);
    if (a >= DEQNA_NXM_LIMIT) return EndNxm(list, a);
    if (a == 0 || !(bits & DEQNA_VALID)) break;
    if (bits & DEQNA_CHAIN) {
      if (!MarkDescriptorTaken(list, a)) return EndNxm(list, a);
      d = a;
      continue;
    }
    TakeBuffer(list, d, a);
    if (bits & DEQNA_STARTS_HIGH_BYTE) {
      list->buffer++;
      list->count--;
    }
    if (bits & DEQNA_ENDS_LOW_BYTE) list->count--;
    if (!(bits & DEQNA_END_OF_MESSAGE)) return WALK_BUFFER;
    return (bits & DEQNA_SETUP) ? WALK_END_OF_SETUP : WALK_END_OF_MESSAGE;
  }
  return EndList(list);
}

// After a frame: follows chains and passes over invalid descriptors so
// that next names the buffer the following frame will use.
void LookAhead(DescriptorList* list, uint32_t* stepsLeft) {
  uint32_t d = list->next;
  while (d != 0 && d < DEQNA_NXM_LIMIT) {
    if (!NextStep(list, stepsLeft)) {
      LogListEnd(list, '!');
      d = 0;
      break;
    }
    uint8_t bytes[4];
    // An unreadable descriptor is left for the next walk to report.
    if (!ReadList(list, d + 2, bytes, sizeof bytes)) break;
    uint16_t bits = Word(bytes);
    if ((bits & DEQNA_VALID) && !(bits & DEQNA_CHAIN)) break;
    MarkDescriptorTaken(list, d);
    if (bits & DEQNA_VALID) {
      uint32_t target = NamedAddress(bits, Word(bytes + 2));
      if (list->logFlags & DEQNA_LOG_CHAINS) LogChainStep(list, d, target);
      d = target;
    } else {
      LogListEnd(list, '!');
      d = 0;
    }
  }
  list->next = d;
}

// NextReceiveBuffer within the steps the frame's walk has left; without
// take, a buffer found is left for the next walk to take.
int32_t TakeReceiveBuffer(DescriptorList* list, uint32_t* stepsLeft, bool take = true) {
  uint32_t d = list->next;
  while (d != 0 && d < DEQNA_NXM_LIMIT) {
    if (!NextStep(list, stepsLeft)) return EndList(list);
    if (!MarkDescriptorTaken(list, d) || !ReadDescriptor(list, d)) return EndNxm(list, d);
    if (list->logFlags != 0) LogDescriptor(list, d);
    uint16_t bits = list->copy[1];
    uint32_t a = NamedAddress(bits, list->copy[2]);
    if (a >= DEQNA_NXM_LIMIT) return EndNxm(list, a);
    if (a == 0 || !(bits & DEQNA_VALID)) return EndList(list);
    if (!(bits & DEQNA_CHAIN)) {
      if (take) TakeBuffer(list, d, a);
      return WALK_BUFFER;
    }
    d = a;
  }
  return d == 0 ? EndList(list) : EndNxm(list, d);
}

}  // namespace

bool MarkDescriptorTaken(DescriptorList* list, uint32_t address) {
  return WriteList(list, address, FLAG_TAKEN, sizeof FLAG_TAKEN);
}

void ResetDescriptorList(DescriptorList* list) {
  list->current = 0;
  list->next = 0;
  list->buffer = 0;
  list->count = 0;
  list->dropping = 0;
}

int32_t TransmitFromList(DescriptorList* list, uint8_t* destination, uint32_t* total,
                         int32_t space, uint32_t loopbackActive) {
  *total = 0;
  uint16_t nonFinal = loopbackActive ? 0x0000 : 0xFFFF;
  uint32_t stepsLeft = DEQNA_FRAME_DESCRIPTOR_LIMIT;
  for (;;) {
    int32_t result = NextTransmitBuffer(list, &stepsLeft);
    if (result < 0) return result;
    if (!list->dropping && (list->buffer & 1) && space < 1) {
      list->dropping = 1;
      list->count = 0;
    }
    if (!list->dropping && list->count > 0) {
      if (space < list->count) {
        list->dropping = 1;
        list->count = space;
      }
      if (space > 0) {
        uint32_t n = static_cast<uint32_t>(list->count);
        if (!ReadList(list, list->buffer, destination, n)) return EndNxm(list, list->buffer);
        destination += n;
        space -= list->count;
        *total += n;
      }
    }
    if (list->logFlags != 0) LogDescriptorChange(list);
    if (result != WALK_BUFFER) {
      // The whole of a frame too long is passed over, so that none of its
      // buffers is taken for a frame of its own, and it ends here once.
      if (!list->dropping) return result;
      list->dropping = 0;
      return WALK_NO_SPACE;
    }
    // The buffer's status words, then the taken mark of the descriptor
    // after it, which may be the first that lies in the I/O page.
    uint8_t words[4];
    PutWord(words, nonFinal);
    PutWord(words + 2, nonFinal);
    if (!WriteList(list, list->current + 8, words, sizeof words)) return EndNxm(list, list->current);
    if (!MarkDescriptorTaken(list, list->next)) return EndNxm(list, list->next);
  }
}

int32_t NextReceiveBuffer(DescriptorList* list) {
  uint32_t stepsLeft = DEQNA_FRAME_DESCRIPTOR_LIMIT;
  return TakeReceiveBuffer(list, &stepsLeft);
}

int32_t FindReceiveBuffer(DescriptorList* list) {
  uint32_t stepsLeft = DEQNA_FRAME_DESCRIPTOR_LIMIT;
  return TakeReceiveBuffer(list, &stepsLeft, false);
}

int32_t ReceiveIntoList(DescriptorList* list, const uint8_t* data, uint32_t length,
                        ReceiveKind kind, uint32_t status) {
  uint16_t s1 = static_cast<uint16_t>(status);
  uint32_t shown = length & 0xFFFF;  // the length the status words report
  uint16_t nonFinal = 0x0000;
  if (shown >= 1536) s1 |= 0x4000;
  switch (kind) {
    case RX_KIND_INTERNAL_LOOPBACK:
    case RX_KIND_EXTERNAL_LOOPBACK:
      if (shown >= 60) s1 |= 0x2000;
      break;
    case RX_KIND_NORMAL:
      shown = std::min<uint32_t>(shown, 1596);
      if (shown < 60) {
        shown = 0;
        s1 |= 0x0800;
      } else {
        shown -= 60;
      }
      s1 |= 0x0080;
      nonFinal = 0xFFFF;
      break;
    case RX_KIND_EXTENDED_LOOPBACK:
    case RX_KIND_SETUP:
      s1 |= 0x2000;
      break;
    case RX_KIND_BOOT_ROM:
      s1 &= ~0x4000;
      break;
  }
  s1 = static_cast<uint16_t>((s1 & ~0x0700) | (shown & 0x0700));
  uint16_t s2 = static_cast<uint16_t>((shown & 0xFF) * 0x0101);
  if (s1 & 0x000B) s1 |= 0x5000;
  if (s1 & 0x0800) s1 |= 0x4000;

  list->visit = '/';
  if (list->next >= DEQNA_NXM_LIMIT) return WALK_NXM;
  if (list->next == 0) return WALK_LIST_ENDED;
  int32_t result = WALK_BUFFER;
  uint32_t remaining = length;
  uint32_t stepsLeft = DEQNA_FRAME_DESCRIPTOR_LIMIT;
  while (remaining > 0) {
    result = TakeReceiveBuffer(list, &stepsLeft);
    if (result < 0) break;
    uint32_t n = list->count > 0 ? std::min(static_cast<uint32_t>(list->count), remaining) : 0;
    if (n > 0 && !WriteList(list, list->buffer, data, n)) {
      result = EndNxm(list, list->buffer);
      break;
    }
    data += n;
    remaining -= n;
    uint8_t words[4];
    if (remaining == 0) {
      PutWord(words, s1);
      PutWord(words + 2, s2);
      LogStatusWords(list, 0xD80F, static_cast<uint32_t>(s2) << 16 | s1);
    } else {
      PutWord(words, nonFinal);
      PutWord(words + 2, nonFinal);
    }
    if (list->logFlags != 0) LogDescriptorChange(list);
    if (!WriteList(list, list->current + 8, words, sizeof words)) {
      result = EndNxm(list, list->current);
      break;
    }
  }
  LookAhead(list, &stepsLeft);
  return result;
}
