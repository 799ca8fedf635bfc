// The DIO48 device type: DR11-C interfaces on the cards of a PCI digital
// I/O board, driven through ACCES32.DLL's ports, their input changes
// learned through EVTLATCH.DLL.
#pragma once
#include "core/framework/device.h"

extern DeviceType gDio48Type;  // "DIO48"

// Device block (x86 memory) of a DIO48 unit.
constexpr uint16_t DIO48_BLOCK_DATA = 0;      // u16 input data word
constexpr uint16_t DIO48_BLOCK_DONE = 4;      // u16 done word
constexpr uint16_t DIO48_BLOCK_MODE = 6;      // u8 done-word mode (nonzero: the host reads on request)
constexpr uint16_t DIO48_BLOCK_RESERVED = 7;  // u8, written 0 at Start

// Card registers, at the card's I/O base + offset.
constexpr uint32_t DIO48_PORT_OUTPUT = 0;    // output data word
constexpr uint32_t DIO48_PORT_STATUS = 2;    // status byte: request lines in bits 0-1
constexpr uint32_t DIO48_PORT_MODE_A = 3;    // control word of the first 8255
constexpr uint32_t DIO48_PORT_INPUT = 4;     // input data word
constexpr uint32_t DIO48_PORT_CONTROL = 6;   // control port
constexpr uint32_t DIO48_PORT_MODE_B = 7;    // control word of the second 8255
constexpr uint32_t DIO48_PORT_INTERRUPT = 11;  // interrupt control
