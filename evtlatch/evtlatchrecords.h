/* The interrupt-capture service's control codes and records, as its device
 * answers them (little-endian, the same on 32- and 64-bit builds). Plain C
 * as well, so that the kernel-mode stand-in shares the layouts. */
#ifndef EVTLATCH_EVTLATCHRECORDS_H
#define EVTLATCH_EVTLATCHRECORDS_H

#include <stdint.h>

#define EVL_MAX_CARDS 8
#define EVL_LIBRARY_VERSION 0x11 /* stamped at CardList offset 6 */

#define IOCTL_EVL_GETCARDS 0x80FF2000u
#define IOCTL_EVL_GETDATA 0x80FF2004u
#define IOCTL_EVL_GETLASTDATA 0x80FF2008u
#define IOCTL_EVL_ABORT 0x80FF200Cu

typedef struct EvlCardEntry {
  uint32_t reserved;
  uint32_t ioBase;
  uint16_t pciLocation;
  uint8_t irq;
  uint8_t reserved2;
} EvlCardEntry;

typedef struct CardList {
  uint32_t count;
  uint16_t driverVersion;
  uint16_t libraryVersion;
  uint32_t reserved;
  EvlCardEntry cards[EVL_MAX_CARDS];
} CardList;

typedef struct EvlDataEntry {
  uint8_t reserved[2];
  uint8_t status; /* request lines in bits 0-1 */
  uint8_t dataLow;
  uint8_t dataHigh;
  uint8_t reserved2[3];
} EvlDataEntry;

typedef struct InterruptData {
  uint32_t mask; /* bit n: card n has new data */
  uint32_t reserved;
  EvlDataEntry cards[EVL_MAX_CARDS];
} InterruptData;

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(EvlCardEntry) == 12 && sizeof(CardList) == 108, "CardList layout");
static_assert(offsetof(CardList, libraryVersion) == 6 && offsetof(CardList, cards) == 12, "CardList layout");
static_assert(offsetof(EvlCardEntry, pciLocation) == 8 && offsetof(EvlCardEntry, irq) == 10, "card entry layout");
static_assert(sizeof(EvlDataEntry) == 8 && sizeof(InterruptData) == 72, "InterruptData layout");
static_assert(offsetof(EvlDataEntry, status) == 2 && offsetof(EvlDataEntry, dataLow) == 3, "data entry layout");
#endif

#endif
