// What the two card layers share at the Win32 edge: the named adapter
// mutex, the three opens of the card device, the events of the receive
// ring, the receive thread's start and end, and transfers on the device.
#pragma once
#include <windows.h>

#include <cstdint>

#include "devices/ethernet/framebuffer.h"
#include "devices/ethernet/nicring.h"

struct NicPort {
  HANDLE mutex;          // the named adapter mutex, held while the card is open
  HANDLE control;        // first open of the card device
  HANDLE receive;        // second open: the receive thread's transfers
  HANDLE transmit;       // third open: sends
  HANDLE thread;         // the receive thread
  HANDLE frameArrived;   // set by the receive thread for every frame
  HANDLE slotFreed;      // set when a slot is released, the ring purged, or the card closed
  HANDLE ownerWake;      // the unit's event, set for every frame too; set it before the receiver is on
  HANDLE threadEnded;    // set by the receive thread when it ends
  HANDLE receiveDone;    // completion of the receive thread's transfers
  HANDLE transmitDone;   // completion of sends (one sender at a time)
  HANDLE stopped;        // manual reset; set with stop, ends the receive thread's waits
  uint32_t stop;         // set when the card is closed
  uint32_t rxErrors;     // frames the receive thread dropped as receive errors
};

// Takes the mutex "Pellix_Network_Adapter_" + the device name (without
// "\\.\", upper-cased) without waiting, then opens the device three times.
// False, with nothing left open, when another process holds the card or
// the device cannot be opened.
bool NicPortOpen(NicPort* port, const char* name);

// Creates the events and starts the receive thread at time-critical
// priority; a failure ends the program with "<family> CreateEvent failed:
// %d" or "<family> Task creation error: %d".
void NicPortStart(NicPort* port, const char* family, LPTHREAD_START_ROUTINE thread, void* context);

// One control call on a handle, waited for. The Win32 error (0 when it
// succeeded; the driver's success status counts as success) and the bytes
// returned.
DWORD NicPortControl(HANDLE device, HANDLE done, uint32_t code, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* returned);
// A write of one frame on the transmit handle, waited for; as NicPortControl.
DWORD NicPortSend(NicPort* port, const void* frame, DWORD size);

// Receive thread: one read on the receive handle (ReadFile, or the control
// code when code is nonzero), waited for; as NicPortControl. When the card
// is closed meanwhile the thread cancels the read itself, whether or not
// it had reached the driver before the driver's release.
DWORD NicPortReceive(NicPort* port, uint32_t code, void* buffer, DWORD size, DWORD* transferred);

// Receive thread: the slot to fill next, waiting while the ring is full;
// null once the card is being closed.
FrameBuffer* NicPortNextSlot(NicPort* port, NicRing* ring);
// Receive thread: publishes the filled slot and wakes the takers.
void NicPortFrameArrived(NicPort* port, NicRing* ring);
// Receive thread: after a failed transfer that is retried, waits the pause
// for the failures in a row (cut short when the card is closed); ends the
// program with "<family> receive failed %u times in a row: %08lX" after
// too many of them.
void NicPortRetryPause(NicPort* port, const char* family, uint32_t failures, DWORD error);
// Receive thread: its last act.
DWORD NicPortThreadEnds(NicPort* port);

// Unit side: waits for a frame (timeoutMs 0: without limit) and takes the
// oldest: NIC_OK or NIC_ERR_TRUNCATED as NicRingTake, NIC_ERR_FRAME_SIZE
// for a limit below 60, NIC_ERR_RX_TIMEOUT.
int32_t NicPortTakeFrame(NicPort* port, NicRing* ring, uint32_t timeoutMs, uint32_t* length, FrameBuffer** slot);
void NicPortReleaseSlot(NicPort* port, NicRing* ring);
void NicPortPurge(NicPort* port, NicRing* ring);

// Close, first half: marks the card closing and wakes the receive thread
// wherever it waits. The caller then asks the driver to end the pending
// read (CARDRELEASE) and calls NicPortClose.
void NicPortStop(NicPort* port);
// Close, second half: waits until the receive thread has ended, then closes
// the handles, the events and the mutex.
void NicPortClose(NicPort* port);
