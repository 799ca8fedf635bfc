// Descriptor log records. Descriptors are numbered from the first address
// logged, at the list's spacing, as one character each.
#include "devices/ethernet/deqnalog.h"

#include "core/log/buslog.h"

namespace {

constexpr char DIGITS[] = "0123456789ABCDEF";

char ListLetter(const DescriptorList* list) { return list->isTransmit ? 't' : 'r'; }

void Text(const char* text, size_t count) { BusLogWrite(text, count); }
void Char(char c) { BusLogWrite(&c, 1); }

// A descriptor outside the 16 that one character can number, or one that
// does not lie on the list's spacing from its base, shows as '?'.
char NumberOf(DescriptorList* list, uint32_t address) {
  // The first address seen becomes number 0 and the base for later ones. A base of 0 means none is
  // set yet, so logging address 0 leaves the choice to the next address.
  if (list->base == 0) list->base = address;
  // Zero spacing would divide by zero, and an address below the base would wrap the unsigned
  // subtraction to a huge number.
  if (list->spacing == 0 || address < list->base) return '?';
  uint32_t number = (address - list->base) / list->spacing;
  return number < 16 ? DIGITS[number] : '?';
}

}  // namespace

void LogDescriptorNumber(DescriptorList* list, uint32_t address) {
  Text("\r\n*", 3);
  Char(ListLetter(list));
  if (list->logFlags & DEQNA_LOG_ADDRESSES) {
    Char(static_cast<char>(list->visit));
    // Bits 16-21 go out first, then the low 16 bits: 0x123456 is written as 12 and 3456.
    BusLogHex8(" ", static_cast<uint8_t>(address >> 16 & 0x3F));
    BusLogHex16("", static_cast<uint16_t>(address));
  } else {
    Char(NumberOf(list, address));
    Char(static_cast<char>(list->visit));
  }
}

// A descriptor whose w[0] is 0xFFFF is still logged when logFlags and w[1] share a bit of 0xF0C0,
// or when it is neither a chain nor unused.
void LogDescriptor(DescriptorList* list, uint32_t address) {
  const uint16_t* w = list->copy;
  bool taken = w[0] == 0xFFFF;
  bool chain = (w[1] & DEQNA_CHAIN) != 0;
  bool unused = w[4] == 0x8000;
  // Descriptors already taken and of no interest are left out.
  if (taken && (list->logFlags & w[1] & 0xF0C0) == 0 && (chain || unused)) return;
  LogDescriptorNumber(list, address);
  if (w[1] & DEQNA_VALID) {
    BusLogHex8(" ", static_cast<uint8_t>(w[0] >> 8));
    if (list->logFlags & DEQNA_LOG_ADDRESSES) {
      BusLogHex16(" ", w[1]);
      BusLogHex16(" ", w[2]);
    } else {
      // Packs two words into one: the high byte of w[1] above bits 1-8 of w[2]. With w[1] = 0xA012
      // and w[2] = 0x0246 it writes A023.
      BusLogHex16(" ", static_cast<uint16_t>((w[1] & 0xFF00) | (w[2] >> 1 & 0xFF)));
    }
  }
  if (!chain) {
    BusLogHex16(" ", w[3]);
    if (!unused) {
      BusLogHex16(" ", w[4]);
      BusLogHex16(" ", w[5]);
      Char('<');
    }
  }
  if (!taken) Char('|');
}

void LogDescriptorChange(DescriptorList* list) {
  uint8_t bytes[DEQNA_DESCRIPTOR_SIZE];
  // A failed read leaves no record, since there is nothing to compare.
  if (!list->memory->ReadMemory(list->current, bytes, sizeof bytes)) return;
  uint16_t now[6];
  bool same = true;
  // The loop runs on after a difference because all six new words are printed below.
  for (int i = 0; i < 6; i++) {
    // Memory holds each word low byte first: 0x34, 0x12 gives 0x1234.
    now[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    same = same && now[i] == list->copy[i];
  }
  if (same) return;
  LogDescriptorNumber(list, list->current);
  for (uint16_t word : list->copy) BusLogHex16(" ", word);
  Text(" ->", 3);
  for (uint16_t word : now) BusLogHex16(" ", word);
}

void LogChainStep(DescriptorList* list, uint32_t address, uint32_t target) {
  LogDescriptorNumber(list, address);
  if (list->logFlags & DEQNA_LOG_ADDRESSES) {
    BusLogHex16(" -- ", static_cast<uint16_t>(target >> 16));
    BusLogHex16("", static_cast<uint16_t>(target));
  } else {
    Char('.');
    Char(ListLetter(list));
    Char(NumberOf(list, target));
  }
}

uint16_t LogStatusWords(DescriptorList* list, uint16_t mask, uint32_t status) {
  uint16_t s1 = static_cast<uint16_t>(status);
  // Status word 1 is the low half of status, so 0x12345678 is written as 5678/1234.
  if ((list->logFlags != 0 && (s1 & mask) != 0) || (list->logFlags & DEQNA_LOG_ALL_STATUS)) {
    Text("\r\n(", 3);
    Char(ListLetter(list));
    BusLogHex16("", s1);
    BusLogHex16("/", static_cast<uint16_t>(status >> 16));
  }
  return list->logFlags;
}

void DeqnaLogListQueued(DescriptorList* list, uint32_t address) {
  if (list->logFlags & DEQNA_LOG_REQUESTS_OF_LIST) {
    Char('}');
    Char(ListLetter(list));
    if (list->logFlags & DEQNA_LOG_ADDRESSES) {
      BusLogHex8("", static_cast<uint8_t>(address >> 16 & 0x3F));
      BusLogHex16("", static_cast<uint16_t>(address));
    } else {
      Char(NumberOf(list, address));
    }
    // Must run before the caller stores the new address in next, as DeqnaRequest does; afterwards
    // this would test the new list instead of the old.
    if (list->next != 0) Char('*');
  }
  // Done even when nothing is logged. '/' is the character just before '0', so one increment gives
  // '0'.
  list->visit = '/';
}
