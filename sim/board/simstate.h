// The simulated board's state: one record per board, shared by its driver
// side, its firmware side and its control pipe.
#pragma once
#include "sim/board/simsync.h"
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/board/simboard.h"
#include "sim/board/simmemory.h"

struct SimUnitBinding {
  uint16_t threadIndex;
  uint32_t bindFlag;
};

struct SimStuckBits {
  BoardAddress address;
  uint8_t mask;
  uint8_t value;
};

struct SimBoard {
  char name[64];
  SimScenario scenario;

  SimLock lock;                   // everything below
  SimCondition changed;   // requests, events, waiters, closing
  bool destroyed = false;

  SimMemory x86;                     // space 0
  SimMemory j11;                     // space 1
  std::vector<uint8_t> indirect;     // space 2

  BoardInfo info;
  std::vector<SimInjection> injections;
  std::vector<SimStuckBits> stuck;

  // Open state. The first handle opened while the board is closed is the
  // main handle; closing it closes the board: every wait fails, bindings
  // and queued requests go, and a new session begins with the next open.
  uint32_t session = 0;
  uint32_t mainHandle = 0;           // its number; 0: the board is closed
  uint32_t handleCount = 0;          // handles numbered so far
  std::map<uint16_t, SimUnitBinding> bindings;           // by physical unit
  std::map<uint16_t, std::deque<UnitRequest>> queues;  // by thread index
  // A wait for requests sleeps on its thread index's condition: a request
  // wakes only the waits that may take it, as the driver completes only the
  // bound thread's wait, and events wake none of them. Were they all on
  // `changed`, every request and event would wake every idle request
  // thread, and the board's cost would grow with the host's thread count.
  std::map<uint16_t, SimCondition> requestReady;  // by thread index; kept while the record lives
  uint32_t waiters = 0;              // waits blocked now
  std::map<uint16_t, uint32_t> waitersOn;  // of them, by thread index

  std::deque<BoardEvent> events;
  std::vector<SimCall> calls;
  std::map<uint32_t, std::vector<uint8_t>> downloads;
};

// Under the board's lock: wakes the waits for requests of one thread index
// (a request was queued for it), or of every index (a handle or the board
// was closed), and whoever waits on the board's changes.
void SimWakeRequestWaits(SimBoard* board, uint16_t threadIndex);
void SimWakeAllWaits(SimBoard* board);

// Memory of any space under the board's lock; false for space 3 and for a
// range past the end of its space.
bool SimMemoryCopy(SimBoard* board, BoardAddress address, void* buffer, uint32_t count, bool write);

// Whether a range of board memory meets a watched page of the board's
// (simwatch.cpp); the watches of a board that is being destroyed end.
bool SimWatched(SimBoard* board, BoardAddress address, uint32_t count);
void SimUnwatchBoard(SimBoard* board);

// The board of that name as a shared record (handles keep their board alive
// after it is destroyed), or null; with create, the board factory may make it.
std::shared_ptr<SimBoard> SimBoardShared(const char* name, bool create = false);

// Rings under the board's lock. A ring is its header's put and get with a
// data ring (and status ring) of the given size in x86 memory.
struct SimRing {
  FarPointer header;
  uint16_t put;
  uint16_t get;
  uint16_t size;
  BoardAddress data;
  BoardAddress status;  // 0: none
};

// Reads the ring of a header; false when the header describes no usable ring.
bool SimRingLoad(SimBoard* board, FarPointer header, SimRing* ring);
// False when the indexes or the rings lie outside the ring or x86 memory.
bool SimRingValid(const SimRing& ring);
// Takes up to max bytes from get onward (and their status bytes when status
// is not null and the ring has them); stores the new get in the header.
uint32_t SimRingTakeLocked(SimBoard* board, SimRing* ring, uint8_t* data, uint8_t* status, uint32_t max);
// Puts up to count bytes (at most the free space) at put onward; stores the
// new put in the header.
uint32_t SimRingPutLocked(SimBoard* board, SimRing* ring, const uint8_t* data, uint32_t count);
