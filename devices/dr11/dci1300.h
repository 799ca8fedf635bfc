// The DCI1300 device type: a DR11-C interface on a DR11 host card (driver
// devices \\.\dic0 to dic15): control/status and data buffer registers and
// the two request lines A and B, which come back as request events.
#pragma once
#include "core/framework/device.h"

extern DeviceType gDci1300Type;  // "DCI1300"

// Device block (x86 memory) of a DCI1300 unit.
constexpr uint16_t DCI1300_BLOCK_INPUT = 0;  // u16 input data buffer (DBR reads)
constexpr uint16_t DCI1300_BLOCK_CSR = 2;    // u16 the CSR read AND 0x8080
constexpr uint16_t DCI1300_BLOCK_DONE = 4;   // u16 done word
constexpr uint16_t DCI1300_BLOCK_MODE = 6;   // u8 done-word mode (x86)
constexpr uint16_t DCI1300_BLOCK_HOST = 7;   // u8 host present: 1 from Start

// The card driver's codes (device type 0x22, buffered).
constexpr unsigned long DCI1300_IOCTL_GET_ID = 0x220074;     // out: 16 bytes of text
constexpr unsigned long DCI1300_IOCTL_WRITE_CSR = 0x220090;  // in: u16
constexpr unsigned long DCI1300_IOCTL_READ_CSR = 0x220094;   // out: u16
constexpr unsigned long DCI1300_IOCTL_WRITE_DBR = 0x220084;  // in: u16 (output data buffer)
constexpr unsigned long DCI1300_IOCTL_READ_DBR = 0x220088;   // out: u16 (input data buffer)
constexpr unsigned long DCI1300_IOCTL_ENABLE = 0x2200AC;     // in: u32 line (0 A, 1 B)
constexpr unsigned long DCI1300_IOCTL_DISABLE = 0x2200B0;    // in: u32 line
constexpr unsigned long DCI1300_IOCTL_SIGNAL = 0x2200A8;     // in: u32 line: its event, as if raised
