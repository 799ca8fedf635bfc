// The 3C90x card layer: one 3C90x PCI card through the ethport driver's
// device ("\\.\Cvn3C90Xn"), opened three times under a named mutex, with a
// ring of received frames that a time-critical receive thread keeps
// filled, and the few operations a DEQNA unit needs. Results are those of
// nicresult.h; a failed control call ends the program.
#pragma once
#include <cstdint>

#include "devices/ethernet/framebuffer.h"
#include "devices/ethernet/nicport.h"
#include "devices/ethernet/nicrecords.h"
#include "devices/ethernet/nicring.h"

struct Nic90xBAdapter {
  CardInitRecord cardInit;  // the card's description, from CARDINIT
  uint16_t loopbackSent;    // the loopback value last sent; the unit's reset clears it
  NicRing ring;             // put, get, slotCount, slots and lostFrames
  NicPort port;             // mutex, handles, thread, its events, stop
};

// Opens the card for a ring of slots slots (the unit's RXPKTS + 1). Null
// when another process holds the card or the device cannot be opened. A
// card whose multicast list is shorter than multicastNeeded ends the
// program.
Nic90xBAdapter* Nic90xBInit(uint32_t slots, uint32_t multicastNeeded, const char* name);
// Ends the receive thread (its pending read returns at once), closes the
// card and frees the adapter.
void Nic90xBRelease(Nic90xBAdapter* adapter);

void Nic90xBRxEnable(Nic90xBAdapter* adapter);
void Nic90xBRxDisable(Nic90xBAdapter* adapter);
void Nic90xBClearMulticast(Nic90xBAdapter* adapter);
// Drops every frame the driver and the ring hold.
void Nic90xBRxPurge(Nic90xBAdapter* adapter);
// Sent only when value differs from loopbackSent.
void Nic90xBSetLoopback(Nic90xBAdapter* adapter, uint16_t value);
// mode with 0x8000 set for all multicast.
void Nic90xBSetRxMode(Nic90xBAdapter* adapter, uint16_t mode, uint32_t allMulticast);
void Nic90xBSetAddress(Nic90xBAdapter* adapter, const uint8_t address[6]);
// NIC_OK, or NIC_ERR_MULTICAST_FULL.
int32_t Nic90xBAddMulticast(Nic90xBAdapter* adapter, const uint8_t address[6]);
// Waits for a frame (timeoutMs 0: without limit) and takes the oldest;
// *length is the caller's limit on the way in and the frame's length on the
// way out. NIC_OK, NIC_ERR_FRAME_SIZE (limit below 60), NIC_ERR_RX_TIMEOUT,
// NIC_ERR_TRUNCATED, or the slot's error (runt, oversize, alignment, CRC).
// The slot stays taken until Nic90xBIncRxGet.
int32_t Nic90xBRxFrame(Nic90xBAdapter* adapter, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot);
void Nic90xBIncRxGet(Nic90xBAdapter* adapter);
// NIC_OK, or NIC_ERR_FRAME_SIZE to NIC_ERR_TX_OTHER.
int32_t Nic90xBTxFrame(Nic90xBAdapter* adapter, uint32_t length, const uint8_t* data);
