// The PDP-11's side of a DEQNA, played by a test: descriptor lists and
// frames placed in J11 memory, the network requests raised as the
// firmware raises them, the events the host posts; frames for the
// simulated wire's tap (simwiretap.h). The board is
// reached in-process (a simulated board) or through the control pipe of a
// running CORVANSIM.exe.
#pragma once
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/board/driverrecords.h"
#include "core/board/x86records.h"
#include "core/framework/requests.h"
#include "devices/ethernet/tests/simwiretap.h"
#include "testsupport/waits.h"

// How the test reaches the board.
struct DeqnaBoardAccess {
  std::function<bool(BoardAddress, const void*, uint32_t)> write;
  std::function<bool(BoardAddress, void*, uint32_t)> read;
  std::function<bool(const UnitRequest&)> raise;
  // Waits until the unit's thread has served the requests raised so far.
  std::function<bool(uint16_t physicalUnit)> served;
  // Events posted so far (taken), waiting up to ms for at least one.
  std::function<std::vector<BoardEvent>(uint32_t ms)> events;
};

constexpr uint16_t DEQNA_TEST_STATE = 23;
constexpr uint16_t DEQNA_TEST_TXDONE = 26;

class DeqnaDriver {
 public:
  static constexpr uint32_t STATION_AT = 0x3000;
  static constexpr uint32_t TX_LIST = 0x4000, RX_LIST = 0x8000;
  static constexpr uint32_t TX_DATA = 0x100000, RX_DATA = 0x200000;
  static constexpr uint32_t RX_BUFFER = 1600;

  // answerTxDone: the test answers NETTXDONE (a board without the
  // simulated firmware), reading the completion record at deviceBlock.
  // deviceId: only the events of the unit with this x86 device id count
  // (0: every event).
  DeqnaDriver(DeqnaBoardAccess board, uint16_t physicalUnit, bool answerTxDone = false, FarPointer deviceBlock = 0,
              uint16_t deviceId = 0)
      : answering(answerTxDone), board_(std::move(board)), unit_(physicalUnit), block_(deviceBlock), id_(deviceId) {}

  // NETRESET; the station record the host wrote. Served before the record
  // is read: on a busy machine the unit's thread may not have run yet.
  std::vector<uint8_t> Reset() {
    Raise(REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    Served();
    WaitQuiet();
    return Get(STATION_AT, 8);
  }
  // NETSTATE, served: a frame put on the wire after it finds the receiver as it says.
  void State(uint16_t csr) {
    Raise(REQUEST_NETSTATE, csr);
    Served();
  }
  void LoadRom() { Raise(REQUEST_NETLOADROM, 0); }

  // count receive descriptors of RX_BUFFER bytes; the list ends after them.
  void QueueReceive(int count, uint32_t bufferAt = RX_DATA) {
    PlaceReceive(count, bufferAt);
    Raise(REQUEST_NETRXQUEUE, RX_LIST);
  }
  void PlaceReceive(int count, uint32_t bufferAt = RX_DATA) {
    for (int i = 0; i < count; i++) Descriptor(RX_LIST + 12 * i, 0x8000, bufferAt + RX_BUFFER * i, RX_BUFFER);
    PutWord(RX_LIST + 12 * count + 2, 0);
  }
  // One descriptor per frame, E set (and bits, S for setup frames); the
  // list ends after them.
  void QueueTransmit(const std::vector<std::vector<uint8_t>>& frames, uint16_t bits = 0xA000,
                     uint32_t dataAt = TX_DATA) {
    PlaceTransmit(frames, bits, dataAt);
    Raise(REQUEST_NETTXQUEUE, TX_LIST);
  }
  void PlaceTransmit(const std::vector<std::vector<uint8_t>>& frames, uint16_t bits = 0xA000,
                     uint32_t dataAt = TX_DATA) {
    uint32_t at = dataAt;
    for (size_t i = 0; i < frames.size(); i++) {
      const std::vector<uint8_t>& f = frames[i];
      Put(at, f);
      Descriptor(TX_LIST + 12 * static_cast<uint32_t>(i), static_cast<uint16_t>(bits | (f.size() % 2 ? 0x0080 : 0)),
                 at, static_cast<uint32_t>(f.size()));
      at += static_cast<uint32_t>((f.size() + 15) & ~15u);
    }
    PutWord(TX_LIST + 12 * static_cast<uint32_t>(frames.size()) + 2, 0);
  }

  std::pair<uint16_t, uint16_t> TxStatus(int i) { return {Word(TX_LIST + 12 * i + 8), Word(TX_LIST + 12 * i + 10)}; }
  std::pair<uint16_t, uint16_t> RxStatus(int i) { return {Word(RX_LIST + 12 * i + 8), Word(RX_LIST + 12 * i + 10)}; }
  std::vector<uint8_t> Received(int i, uint32_t count) { return Get(RX_DATA + RX_BUFFER * i, count); }

  // Waits for the next event of the code whose value has all of bits
  // (answering completions meanwhile); the events before it are passed
  // over. False after ms.
  bool WaitFor(uint16_t code, uint32_t bits, uint32_t ms = HANG_WAIT_MS) {
    for (DWORD start = GetTickCount();;) {
      while (!pending_.empty()) {
        BoardEvent e = pending_.front();
        pending_.erase(pending_.begin());
        if (e.code == code && (e.value & bits) == bits) return true;
      }
      if (GetTickCount() - start >= ms) return false;
      Take(200);
    }
  }
  // Waits until count completions in all have come (each answered as it
  // came): a list placed again where a sent one lay must wait for it, or
  // the late answer writes the old frame's status into the new descriptor.
  bool WaitCompletions(size_t count, uint32_t ms = HANG_WAIT_MS) { return WaitSeen(DEQNA_TEST_TXDONE, 0, count, ms); }
  // Waits until count events of the code whose value has all of bits have
  // come in all (answering completions meanwhile).
  bool WaitSeen(uint16_t code, uint32_t bits, size_t count, uint32_t ms = HANG_WAIT_MS) {
    for (DWORD start = GetTickCount();; Take(200)) {
      if (Seen(code, bits) >= count) return true;
      if (GetTickCount() - start >= ms) return false;
    }
  }
  // The events of the code whose value has all of bits seen so far.
  size_t Seen(uint16_t code, uint32_t bits) const {
    size_t n = 0;
    for (const BoardEvent& e : seen) n += e.code == code && (e.value & bits) == bits;
    return n;
  }
  // Takes events until none comes for a while; they are passed over.
  void WaitQuiet(uint32_t ms = 300) {
    while (!Take(ms).empty()) {
    }
    pending_.clear();
  }
  // The events seen so far, in order.
  std::vector<BoardEvent> seen;
  // Whether completions are answered now (a board without the firmware).
  bool answering;

  void Put(uint32_t at, const std::vector<uint8_t>& bytes) {
    board_.write(J11_MEMORY_BASE + at, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::vector<uint8_t> Get(uint32_t at, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    board_.read(J11_MEMORY_BASE + at, bytes.data(), count);
    return bytes;
  }
  uint16_t Word(uint32_t at) {
    auto w = Get(at, 2);
    return static_cast<uint16_t>(w[0] | w[1] << 8);
  }
  void PutWord(uint32_t at, uint16_t value) { Put(at, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
  void Descriptor(uint32_t at, uint16_t bits, uint32_t address, uint32_t bytes) {
    const uint16_t words[6] = {0x8000, static_cast<uint16_t>(bits | (address >> 16 & 0x3F)),
                               static_cast<uint16_t>(address), static_cast<uint16_t>(-static_cast<int32_t>((bytes + 1) / 2)),
                               0x8000, 0};
    board_.write(J11_MEMORY_BASE + at, words, sizeof words);
  }
  void Raise(uint16_t code, uint32_t argument) { board_.raise(UnitRequest{unit_, code, argument}); }
  // Waits until the requests raised so far are served (within the hang limit).
  bool Served() { return board_.served(unit_); }

 private:
  std::vector<BoardEvent> Take(uint32_t ms) {
    std::vector<BoardEvent> events = board_.events(ms);
    for (const BoardEvent& e : events) {
      if (id_ && e.deviceId != id_) continue;
      seen.push_back(e);
      pending_.push_back(e);
      if (answering && e.code == DEQNA_TEST_TXDONE) Answer();
    }
    return events;
  }
  // The firmware's answer to a completion.
  void Answer() {
    uint8_t record[8];
    board_.read(FarToLinear(block_), record, 8);
    uint32_t at;
    memcpy(&at, record, 4);
    board_.write(J11_MEMORY_BASE + at, record + 4, 4);
    Raise(REQUEST_NETTXDONE, at + 4);
  }

  DeqnaBoardAccess board_;
  uint16_t unit_;
  FarPointer block_;
  uint16_t id_;
  std::vector<BoardEvent> pending_;
};

// A frame: destination, source, type (as its two bytes), a pattern.
inline std::vector<uint8_t> DeqnaTestFrame(const uint8_t destination[6], const uint8_t source[6], uint32_t length,
                                           uint16_t type = 0x6003, uint8_t seed = 0) {
  std::vector<uint8_t> f(length);
  memcpy(f.data(), destination, 6);
  memcpy(f.data() + 6, source, 6);
  f[12] = static_cast<uint8_t>(type >> 8);
  f[13] = static_cast<uint8_t>(type);
  for (uint32_t i = 14; i < length; i++) f[i] = static_cast<uint8_t>(i * 7 + seed);
  return f;
}
