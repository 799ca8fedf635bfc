// The DCI1400 device type: a DR11 interface whose registers the PDP-11
// reaches by index on a register-access DR11 host card (driver devices
// \\.\dia0 to dia15), whose interrupts come back with their vectors.
#pragma once
#include "core/framework/device.h"

extern DeviceType gDci1400Type;  // "DCI1400"

// Device block (x86 memory) of a DCI1400 unit.
constexpr uint16_t DCI1400_BLOCK_RESULT = 0;     // u16 result of a register read
constexpr uint16_t DCI1400_BLOCK_DONE = 2;       // u16 done word: 1 when a request is finished
constexpr uint16_t DCI1400_BLOCK_REGISTER0 = 12; // u16 OR-ed into writes of register 0 (x86)

// The card driver's codes (device type 0x22, buffered).
constexpr unsigned long DCI1400_IOCTL_GET_ID = 0x22007C;      // out: 16 bytes of text
constexpr unsigned long DCI1400_IOCTL_WRITE_CSR = 0x220094;   // in: u16 index, u16 data
constexpr unsigned long DCI1400_IOCTL_READ_CSR = 0x220098;    // in: u16 index; out: u16
constexpr unsigned long DCI1400_IOCTL_WRITE_DBR = 0x220088;   // in: u16 index, u16 data
constexpr unsigned long DCI1400_IOCTL_READ_DBR = 0x22008C;    // in: u16 index; out: u16
constexpr unsigned long DCI1400_IOCTL_READ_VECTOR = 0x22009C; // out: u16, 0 when none
constexpr unsigned long DCI1400_ERROR_VECTOR_OVERFLOW = 1129;  // the card's vector queue overflowed
