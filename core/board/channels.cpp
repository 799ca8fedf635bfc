// Character channels on the board's rings.
#include "core/board/channels.h"

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/board/boarddriver.h"
#include "core/board/boardmemory.h"
#include "core/framework/device.h"
#include "core/util/memory.h"

namespace {

// Every descriptor by number, so that a descriptor names its paired channel
// with 32 bits in both builds. Descriptors are never freed.
struct ChannelTable {
  std::mutex lock;
  std::vector<CharChannel*> channels;
};
ChannelTable gChannels;

uint32_t ChannelNumber(CharChannel* channel) {
  std::lock_guard<std::mutex> hold(gChannels.lock);
  for (size_t i = 0; i < gChannels.channels.size(); i++) {
    if (gChannels.channels[i] == channel) return static_cast<uint32_t>(i);
  }
  gChannels.channels.push_back(channel);
  return static_cast<uint32_t>(gChannels.channels.size() - 1);
}

uint16_t HeaderWord(FarPointer header, size_t offset) {
  return BoardReadWord(FarAdd(header, static_cast<uint16_t>(offset)));
}

// The character with its status byte at the cached put of the status ring;
// the status byte goes back to 0 when the ring does not take the character.
// A channel without a status ring takes the character alone.
bool PutWithStatus(CharChannel* input, uint8_t character, uint8_t status, uint32_t* written) {
  if (input->statusRing == 0) return DriverWriteChannel(input, &character, 1, written);
  BoardAddress statusByte = input->statusRing + input->cachedPut;
  BoardWriteMemory(statusByte, &status, 1);
  uint32_t accepted = 0;
  bool blocked = DriverWriteChannel(input, &character, 1, &accepted);
  if (accepted == 0) {
    uint8_t zero = 0;
    BoardWriteMemory(statusByte, &zero, 1);
  }
  if (written) *written = accepted;
  return blocked;
}

}  // namespace

CharChannel* OpenCharChannel(Unit* unit, FarPointer header) {
  CharChannel* channel = AllocateRecord<CharChannel>();
  channel->header = header;
  channel->deviceId = unit->x86DeviceId;
  channel->dataRing = BoardReadFarPointer(FarAdd(header, offsetof(ChannelHeader, dataRing)));
  channel->statusRing = BoardReadFarPointer(FarAdd(header, offsetof(ChannelHeader, statusRing)));
  channel->cachedPut = HeaderWord(header, offsetof(ChannelHeader, put));
  channel->cachedGet = HeaderWord(header, offsetof(ChannelHeader, get));
  channel->size = HeaderWord(header, offsetof(ChannelHeader, size));
  channel->driverWord6 = HeaderWord(header, offsetof(ChannelHeader, driverWord6));
  channel->driverWord8 = HeaderWord(header, offsetof(ChannelHeader, driverWord8));
  ChannelNumber(channel);
  return channel;
}

void ChannelSetPaired(CharChannel* output, CharChannel* input) {
  output->paired = input ? ChannelNumber(input) + 1 : 0;
}

CharChannel* ChannelPaired(const CharChannel* output) {
  if (output->paired == 0) return nullptr;
  std::lock_guard<std::mutex> hold(gChannels.lock);
  size_t index = output->paired - 1;
  return index < gChannels.channels.size() ? gChannels.channels[index] : nullptr;
}

uint32_t ChannelFreeSpace(CharChannel* channel) {
  channel->cachedPut = HeaderWord(channel->header, offsetof(ChannelHeader, put));
  channel->cachedGet = HeaderWord(channel->header, offsetof(ChannelHeader, get));
  uint32_t size = channel->size;
  uint32_t used = channel->cachedPut - channel->cachedGet;
  if (channel->cachedPut < channel->cachedGet) used = channel->cachedPut + size - channel->cachedGet;
  // A header whose indexes lie outside its ring has no room.
  if (size == 0 || used >= size) return 0;
  return size - 1 - used;
}

uint32_t ChannelRead(CharChannel* output, void* buffer, uint32_t max) {
  if (output->mode == 0) return DriverReadChannel(output, buffer, max);
  // Loop-back: the line's output goes into its own input; the host sees none.
  CharChannel* input = ChannelPaired(output);
  if (output->reserved) {
    uint8_t byte;
    while (DriverReadChannel(output, &byte, 1) != 0) {
      if (input) PutWithStatus(input, 0, 8, nullptr);
    }
    return 0;
  }
  uint8_t bytes[8];
  uint32_t n;
  while ((n = DriverReadChannel(output, bytes, sizeof bytes)) != 0) {
    if (input) DriverWriteChannel(input, bytes, n, nullptr);
  }
  return 0;
}

bool ChannelWrite(CharChannel* input, const void* data, uint32_t count, uint32_t* written) {
  if (input->mode != 0) {
    if (written) *written = 0;
    return true;
  }
  return DriverWriteChannel(input, data, count, written);
}

bool ChannelPutChar(CharChannel* input, uint8_t character, uint8_t status, uint32_t* written) {
  if (input->mode != 0) {
    if (written) *written = 0;
    return true;
  }
  return PutWithStatus(input, character, status, written);
}

void ChannelSetMode(CharChannel* output, uint32_t mode) {
  output->mode = mode;
  if (CharChannel* input = ChannelPaired(output)) input->mode = mode;
}
