// The DCI1100 family: DR11-W DMA interfaces on DR11-W host cards, each
// through its card driver's device (\\.\divN or \\.\drvN): register access,
// an attention wait and whole transfers through the card's DMA buffer.
#pragma once
#include "core/framework/device.h"

extern DeviceType gDci1100Type;  // "DCI1100", device div<port>
extern DeviceType gDci1110Type;  // "DCI1110", device div<port>
extern DeviceType gDci1109Type;  // "DCI1109", device drv<port>
extern DeviceType gDci1111Type;  // "DCI1111", device drv<port>

// Device block (x86 memory) of a DCI1100-family unit.
constexpr uint16_t DCI11_BLOCK_WORD_COUNT = 0;  // u16, two's complement of the words to move
constexpr uint16_t DCI11_BLOCK_INPUT = 8;       // u16 input register value
constexpr uint16_t DCI11_BLOCK_ADDRESS = 12;    // u32 PDP-11 memory address of the transfer
constexpr uint16_t DCI11_BLOCK_STATUS = 0x16;   // u16 status image
constexpr uint16_t DCI11_BLOCK_STATUS13 = 0x1C; // u16 bit 13 of the device status
constexpr uint16_t DCI11_BLOCK_DONE = 0x1E;     // u16 done word
constexpr uint16_t DCI11_BLOCK_OPTIONS = 0x22;  // u8, bit 0: configuration 0x4000 when no CFG
constexpr uint16_t DCI11_BLOCK_WRITE_SIDE = 0x28;  // u8 nonzero: the write side is set up with 2

// Status image bits.
constexpr uint16_t DCI11_IMAGE_FUNCTION = 0x000E;
constexpr uint16_t DCI11_IMAGE_READY = 0x0080;
constexpr uint16_t DCI11_IMAGE_STATUS = 0x0E00;  // device status bits 16-18
constexpr uint16_t DCI11_IMAGE_ATTENTION = 0x2000;
constexpr uint16_t DCI11_IMAGE_ERROR = 0x8000;
