// Character channels: the rings in x86 memory that carry the bytes of every
// character line, one ChannelHeader per direction and one CharChannel
// descriptor per header on the host. Each channel is used by the threads of
// its one unit; a unit writing a channel from two threads keeps them apart.
#pragma once
#include <cstdint>

#include "core/board/x86records.h"

struct Unit;  // core/framework/device.h

// Allocates and fills a descriptor from the header in x86 memory: the header
// pointer, the unit's x86 device id, the rings as linear addresses and the
// header's put, get, size and two driver words. Never fails (memory
// exhaustion ends the program); the descriptor lives until the program ends.
CharChannel* OpenCharChannel(Unit* unit, FarPointer header);

// The input channel an output channel is paired with (its line's), or null.
void ChannelSetPaired(CharChannel* output, CharChannel* input);
CharChannel* ChannelPaired(const CharChannel* output);

// Re-reads put and get from the header into the descriptor and returns
// size - 1 - ((put - get) mod size).
uint32_t ChannelFreeSpace(CharChannel* channel);

// Bytes taken from an output channel. In loop-back mode the bytes go into
// the paired input channel instead (or are dropped) and the result is 0.
uint32_t ChannelRead(CharChannel* output, void* buffer, uint32_t max);

// Bytes into an input channel: *written the bytes accepted; true when the
// ring was full. In loop-back mode nothing is written (*written 0, true).
bool ChannelWrite(CharChannel* input, const void* data, uint32_t count, uint32_t* written);

// One character with its status byte (written first at the cached put of the
// status ring, and cleared again when the character is not accepted).
bool ChannelPutChar(CharChannel* input, uint8_t character, uint8_t status, uint32_t* written);

// Sets the mode of the channel and of its paired channel.
void ChannelSetMode(CharChannel* output, uint32_t mode);
