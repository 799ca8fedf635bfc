// The simulated 3C509 cards' devices inside the simulated network driver:
// the seam to the driver's simulated wire. A test instrument.
#pragma once
#include <ntddk.h>
#include <stdint.h>

#include "sim/nic509/nic509control.h"

// What the cards need of the wire: a frame sent by a 3C509 card goes to
// every 3C90x card and to the tap.
struct Nic509SimWire {
  void* context;
  void (*Send)(void* context, const uint8_t* frame, uint32_t length);
};

// Creates "\Device\Cvn3C509n" and its DOS name for each record.
NTSTATUS Nic509SimStart(PDRIVER_OBJECT driver, const Sim509CardRecord* cards, uint32_t count,
                        const Nic509SimWire* wire);
void Nic509SimStop();
bool Nic509SimOwns(PDEVICE_OBJECT object);
NTSTATUS Nic509SimDispatch(PDEVICE_OBJECT object, PIRP irp);
// A frame on the wire from a 3C90x card or injected: every 3C509 card
// hears it.
void Nic509SimHear(const uint8_t* frame, uint32_t length);
// The side device's 3C509 codes; false when `code` is none of them.
bool Nic509SimSideControl(uint32_t code, uint8_t* buffer, ULONG in, ULONG out, NTSTATUS* status,
                          ULONG_PTR* information);
