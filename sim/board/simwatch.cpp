// The pages of x86 memory a firmware model watches. The host reaches x86
// memory through its window without a call, so a watched page is a guard
// page of the host's window alone: the host's access faults, the handler
// runs the model's Touched on the host's thread, and the access goes on;
// one instruction later a single-step trap sets the guard again. Memory
// calls on a watched page are told by the driver side (simdevice.cpp).
#include <windows.h>

#include <algorithm>
#include <vector>

#include "sim/board/simstate.h"

namespace {

constexpr uint32_t PAGE = 0x1000;
constexpr DWORD TRAP_FLAG = 0x100;

struct Watch {
  SimBoard* board;
  BoardAddress page;  // within x86 memory
  uint8_t* host;      // the page in the host's window
};

// The handler holds the lock shared while a model's Touched runs, so that
// a board's watches end only between touches.
struct Watches {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<Watch> list;
  bool handling = false;  // the handler is installed
  DWORD rearm = TLS_OUT_OF_INDEXES;  // per thread: the page to guard again after its step
};
Watches gWatches;

void Guard(uint8_t* page, bool on) {
  DWORD old;
  VirtualProtect(page, PAGE, on ? PAGE_READWRITE | PAGE_GUARD : PAGE_READWRITE, &old);
}

const Watch* FindHost(const uint8_t* at) {
  for (const Watch& w : gWatches.list) {
    if (at >= w.host && at < w.host + PAGE) return &w;
  }
  return nullptr;
}

LONG CALLBACK Handler(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (r->ExceptionCode == STATUS_GUARD_PAGE_VIOLATION && r->NumberParameters >= 2) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(r->ExceptionInformation[1]);
    AcquireSRWLockShared(&gWatches.lock);
    const Watch* w = FindHost(at);
    if (w) {
      const SimFirmware& firmware = w->board->scenario.firmware;
      if (firmware.Touched) firmware.Touched(w->board, firmware.context);
      TlsSetValue(gWatches.rearm, w->host);
      e->ContextRecord->EFlags |= TRAP_FLAG;
    }
    ReleaseSRWLockShared(&gWatches.lock);
    return w ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
  }
  if (r->ExceptionCode == STATUS_SINGLE_STEP && gWatches.handling) {
    uint8_t* page = static_cast<uint8_t*>(TlsGetValue(gWatches.rearm));
    if (!page) return EXCEPTION_CONTINUE_SEARCH;
    TlsSetValue(gWatches.rearm, nullptr);
    AcquireSRWLockShared(&gWatches.lock);
    if (FindHost(page)) Guard(page, true);  // unless the board went meanwhile
    ReleaseSRWLockShared(&gWatches.lock);
    e->ContextRecord->EFlags &= ~TRAP_FLAG;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void SimWatchX86Page(SimBoard* board, BoardAddress address) {
  BoardAddress page = address & BOARD_OFFSET_MASK & ~(PAGE - 1);
  uint8_t* host = board->x86.window + page;
  AcquireSRWLockExclusive(&gWatches.lock);
  if (!gWatches.handling) {
    gWatches.rearm = TlsAlloc();
    AddVectoredExceptionHandler(1, Handler);
    gWatches.handling = true;
  }
  if (!FindHost(host)) {
    gWatches.list.push_back(Watch{board, page, host});
    Guard(host, true);
  }
  ReleaseSRWLockExclusive(&gWatches.lock);
}

bool SimWatched(SimBoard* board, BoardAddress address, uint32_t count) {
  if (BoardSpaceOf(address) != BOARD_SPACE_X86 || count == 0) return false;
  BoardAddress first = address & BOARD_OFFSET_MASK;
  AcquireSRWLockShared(&gWatches.lock);
  bool watched = std::any_of(gWatches.list.begin(), gWatches.list.end(), [&](const Watch& w) {
    return w.board == board && first < w.page + PAGE && first + static_cast<uint64_t>(count) > w.page;
  });
  ReleaseSRWLockShared(&gWatches.lock);
  return watched;
}

void SimUnwatchBoard(SimBoard* board) {
  AcquireSRWLockExclusive(&gWatches.lock);
  auto& list = gWatches.list;
  for (auto it = list.begin(); it != list.end();) {
    if (it->board != board) {
      ++it;
      continue;
    }
    Guard(it->host, false);
    it = list.erase(it);
  }
  ReleaseSRWLockExclusive(&gWatches.lock);
}
