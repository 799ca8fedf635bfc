/*
 * Allocates and frees frame records, raising a size below 8 to the header's 8.
 */
#include "devices/ethernet/framebuffer.h"

#include "core/util/memory.h"

FrameBuffer* FrameBufferAllocate(uint32_t size) {
  return static_cast<FrameBuffer*>(Allocate(size < FRAME_HEADER_SIZE ? FRAME_HEADER_SIZE : size));
}

void FrameBufferFree(FrameBuffer* frame) { FreeMemory(frame); }
