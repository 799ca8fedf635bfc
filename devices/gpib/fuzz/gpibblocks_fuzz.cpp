// PDP-11 command blocks of an NI-488 unit, run through its request and
// notification code against the GPIB bus model, with bus events, driver
// failures and aborts between them, and the driver's callbacks timed as the
// input chooses (at once, early, late, held until the next arming, or
// unnoticed until a later event). Board memory is the harness's own and
// watched: a block's done never exceeds its count, PDP-11 memory is written
// only inside the running block's buffer, x86 memory only in the device
// block, the status area and the block itself; and the work of one request
// ends within a bound of notification passes, so a transfer restarted for
// ever is a finding. A driver failure that ends the program ends the input.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "core/board/boardmemory.h"
#include "core/board/packets.h"
#include "core/framework/requests.h"
#include "devices/gpib/gpibcalls.h"
#include "devices/gpib/gpibunit.h"
#include "sim/gpib/gpibbus.h"
#include "testsupport/fuzz/fuzzhooks.h"
#include "testsupport/fuzz/fuzzinput.h"

namespace {

constexpr FarPointer DEVICE_BLOCK = MakeFarPointer(0x2000, 0);
constexpr BoardAddress STATUS_AREA = 0x38000;
constexpr uint16_t BLOCK_SEGMENT = 0x3000;
constexpr uint32_t X86_SIZE = 0x40000;
constexpr uint32_t J11_SIZE = 0x30000;  // a buffer offset below 64 KB with a count up to 128 KB
// Passes and completions one request may take: a 64 KB transfer goes in
// 128 pieces of one completion each, with a few status passes beside.
constexpr uint32_t STEP_BOUND = 4096;
constexpr uint32_t QUIET_WAIT_MS = 10000;

uint8_t gX86[X86_SIZE];
uint8_t gJ11[J11_SIZE];
GpibUnit gUnit;
Unit gOwner;
// Every block the harness raised: its buffer and count as written.
struct Raised {
  BoardAddress buffer;
  uint32_t count;
};
std::map<FarPointer, Raised> gRaised;
std::mutex gCallbackLock;
std::deque<GpibNotification> gCallbacks;
// When the driver calls back, as the input last chose.
SimGpibTiming gTiming;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

bool Inside(uint32_t at, uint32_t n, uint32_t from, uint32_t size) {
  return at >= from && uint64_t{at} + n <= uint64_t{from} + size;
}

// The bytes of board memory at address, or null outside the harness's.
uint8_t* Bytes(BoardAddress address, uint32_t n) {
  if (Inside(address, n, 0, X86_SIZE)) return gX86 + address;
  if (Inside(address, n, J11_MEMORY_BASE, J11_SIZE)) return gJ11 + (address - J11_MEMORY_BASE);
  return nullptr;
}

bool WriteAllowed(BoardAddress address, uint32_t n) {
  if (BoardSpaceOf(address) == BOARD_SPACE_J11) {
    auto block = gRaised.find(gUnit.blockAddress);
    return block != gRaised.end() && Inside(address, n, block->second.buffer, block->second.count);
  }
  return Inside(address, n, FarToLinear(DEVICE_BLOCK), GPIB_BLOCK_SIZE) || Inside(address, n, STATUS_AREA, 4) ||
         Inside(address, n, FarToLinear(gUnit.blockAddress), sizeof(BlockPacket));
}

void* Resolve(const char* name, uint32_t* error) {
  void* address = SimGpibExport(name);
  if (!address) *error = 127;
  return address;
}

// ---- The input ----

// ---- The unit's driver side ----

void Settle(bool leaveTransfers) {
  for (uint32_t steps = 0;; steps++) {
    Check(steps < STEP_BOUND);
    Check(SimGpibQuiet(QUIET_WAIT_MS));
    GpibNotification notified{};
    bool called = false;
    {
      std::lock_guard<std::mutex> hold(gCallbackLock);
      if (!gCallbacks.empty()) {
        notified = gCallbacks.front();
        gCallbacks.pop_front();
        called = true;
      }
    }
    if (called) {
      GpibNotifyPass(&gUnit, notified);
      continue;
    }
    if (!leaveTransfers && (SimGpibCompleteAsync(0) || SimGpibDeliverHeld())) continue;
    return;
  }
}

void Request(uint16_t code, uint32_t argument, bool leaveTransfers) {
  GpibServeRequest(&gUnit, code, argument);
  Settle(leaveTransfers);
}

void RaiseBlock(FuzzInput& in, uint32_t serial) {
  const FarPointer at = MakeFarPointer(BLOCK_SEGMENT, static_cast<uint16_t>(0x20 * (serial % 256)));
  const uint8_t flags = in.Byte();
  BlockPacket p{};
  p.function = in.Byte() % (GPIB_COMMAND_COUNT + 2);
  p.buffer = J11_MEMORY_BASE + in.Word();
  p.count = in.Word() | ((flags & 1) ? 0x10000u : 0);
  p.done = 0xDEAD;
  memcpy(gX86 + FarToLinear(at), &p, sizeof p);
  gRaised[at] = {p.buffer, p.count};
  const uint8_t n = in.Byte() % 9;
  const uint16_t words = n;
  memcpy(gX86 + FarToLinear(DEVICE_BLOCK), &words, 2);
  for (uint8_t i = 0; i < n; i++) {
    const uint16_t w = in.Word();
    memcpy(gX86 + FarToLinear(DEVICE_BLOCK) + 2 + 2 * i, &w, 2);
  }
  const uint8_t bytes = in.Byte() % 64;
  for (uint8_t i = 0; i < bytes; i++) gJ11[(p.buffer - J11_MEMORY_BASE) + i] = in.Byte();
  Request(REQUEST_GPIB_EXECUTE, at, flags & 2);
}

const char* const CALLS[] = {"ibcmd", "ibcmda", "ibrd", "ibrda", "ibwrt", "ibwrta", "ibeos", "ibeot",
                             "ibrsp", "ibppc", "ibrpp", "ibclr", "ibpct", "ibdev", "ibrsc", "ibsic",
                             "ibsre", "ibrsv", "ibist", "ibln", "ibpad", "ibsad", "ibconfig", "ibonl"};

void BusEvent(FuzzInput& in) {
  const uint8_t kind = in.Byte() % 8, value = in.Byte();
  switch (kind) {
    case 0: SimGpibRequestService(0, 5 + value % 2, value); break;
    case 1: SimGpibGiveControl(0); break;
    case 2: SimGpibAddressBoard(0, value & 1, value & 2, (value >> 2) % 33 - 1); break;
    case 3: SimGpibSetRemote(0, value & 1, value & 2); break;
    case 4: {
      std::string talk;
      for (uint8_t i = value % 32; i > 0; i--) talk.push_back(static_cast<char>(in.Byte()));
      SimGpibSetTalk(0, 5 + (value >> 7), talk);
      break;
    }
    case 5: SimGpibFailNextRearm(); break;
    case 6: gTiming = static_cast<SimGpibTiming>(value % 5); break;  // early, late, at the next arming, unnoticed
    default: {
      SimGpibFault fault{CALLS[value % (sizeof CALLS / sizeof CALLS[0])], in.Byte() % 23};
      fault.skip = in.Byte() % 4;
      fault.times = 1 + in.Byte() % 2;
      SimGpibInject(fault);
      return;
    }
  }
  Settle(false);
}

void Start(FuzzInput& in) {
  SimGpibReset();
  SimGpibSetBoard(0, true, 0);
  SimGpibAddInstrument({0, 5, "+1.25E-3\n"});
  SimGpibAddInstrument({0, 6, "", "", {}, 0, true});
  SimGpibHoldAsync(true);
  SimGpibPersistentCallbacks(true);
  gTiming = SIM_TIMING_PROMPT;
  SimGpibSetTiming([] { return gTiming; });
  memset(gX86, 0, sizeof gX86);
  memset(gJ11, 0, sizeof gJ11);
  gRaised.clear();
  {
    std::lock_guard<std::mutex> hold(gCallbackLock);
    gCallbacks.clear();
  }
  memset(&gUnit, 0, sizeof gUnit);
  const uint8_t options = in.Byte();
  gUnit.unit = &gOwner;
  gOwner.privateRecord = &gUnit;
  gUnit.deviceBlock = DEVICE_BLOCK;
  gUnit.statusArea = STATUS_AREA;
  gUnit.packet.status = 1;
  gUnit.timing = 1;
  gUnit.spollTimeout = 11;
  gUnit.sync = options & 1;
  gUnit.autoPoll = (options >> 1) & 1;
  gUnit.pp2 = !((options >> 2) & 1);
  // Not the full trace: a driver failure with it pauses for the log.
  gUnit.logData = gUnit.logCalls = (options >> 3) & 1;
  gUnit.pipeName = (options & 0x10) ? const_cast<char*>("monitor") : nullptr;
  gUnit.cableLength = (options >> 5) & 3;
  gUnit.devicesMask = (options & 0x80) ? 0x60 : 0;
}

void Run(FuzzInput& in) {
  Start(in);
  for (uint32_t serial = 0; in.More(); serial++) {
    const uint8_t op = in.Byte();
    switch (op % 4) {
      case 0:
      case 1: RaiseBlock(in, serial); break;
      case 2: BusEvent(in); break;
      default: {
        static const uint16_t CODES[] = {REQUEST_GPIB_INIT, REQUEST_GPIB_REARM, REQUEST_GPIB_REFRESH, 5};
        if (op & 4) Request(REQUEST_GPIB_EXECUTE, 0, op & 8);  // abort
        else Request(CODES[(op >> 3) % 4], 0, false);
        break;
      }
    }
  }
}

}  // namespace

// ---- Board memory and events, on the harness's memory ----

bool BoardReadMemory(BoardAddress address, void* buffer, uint32_t count) {
  const uint8_t* from = Bytes(address, count);
  Check(from != nullptr);
  memcpy(buffer, from, count);
  return true;
}

bool BoardWriteMemory(BoardAddress address, const void* data, uint32_t count) {
  uint8_t* to = Bytes(address, count);
  Check(to != nullptr && WriteAllowed(address, count));
  memcpy(to, data, count);
  return true;
}

uint16_t BoardReadWord(FarPointer pointer) {
  uint16_t v = 0;
  BoardReadMemory(FarToLinear(pointer), &v, 2);
  return v;
}

void BoardWriteWord(FarPointer pointer, uint16_t value) { BoardWriteMemory(FarToLinear(pointer), &value, 2); }

bool ReadBlockPacket(FarPointer packet, BlockPacket* out) {
  return BoardReadMemory(FarToLinear(packet), out, sizeof *out);
}

bool WriteBlockPacket(FarPointer packet, const BlockPacket* in) {
  auto raised = gRaised.find(packet);
  Check(raised != gRaised.end() && in->status != 0);
  Check(in->done <= in->count && in->done <= raised->second.count);
  return BoardWriteMemory(FarToLinear(packet), in, sizeof *in);
}

bool PostEvent(Unit*, uint16_t, uint32_t) { return true; }

void GpibMonitorSend(GpibUnit*, const uint8_t* record, uint32_t size) {
  Check(size >= 4 && size <= 4 + GPIB_BUFFER_SIZE && record[2] + record[3] * 256u == size - 4);
}

int NI_CALL GpibNotifyCallback(int, int ibsta, int iberr, long ibcntl, void* refData) {
  gUnit.armedMask = 0;
  std::lock_guard<std::mutex> hold(gCallbackLock);
  gCallbacks.push_back(GpibReport(ibsta, iberr, ibcntl, refData));
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GpibSetResolver(Resolve);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  FUZZ_GUARD(Run(in));
  return 0;
}
