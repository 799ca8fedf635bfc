// Every short receive case, checked against a plain model of the receive
// list: one to three frames (runts, the shortest and longest sound frames,
// a CRC error, lost frames before one, a length error), into lists of
// buffers that fit them, that they span, with empty buffers or too few,
// behind chains or not, ended each way, with a reset before each arrival
// or none, or each J11 access the unit makes refused; then a new list. The model fills the buffers in order: a frame
// writes its bytes across buffers, every one but its last with the
// non-final status and its last with the frame's status words (written
// here from the protocol's examples, not computed); a frame that finds no
// buffer waits at the card for the next list; a length error is dropped;
// lost frames are reported on the next frame received; a reset drops what
// waits; after non-existent memory the buffers not yet used stay so and a
// new list takes a new frame whole. Nothing else in PDP-11 memory changes.
//
// A failure names the case; DEQNA_RECEIVE_CASE=n runs list n alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "devices/ethernet/tests/deqnaunitfixture.h"

namespace deqnareceivecases {
namespace {

constexpr uint16_t V = 0x8000, C = 0x4000;
constexpr uint32_t CSR_NORMAL = 0x0101;
constexpr uint16_t NON_FINAL = 0xFFFF;
constexpr uint16_t UNUSED = 0x8000;  // status word 1 as the PDP-11 leaves it
constexpr uint32_t LIST_AT = 0x4000, PROBE_LIST_AT = 0x4400;
constexpr uint32_t BYTES_AT = 0x30000, BUFFER_SPACING = 0x800;
constexpr uint32_t PROBE_BUFFERS = 4, PROBE_SIZE = 1600, PROBE_BYTES_AT = BYTES_AT + 0x10000;

struct ArrivalKind {
  const char* name;
  uint32_t length;
  uint16_t cardStatus;
  bool lostBefore;
  bool dropped;
  uint16_t s1, s2;  // the last buffer's status words
};
// Normal mode: the length shown is 60 short, a runt shows 0 with 0x0800.
const ArrivalKind KINDS[] = {
    {"runt of 14", 14, 0, false, false, 0x4880, 0x0000},
    {"60", 60, 0, false, false, 0x0080, 0x0000},
    {"1514", 1514, 0, false, false, 0x0580, 0xAEAE},
    {"100 with CRC error", 100, 0x0008, false, false, 0x5082, 0x2828},
    {"100 after lost frames", 100, 0, true, false, 0x0080, 0x2828},  // 0x5081 when the loss is its own
    {"100 with length error", 100, 0x0020, false, true, 0, 0},
};
// Lost frames before a frame: a receive error, with the error summary.
constexpr uint16_t LOST_BITS = 0x5001;

const std::vector<std::vector<uint32_t>> BUFFER_SIZES = {
    {1600, 1600, 1600}, {1600}, {60, 40, 1600, 1000, 1000}, {0, 100, 0, 1600, 1600}};
enum End { NOT_VALID, ADDRESS_ZERO, CHAIN_TO_NOT_VALID };

struct Scenario {
  std::vector<size_t> arrivals;  // kinds
  size_t buffers;                // BUFFER_SIZES
  bool chained;
  End end;
};

std::vector<Scenario> AllScenarios() {
  std::vector<std::vector<size_t>> arrivals;
  const size_t n = std::size(KINDS);
  for (size_t a = 0; a < n; a++) {
    arrivals.push_back({a});
    for (size_t b = 0; b < n; b++) arrivals.push_back({a, b});
  }
  for (size_t a : {0, 2, 4, 5})
    for (size_t b : {0, 2, 4, 5})
      for (size_t c : {0, 2, 4, 5}) arrivals.push_back({a, b, c});
  std::vector<Scenario> all;
  for (const auto& a : arrivals)
    for (size_t buffers = 0; buffers < BUFFER_SIZES.size(); buffers++)
      for (bool chained : {false, true})
        for (End end : {NOT_VALID, ADDRESS_ZERO, CHAIN_TO_NOT_VALID}) all.push_back({a, buffers, chained, end});
  return all;
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

// What one buffer should hold at the end.
struct BufferExpected {
  uint32_t descriptor, data, size;
  std::vector<uint8_t> bytes;
  uint16_t s1 = UNUSED, s2 = 0;
};

class DeqnaReceiveCases : public DeqnaUnits {
 protected:
  void TearDown() override {
    gJ11Written = nullptr;
    DeqnaUnits::TearDown();
  }

  bool RunAll() {
    u_ = Running("", CSR_NORMAL);
    gJ11Written = [this](uint32_t at, uint32_t count) { Written(at, count); };
    std::vector<Scenario> all = AllScenarios();
    size_t first = 0, last = all.size();
    if (const char* one = std::getenv("DEQNA_RECEIVE_CASE")) {
      first = std::strtoul(one, nullptr, 10);
      last = std::min(first + 1, all.size());
    }
    for (size_t i = first; i < last; i++) {
      index_ = i;
      scenario_ = &all[i];
      refused_ = UINT32_MAX;
      for (size_t reset = 0; reset <= all[i].arrivals.size(); reset++) {
        resetBefore_ = reset;  // past the last arrival: none
        if (!RunCase()) return false;
      }
      uint32_t accesses = accesses_;
      for (refused_ = 0; refused_ < accesses; refused_++)
        if (!RunCase()) return false;
    }
    return true;
  }

 private:
  bool RunCase() {
    failure_.clear();
    DeqnaRequest(u_, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    DeqnaRequest(u_, REQUEST_NETSTATE, CSR_NORMAL);
    card.lost = 0;
    gEvents.clear();
    PlaceList();
    gJ11Accesses = 0;
    gJ11RefusedAccess = refused_;
    DeqnaRequest(u_, REQUEST_NETRXQUEUE, LIST_AT);
    DeqnaReceivePending(u_);
    ModelStart();
    for (size_t i = 0; i < scenario_->arrivals.size() && ok(); i++) {
      if (resetBefore_ == i) {
        DeqnaRequest(u_, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
        DeqnaRequest(u_, REQUEST_NETSTATE, CSR_NORMAL);
        ModelReset();
      }
      const ArrivalKind& k = KINDS[scenario_->arrivals[i]];
      if (k.lostBefore) card.lost = 1;
      Arrive(Bytes(i, k.length), k.cardStatus);
      DeqnaReceivePending(u_);
      ModelArrival(i);
    }
    accesses_ = gJ11Accesses;
    gJ11RefusedAccess = UINT32_MAX;
    nxm_ = std::count(gEvents.begin(), gEvents.end(), Posted{DEQNA_EVENT_STATE, DEQNA_CSR_NXM}) > 0;
    if (nxm_ && refused_ == UINT32_MAX) Fail("non-existent memory reported");
    if (ok()) CheckBuffers(expected_, "");
    if (ok()) Probe();
    return ok();
  }

  std::vector<uint8_t> Bytes(size_t frame, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(frame * 71 + i * 5 + 3);
    return bytes;
  }

  void PlaceList() {
    expected_.clear();
    std::fill(gDeqnaMemory.begin() + LIST_AT, gDeqnaMemory.begin() + PROBE_LIST_AT + 0x100, 0);
    uint32_t at = LIST_AT;
    const std::vector<uint32_t>& sizes = BUFFER_SIZES[scenario_->buffers];
    for (size_t i = 0; i < sizes.size(); i++) {
      if (scenario_->chained) {
        PokeDescriptor(at, V | C, at + 12, 0);
        at += 12;
      }
      uint32_t data = BYTES_AT + BUFFER_SPACING * static_cast<uint32_t>(i);
      PokeDescriptor(at, V, data, static_cast<int>(sizes[i] / 2));
      expected_.push_back({at, data, sizes[i], {}});
      at += 12;
    }
    switch (scenario_->end) {
      case NOT_VALID: PokeDescriptor(at, 0, BYTES_AT, 1); break;
      case ADDRESS_ZERO: PokeDescriptor(at, V, 0, 1); break;
      case CHAIN_TO_NOT_VALID:
        PokeDescriptor(at, V | C, at + 12, 0);
        PokeDescriptor(at + 12, 0, BYTES_AT, 1);
        break;
    }
    listEnd_ = at + 24;
  }

  // ---- The model ----

  void ModelStart() {
    next_ = 0;
    listOpen_ = true;
    waiting_.clear();
    lost_ = false;
  }
  void ModelReset() {
    listOpen_ = false;
    waiting_.clear();  // the card's queue is dropped
  }
  void ModelArrival(size_t i) {
    const ArrivalKind& k = KINDS[scenario_->arrivals[i]];
    if (k.lostBefore) lost_ = true;
    if (!listOpen_ || next_ == expected_.size()) {
      waiting_.push_back(i);
      return;
    }
    if (k.dropped) return;
    Fill(&expected_, &next_, i);
    if (next_ == expected_.size()) listOpen_ = false;
  }
  // A frame into the buffers from *next on; a frame cut short by the
  // list's end ends the list.
  void Fill(std::vector<BufferExpected>* buffers, size_t* next, size_t i) {
    const ArrivalKind& k = KINDS[i < scenario_->arrivals.size() ? scenario_->arrivals[i] : 1];
    std::vector<uint8_t> bytes = i < scenario_->arrivals.size() ? Bytes(i, k.length) : Bytes(i, 100);
    uint16_t s1 = i < scenario_->arrivals.size() ? k.s1 : 0x0080;
    uint16_t s2 = i < scenario_->arrivals.size() ? k.s2 : 0x2828;
    if (lost_) s1 |= LOST_BITS;
    lost_ = false;
    size_t done = 0;
    while (*next < buffers->size()) {
      BufferExpected& b = (*buffers)[(*next)++];
      size_t n = std::min<size_t>(b.size, bytes.size() - done);
      b.bytes.assign(bytes.begin() + done, bytes.begin() + done + n);
      done += n;
      if (done == bytes.size()) {
        b.s1 = s1;
        b.s2 = s2;
        return;
      }
      b.s1 = b.s2 = NON_FINAL;
    }
  }

  void Written(uint32_t at, uint32_t count) {
    if (!ok()) return;
    if (at >= STATION_AT && at + count <= STATION_AT + STATION_RECORD_SIZE) return;
    if (at >= LIST_AT && at + count <= listEnd_) return;
    if (at >= PROBE_LIST_AT && at + count <= PROBE_LIST_AT + 12 * (PROBE_BUFFERS + 1)) return;
    for (const BufferExpected& b : expected_)
      if (at >= b.data && at + count <= b.data + b.size) return;
    if (at >= PROBE_BYTES_AT && at + count <= PROBE_BYTES_AT + BUFFER_SPACING * PROBE_BUFFERS) return;
    Fail("the unit wrote " + std::to_string(count) + " bytes at " + Hex(at) + ", memory it was not given");
  }

  void CheckBuffers(const std::vector<BufferExpected>& buffers, const std::string& list) {
    for (size_t i = 0; i < buffers.size(); i++) {
      const BufferExpected& b = buffers[i];
      std::string name = list + "buffer " + std::to_string(i);
      uint16_t s1 = PeekWord(b.descriptor + 8), s2 = PeekWord(b.descriptor + 10);
      // After non-existent memory a buffer is as the model has it or left
      // unused: the frame being written, and those after, are not received.
      if (nxm_ && s1 == UNUSED) continue;
      if (s1 != b.s1 || (b.s1 != UNUSED && s2 != b.s2))
        return Fail(name + " has status " + Hex(s1) + " " + Hex(s2) + ", not " + Hex(b.s1) + " " + Hex(b.s2));
      if (!std::equal(b.bytes.begin(), b.bytes.end(), gDeqnaMemory.begin() + b.data))
        return Fail(name + " holds other bytes");
    }
  }

  // A new list: what waits at the card comes first, then a new frame.
  void Probe() {
    std::vector<BufferExpected> probe;
    for (uint32_t i = 0; i < PROBE_BUFFERS; i++) {
      uint32_t data = PROBE_BYTES_AT + BUFFER_SPACING * i;
      PokeDescriptor(PROBE_LIST_AT + 12 * i, V, data, PROBE_SIZE / 2);
      probe.push_back({PROBE_LIST_AT + 12 * i, data, PROBE_SIZE, {}});
    }
    PokeDescriptor(PROBE_LIST_AT + 12 * PROBE_BUFFERS, 0, BYTES_AT, 1);
    size_t next = 0;
    for (size_t i : waiting_)
      if (!KINDS[scenario_->arrivals[i]].dropped) Fill(&probe, &next, i);
    Fill(&probe, &next, scenario_->arrivals.size());
    DeqnaRequest(u_, REQUEST_NETRXQUEUE, PROBE_LIST_AT);
    DeqnaReceivePending(u_);
    Arrive(Bytes(scenario_->arrivals.size(), 100));
    DeqnaReceivePending(u_);
    if (nxm_) return ProbeAfterNxm();
    CheckBuffers(probe, "new list's ");
    if (ok() && !card.ring.empty()) Fail("frames left at the card");
  }

  // Which waiting frame non-existent memory took is the unit's to say; the
  // new frame still ends the new list's buffers used, whole, its lost
  // frames reported there unless that frame took them.
  void ProbeAfterNxm() {
    uint32_t last = PROBE_BUFFERS;
    while (last > 0 && PeekWord(PROBE_LIST_AT + 12 * (last - 1) + 8) == UNUSED) last--;
    if (last == 0) return Fail("the new list's frame was not received");
    uint32_t d = PROBE_LIST_AT + 12 * (last - 1);
    std::vector<uint8_t> bytes = Bytes(scenario_->arrivals.size(), 100);
    uint16_t s1 = PeekWord(d + 8);
    if ((s1 != 0x0080 && s1 != (0x0080 | LOST_BITS)) || PeekWord(d + 10) != 0x2828 ||
        !std::equal(bytes.begin(), bytes.end(), gDeqnaMemory.begin() + PROBE_BYTES_AT + BUFFER_SPACING * (last - 1)))
      return Fail("the new list's frame was not received whole, status " + Hex(s1));
    if (!card.ring.empty()) Fail("frames left at the card");
  }

  bool ok() const { return failure_.empty(); }
  void Fail(const std::string& what) {
    if (!ok()) return;
    failure_ = what;
    static const char* ENDS[] = {"not valid", "address 0", "chain to not valid"};
    std::ostringstream out;
    out << "case " << index_ << " (DEQNA_RECEIVE_CASE=" << index_ << "): frames";
    for (size_t k : scenario_->arrivals) out << " [" << KINDS[k].name << "]";
    out << "; buffers";
    for (uint32_t size : BUFFER_SIZES[scenario_->buffers]) out << " " << size;
    out << (scenario_->chained ? " chained" : "") << ", end " << ENDS[scenario_->end] << "; ";
    if (refused_ != UINT32_MAX) out << "J11 access " << refused_ << " refused";
    else if (resetBefore_ < scenario_->arrivals.size()) out << "reset before frame " << resetBefore_;
    else out << "no reset";
    out << ": " << what;
    ADD_FAILURE() << out.str();
  }

  DeqnaUnit* u_ = nullptr;
  size_t index_ = 0;
  const Scenario* scenario_ = nullptr;
  size_t resetBefore_ = 0;
  uint32_t refused_ = UINT32_MAX;  // the J11 access refused, counted from the list's queueing
  uint32_t accesses_ = 0;          // the last run's
  bool nxm_ = false;
  std::vector<BufferExpected> expected_;
  uint32_t listEnd_ = 0;
  size_t next_ = 0;
  bool listOpen_ = true;
  std::vector<size_t> waiting_;
  bool lost_ = false;
  std::string failure_;
};

TEST_F(DeqnaReceiveCases, EveryShortReceiveCaseWithAResetBeforeEachFrameAndEachAccessRefused) { EXPECT_TRUE(RunAll()); }

}  // namespace
}  // namespace deqnareceivecases
