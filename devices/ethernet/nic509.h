// The 3C509 card layer: one 3C509 ISA card through its driver's device
// ("\\.\Cvn3C509n"), with the shape of the 3C90x layer: a named mutex, three
// opens, a ring of received frames filled by a time-critical receive
// thread. Frames travel by control codes, the receiver is switched by card
// commands, and receive statuses are the 3C509's own. The driver's 122-byte
// CARDINIT record is kept apart from the host's handles and pointers.
#pragma once
#include <cstdint>

#include "devices/ethernet/framebuffer.h"
#include "devices/ethernet/nicport.h"
#include "devices/ethernet/nicrecords.h"
#include "devices/ethernet/nicring.h"

struct Nic509Adapter {
  Nic509CardInitRecord cardInit;  // as the driver returned it: I/O address, interrupt, media, station
  NicRing ring;                   // put, get, slotCount, slots and lostFrames
  NicPort port;                   // mutex, handles, thread, its events, stop
};

Nic509Adapter* Nic509Init(uint32_t slots, uint32_t multicastNeeded, const char* name);
void Nic509Release(Nic509Adapter* adapter);

// Sends the card command word command + argument.
void Nic509DoCommand(Nic509Adapter* adapter, uint16_t command, uint16_t argument);
void Nic509RxPurge(Nic509Adapter* adapter);
// Every call is sent.
void Nic509SetLoopback(Nic509Adapter* adapter, uint16_t value);
void Nic509SetRxMode(Nic509Adapter* adapter, uint16_t mode, uint32_t allMulticast);
void Nic509SetAddress(Nic509Adapter* adapter, const uint8_t address[6]);
int32_t Nic509AddMulticast(Nic509Adapter* adapter, const uint8_t address[6]);
void Nic509ClearMulticast(Nic509Adapter* adapter);
// As Nic90xBRxFrame, with the 3C509's receive errors (overrun, runt,
// alignment, oversize, CRC).
int32_t Nic509RxFrame(Nic509Adapter* adapter, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot);
void Nic509IncRxGet(Nic509Adapter* adapter);
// The driver's answer: NIC_OK or NIC_ERR_FRAME_SIZE to NIC_ERR_TX_OTHER.
int32_t Nic509TxFrame(Nic509Adapter* adapter, uint32_t length, const uint8_t* data);
