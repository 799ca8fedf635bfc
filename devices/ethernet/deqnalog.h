// Bus-log records of the descriptor lists, written when the unit's LOGTX or
// LOGRX option (the list's logFlags) asks for them.
#pragma once
#include <cstdint>

#include "devices/ethernet/deqnalist.h"

// logFlags bits with a meaning of their own.
constexpr uint16_t DEQNA_LOG_ADDRESSES = 0x0001;  // addresses in place of descriptor numbers
constexpr uint16_t DEQNA_LOG_REQUESTS_OF_LIST = 0x0002;  // the queued list's address
constexpr uint16_t DEQNA_LOG_ALL_STATUS = 0x0008; // every frame's status words
constexpr uint16_t DEQNA_LOG_CHAINS = 0x4000;     // receive look-ahead chain steps

// "\r\n*", the list letter and the descriptor's number or address.
void LogDescriptorNumber(DescriptorList* list, uint32_t address);
// The descriptor in list->copy, read at address.
void LogDescriptor(DescriptorList* list, uint32_t address);
// The descriptor at current read again, when it differs from list->copy.
void LogDescriptorChange(DescriptorList* list);
// A chain step from the descriptor at address to target.
void LogChainStep(DescriptorList* list, uint32_t address, uint32_t target);
// A frame's status words, when logFlags is nonzero and status word 1 has a
// bit of mask, or logFlags asks for all; returns logFlags.
uint16_t LogStatusWords(DescriptorList* list, uint16_t mask, uint32_t status);
// "}t" or "}r" with the address of a list being queued, "*" when the list
// it replaces was still valid; the list's visit restarts.
void DeqnaLogListQueued(DescriptorList* list, uint32_t address);
