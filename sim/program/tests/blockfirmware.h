// Block requests of disk and tape units raised in a running CORVANSIM.exe
// as its firmware raises them, through the simulated board's control pipe.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "sim/board/simclient.h"
#include "testsupport/waits.h"

// A BLOCK_IO packet; its done field marked so that a packet the host left
// alone shows.
inline BlockPacket BlockRequest(uint16_t function, uint64_t offset, uint32_t buffer = 0, uint32_t count = 0,
                   uint16_t functionWord = 0) {
  BlockPacket p{};
  p.function = function;
  p.offset = offset;
  p.buffer = buffer;
  p.count = count;
  p.functionWord = functionWord;
  p.done = 0xD0D0D0D0;
  return p;
}

// The firmware's side of the block road, through the control pipe of a
// running CORVANSIM.exe.
class BlockFirmware {
 public:
  explicit BlockFirmware(SimControlClient* board) : board_(board) {}

  void Put(BoardAddress at, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size(); done += CHUNK) {
      std::string part = bytes.substr(done, CHUNK);
      ASSERT_TRUE(board_->WriteMemory(at + static_cast<uint32_t>(done), {part.begin(), part.end()}));
    }
  }
  std::string Get(BoardAddress at, uint32_t count) {
    std::string bytes;
    for (uint32_t done = 0; done < count; done += CHUNK) {
      std::vector<uint8_t> part;
      EXPECT_TRUE(board_->ReadMemory(at + done, std::min(CHUNK, count - done), &part));
      bytes.append(part.begin(), part.end());
    }
    return bytes;
  }

  // Raises BLOCK_IO for the unit and waits for the BLOCK_DONE naming the
  // packet (other units' events may come between); the packet as the host
  // left it.
  BlockPacket Raise(uint16_t unit, const BlockPacket& packet) {
    const auto* raw = reinterpret_cast<const char*>(&packet);
    Put(FarToLinear(PACKET_AT), std::string(raw, sizeof packet));
    EXPECT_TRUE(board_->RaiseRequest(UnitRequest{unit, REQUEST_BLOCK_IO, PACKET_AT}));
    bool done = false;
    for (DWORD start = GetTickCount(); !done && GetTickCount() - start < HANG_WAIT_MS;) {
      std::vector<BoardEvent> events;
      if (!board_->WaitEvents(1, 2000) || !board_->TakeEvents(&events)) continue;
      for (const BoardEvent& event : events) done |= event.code == EVENT_BLOCK_DONE && event.value == PACKET_AT;
    }
    EXPECT_TRUE(done) << "no BLOCK_DONE for unit " << unit << " function " << packet.function;
    BlockPacket back{};
    std::string bytes = Get(FarToLinear(PACKET_AT), sizeof back);
    memcpy(&back, bytes.data(), std::min(bytes.size(), sizeof back));
    return back;
  }

 private:
  static constexpr uint32_t CHUNK = 4096;
  // Packets go where the simulated x86's heap never reaches on a 512 KB board.
  static constexpr FarPointer PACKET_AT = MakeFarPointer(0x7000, 0);
  SimControlClient* board_;
};
