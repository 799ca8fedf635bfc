// Every short transmit list, checked against a plain model of the frames
// the PDP-11 handed over: one to three frames of lengths on both sides of
// each limit (the card's 14 bytes, the wire's 60 and 1514, the transmit
// buffer's 1600) and setup frames, each in one buffer, cut at an odd byte
// or around an empty buffer, its buffers behind chains or not, the list
// ended by each kind of end, the last frame's last buffer left for a
// second list or not. Each list runs without loopback (and each frame
// alone and pairs of a few shapes in external loopback too), with every
// card result on every send, then with a reset before each step of the
// thread and the firmware, then with each J11 access the unit makes
// refused. The model knows only the
// lists and the protocol: frames end in the order handed over, each once,
// on its last descriptor, unless a reset or non-existent memory came
// first; a frame reads as sent (no error summary) exactly when the card
// sent it as the PDP-11 gave it, or it is a setup frame or one external
// loopback turns round (below 60 bytes, or above 1514 and within the
// transmit buffer), and those come back to the receive list in order; the
// wire holds the frames the card sent and reported sent, and beside them
// only one a reset overtook at the card; each other buffer of a frame that
// ended gets the non-final status once; the unit writes no PDP-11 memory
// it was not given; and after it all a new list's frame is sent and ends
// as sent.
//
// A failure names the case; DEQNA_EXHAUSTIVE_CASE=n runs list n alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/deqnaunitfixture.h"

namespace deqnaexhaustive {
namespace {

constexpr uint16_t V = 0x8000, C = 0x4000, E = 0x2000, S = 0x1000, L = 0x0080, H = 0x0040;
constexpr uint16_t ERROR_SUMMARY = 0x4000;
// The CSR states: receiver on without loopback, and external loopback,
// where a frame the wire cannot carry comes back to the receive list.
constexpr uint32_t CSR_NORMAL = 0x0101, CSR_EXTERNAL = 0x0301;
constexpr uint32_t WIRE_MIN = 60, WIRE_MAX = 1514, TRANSMIT_BUFFER = 1600;
constexpr uint32_t LOOPED_MAX = 1536;  // a looped frame is cut to this
constexpr uint32_t SETUP_LENGTH = 128;

// Each list's descriptors in a block of their own; buffers after them.
constexpr uint32_t LIST_AT = 0x1000, LIST_SPACING = 0x200, LIST_BYTES = 2 * LIST_SPACING;
constexpr uint32_t DATA_AT = 0x10000, DATA_END = 0x18000;
// What a unit reading past a chain would find: a frame nobody sent.
constexpr uint32_t TRAP_DATA = 0x8000;
constexpr uint32_t RX_AT = 0x4000, RX_BYTES = 0x30000, RX_BUFFERS = 4, RX_SIZE = 1600;
constexpr uint32_t PROBE_LENGTH = 100;

constexpr int32_t CARD_RESULTS[] = {NIC_OK, NIC_ERR_FRAME_SIZE, NIC_ERR_TX_TIMEOUT, NIC_ERR_TX_COLLISIONS,
                                    NIC_ERR_TX_OTHER};

enum Split { WHOLE, ODD_CUT, EMPTY_BETWEEN };
enum End { NOT_VALID, ADDRESS_ZERO, CHAIN_TO_NOT_VALID };
struct FrameShape {
  uint32_t length;
  Split split;
  bool chained;  // every buffer behind a chain
  bool setup;
};
struct Scenario {
  std::vector<FrameShape> frames;
  End end;
  bool tail;  // the last frame's last buffer goes in a second list
};
// A reset comes alone, after another, or after the list address 0 that
// ends the list: each must leave nothing of the old lists behind.
enum FaultKind { NO_FAULT, RESET_BEFORE_STEP, TWO_RESETS_BEFORE_STEP, NO_LIST_AND_RESET_BEFORE_STEP, ACCESS_REFUSED };
struct Fault {
  FaultKind kind;
  uint32_t at;
};

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

std::string Describe(const Scenario& s) {
  static const char* SPLITS[] = {"whole", "odd cut", "empty between"};
  static const char* ENDS[] = {"not valid", "address 0", "chain to not valid"};
  std::ostringstream out;
  for (const FrameShape& f : s.frames)
    out << (f.setup ? "setup " : "") << f.length << " " << SPLITS[f.split] << (f.chained ? " chained" : "") << "; ";
  out << "end " << ENDS[s.end] << (s.tail ? ", tail in a second list" : "");
  return out.str();
}

// The shapes: every one alone and beside each of a few, and lists of three
// of fewer still.
std::vector<Scenario> AllScenarios() {
  std::vector<FrameShape> shapes, few, fewer;
  for (uint32_t length : {13u, 60u, 1514u, 1515u, 1600u, 1601u}) {
    for (Split split : {WHOLE, ODD_CUT, EMPTY_BETWEEN})
      for (bool chained : {false, true}) shapes.push_back({length, split, chained, false});
    few.push_back({length, ODD_CUT, false, false});
    if (length != 60 && length != 1600) fewer.push_back(few.back());
  }
  for (bool chained : {false, true}) shapes.push_back({SETUP_LENGTH, WHOLE, chained, true});
  few.push_back({SETUP_LENGTH, WHOLE, false, true});
  fewer.push_back(few.back());
  std::vector<std::vector<FrameShape>> lists;
  for (const FrameShape& a : shapes) lists.push_back({a});
  for (const FrameShape& a : shapes)
    for (const FrameShape& b : few) {
      lists.push_back({a, b});
      lists.push_back({b, a});
    }
  for (const FrameShape& a : fewer)
    for (const FrameShape& b : fewer)
      for (const FrameShape& c : fewer) lists.push_back({a, b, c});
  std::vector<Scenario> all;
  for (const auto& frames : lists)
    for (End end : {NOT_VALID, ADDRESS_ZERO, CHAIN_TO_NOT_VALID})
      for (bool tail : {false, true})
        if (!tail || frames.back().split != WHOLE) all.push_back({frames, end, tail});
  return all;
}

// External loopback takes every frame alone and pairs of the few shapes.
bool LoopbackToo(const Scenario& s) {
  if (s.frames.size() == 1) return true;
  for (const FrameShape& f : s.frames)
    if (f.chained || (!f.setup && f.split != ODD_CUT)) return false;
  return s.frames.size() == 2;
}

struct ModelFrame {
  uint32_t length = 0;
  std::vector<uint32_t> descriptors;  // one per buffer
  bool endsInSecondList = false;
  bool setup = false;
  int completions = 0;
  bool failed = false;    // its completion carried the error summary
  bool ended = false;     // completed, or given up by a reset or non-existent memory
  bool toCard = false;    // given to the card
  int32_t cardResult = 0;
  bool overtaken = false;  // at the card when a reset came
};

class DeqnaExhaustive : public DeqnaUnits {
 protected:
  void TearDown() override {
    gJ11Written = nullptr;
    gPosting = nullptr;
    DeqnaUnits::TearDown();
  }

  // Runs every case of every list (or of the one the environment names);
  // false after the first failure.
  bool RunAll(const std::vector<Scenario>& all) {
    u_ = Running("", CSR_NORMAL);
    probeBytes_ = Bytes(9, PROBE_LENGTH);
    gJ11Written = [this](uint32_t at, uint32_t count) { Written(at, count); };
    gPosting = [this](const Posted& e) { Posting(e); };
    size_t first = 0, last = all.size();
    if (const char* one = std::getenv("DEQNA_EXHAUSTIVE_CASE")) {
      first = std::strtoul(one, nullptr, 10);
      last = std::min(first + 1, all.size());
    }
    for (size_t i = first; i < last; i++) {
      scenarioIndex_ = i;
      for (uint32_t csr : {CSR_NORMAL, CSR_EXTERNAL}) {
        if (csr == CSR_EXTERNAL && !LoopbackToo(all[i])) continue;
        csr_ = csr;
        DeqnaRequest(u_, REQUEST_NETSTATE, csr_);
        if (!RunScenario(all[i])) return false;
      }
    }
    return true;
  }

 private:
  enum Thread { IDLE, SENDING, AWAITING_ACK };
  struct Counts {
    uint32_t steps, accesses, sends;
  };

  bool RunScenario(const Scenario& s) {
    scenario_ = &s;
    frames_.clear();
    flagWords_.clear();
    bytes_.clear();
    Place(s);
    placed_ = frames_;
    placedLists_.assign(gDeqnaMemory.begin() + LIST_AT, gDeqnaMemory.begin() + LIST_AT + LIST_BYTES);
    Counts clean{};
    if (!RunCase(s, {}, {NO_FAULT, 0}, &clean)) return false;
    // Every card result on every send, counting through them like digits.
    constexpr size_t KINDS = std::size(CARD_RESULTS);
    std::vector<size_t> digits(clean.sends, 0);
    for (;;) {
      std::vector<int32_t> results;
      for (size_t d : digits) results.push_back(CARD_RESULTS[d]);
      if (!RunCase(s, results, {NO_FAULT, 0}, nullptr)) return false;
      size_t i = 0;
      while (i < digits.size() && digits[i] == KINDS - 1) digits[i++] = 0;
      if (i == digits.size()) break;
      digits[i]++;
    }
    for (FaultKind kind : {RESET_BEFORE_STEP, TWO_RESETS_BEFORE_STEP, NO_LIST_AND_RESET_BEFORE_STEP})
      for (uint32_t step = 0; step <= clean.steps; step++)
        if (!RunCase(s, {}, {kind, step}, nullptr)) return false;
    for (uint32_t access = 0; access < clean.accesses; access++)
      if (!RunCase(s, {}, {ACCESS_REFUSED, access}, nullptr)) return false;
    return true;
  }

  // ---- One case ----

  bool RunCase(const Scenario& s, const std::vector<int32_t>& results, Fault fault, Counts* counts) {
    results_ = results;
    fault_ = fault;
    answers_.clear();
    statusWrites_.clear();
    wire_.clear();
    failure_.clear();
    thread_ = IDLE;
    sends_ = 0;
    listEnds_ = 0;
    faulted_ = false;
    card.multicastRoom = 14;
    card.calls.clear();
    static_cast<FakeEvent*>(u_->txDoneAck)->set = false;
    gJ11RefusedAccess = UINT32_MAX;
    DeqnaRequest(u_, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    DeqnaRequest(u_, REQUEST_NETSTATE, csr_);
    QueueReceiveList();
    gEvents.clear();

    frames_ = placed_;
    std::copy(placedLists_.begin(), placedLists_.end(), gDeqnaMemory.begin() + LIST_AT);
    tailWaiting_ = s.tail;
    gJ11Accesses = 0;
    if (fault.kind == ACCESS_REFUSED) gJ11RefusedAccess = fault.at;
    DeqnaRequest(u_, REQUEST_NETTXQUEUE, LIST_AT);
    uint32_t steps = RunToRest();
    if (counts) *counts = {steps, gJ11Accesses, static_cast<uint32_t>(sends_)};
    gJ11RefusedAccess = UINT32_MAX;
    if (ok()) Check();
    if (ok()) Probe();
    return ok();
  }

  // The thread, the card and the firmware in their one order, a reset
  // coming before the step the fault names; the steps taken.
  uint32_t RunToRest() {
    uint32_t step = 0;
    for (; ok(); step++) {
      if (step > 100) {
        Fail("the unit never came to rest");
        break;
      }
      if (fault_.at == step) Reset();
      if (thread_ == SENDING) {
        CardEndsSend();
      } else if (!answers_.empty()) {
        TxAnswer a = answers_.front();
        answers_.pop_front();
        PokeWord(a.at, a.s1);
        PokeWord(a.at + 2, a.s2);
        DeqnaRequest(u_, REQUEST_NETTXDONE, a.at + 4);
      } else if (thread_ == AWAITING_ACK && IsSet(u_->txDoneAck)) {
        static_cast<FakeEvent*>(u_->txDoneAck)->set = false;
        thread_ = IDLE;
        DeqnaTransmitAcked(u_);
      } else if (thread_ == IDLE && DeqnaTransmitReady(u_)) {
        Walked(DeqnaTransmitWalk(u_));
      } else if (tailWaiting_ && listEnds_ > 0 && !faulted_) {
        tailWaiting_ = false;
        DeqnaRequest(u_, REQUEST_NETTXQUEUE, LIST_AT + LIST_SPACING);
      } else {
        break;
      }
    }
    if (fault_.at == step && ok()) Reset();
    return step;
  }

  void Reset() {
    if (fault_.kind == NO_FAULT || fault_.kind == ACCESS_REFUSED) return;
    faulted_ = true;
    for (ModelFrame& f : frames_) {
      if (f.ended) continue;
      f.ended = true;
      f.overtaken = thread_ == SENDING && f.toCard;
    }
    tailWaiting_ = false;
    answers_.clear();  // the firmware's controller is reset too
    if (fault_.kind == NO_LIST_AND_RESET_BEFORE_STEP) DeqnaRequest(u_, REQUEST_NETTXQUEUE, 0);
    if (fault_.kind == TWO_RESETS_BEFORE_STEP) DeqnaRequest(u_, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    DeqnaRequest(u_, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    DeqnaRequest(u_, REQUEST_NETSTATE, csr_);
    QueueReceiveList();
  }

  void Walked(DeqnaTxStep step) {
    if (step == DEQNA_TX_AWAIT_ACK) thread_ = AWAITING_ACK;
    if (step != DEQNA_TX_SEND) return;
    thread_ = SENDING;
    ModelFrame* f = NextToEnd();
    const FrameBuffer* b = u_->txBuffer;
    if (!f) return Fail("the card was given " + std::to_string(b->length) + " bytes when no frame was open");
    if (f->setup || Looped(*f) || f->length > WIRE_MAX || Unfinished(*f))
      return Fail("the card was given frame #" + Index(f));
    const std::vector<uint8_t>& bytes = BytesOf(f);
    if (!std::equal(b->data, b->data + b->length, bytes.begin(), bytes.end()))
      return Fail("the card was given other bytes than frame #" + Index(f));
    f->toCard = true;
  }

  void CardEndsSend() {
    int32_t result = sends_ < results_.size() ? results_[sends_] : NIC_OK;
    sends_++;
    thread_ = IDLE;
    ModelFrame* f = nullptr;
    for (ModelFrame& g : frames_)
      if (g.toCard && g.completions == 0 && !(g.ended && !g.overtaken)) f = &g;
    if (f) f->cardResult = result;
    if (result == NIC_OK) wire_.push_back(f ? static_cast<size_t>(f - frames_.data()) : SIZE_MAX);
    Walked(DeqnaTransmitSent(u_, result));
  }

  // ---- The PDP-11's lists ----

  std::vector<uint8_t> Bytes(size_t frame, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(frame * 67 + i * 13 + 1);
    return bytes;
  }

  void PlaceDescriptor(uint32_t at, uint16_t bits, uint32_t address, int words) {
    PokeDescriptor(at, bits, address, words);
    flagWords_.push_back(at);
  }
  // A piece's buffer, starting on the high byte when the piece follows
  // an odd cut.
  void PlacePiece(ModelFrame& f, const std::vector<std::vector<uint8_t>>& pieces, size_t piece, uint32_t* at,
                  bool chain, bool last) {
    const std::vector<uint8_t>& bytes = pieces[piece];
    uint32_t high = piece > 0 && !bytes.empty() && (pieces[piece - 1].size() % 2) ? 1 : 0;
    uint32_t low = (static_cast<uint32_t>(bytes.size()) + high) % 2;
    uint32_t words = (static_cast<uint32_t>(bytes.size()) + high + low) / 2;
    std::copy(bytes.begin(), bytes.end(), gDeqnaMemory.begin() + data_ + high);
    if (chain) {  // over a descriptor that would send the trap
      PlaceDescriptor(*at, V | C, *at + 24, 0);
      PokeDescriptor(*at + 12, V | E, TRAP_DATA, 40);
      *at += 24;
    }
    uint16_t bits = static_cast<uint16_t>(V | (last ? E : 0) | (f.setup ? S : 0) | (high ? H : 0) | (low ? L : 0));
    PlaceDescriptor(*at, bits, data_, static_cast<int>(words));
    f.descriptors.push_back(*at);
    *at += 12;
    data_ += (2 * words + 15) & ~15u;
  }
  void PlaceEnd(uint32_t at) {
    switch (scenario_->end) {
      case NOT_VALID: PlaceDescriptor(at, 0, DATA_AT, 1); break;
      case ADDRESS_ZERO: PlaceDescriptor(at, V, 0, 1); break;
      case CHAIN_TO_NOT_VALID:
        PlaceDescriptor(at, V | C, at + 24, 0);
        PlaceDescriptor(at + 24, 0, DATA_AT, 1);
        break;
    }
  }
  void Place(const Scenario& s) {
    std::fill(gDeqnaMemory.begin() + LIST_AT, gDeqnaMemory.begin() + LIST_AT + LIST_BYTES, 0);
    data_ = DATA_AT;
    uint32_t at = LIST_AT;
    for (size_t i = 0; i < s.frames.size(); i++) {
      const FrameShape& shape = s.frames[i];
      ModelFrame f;
      f.setup = shape.setup;
      f.length = shape.length;
      bytes_.push_back(Bytes(i, shape.length));
      const std::vector<uint8_t>& all = bytes_.back();
      uint32_t cut = shape.split == ODD_CUT ? (shape.length / 2) | 1 : shape.length / 2 & ~1u;
      std::vector<uint8_t> head(all.begin(), all.begin() + cut), rest(all.begin() + cut, all.end());
      std::vector<std::vector<uint8_t>> pieces = {all};
      if (shape.split == ODD_CUT) pieces = {head, rest};
      if (shape.split == EMPTY_BETWEEN) pieces = {head, {}, rest};
      f.endsInSecondList = s.tail && i + 1 == s.frames.size();
      size_t here = f.endsInSecondList ? pieces.size() - 1 : pieces.size();
      for (size_t p = 0; p < here; p++) PlacePiece(f, pieces, p, &at, shape.chained, p + 1 == pieces.size());
      if (f.endsInSecondList) {
        uint32_t second = LIST_AT + LIST_SPACING;
        PlacePiece(f, pieces, pieces.size() - 1, &second, false, true);
        PlaceEnd(second);
      }
      frames_.push_back(f);
    }
    PlaceEnd(at);
    for (uint32_t i = 0; i < 80; i++) gDeqnaMemory[TRAP_DATA + i] = 0xEE;
  }

  void QueueReceiveList() {
    for (uint32_t i = 0; i < RX_BUFFERS; i++) PokeDescriptor(RX_AT + 12 * i, V, RX_BYTES + 0x800 * i, RX_SIZE / 2);
    PokeDescriptor(RX_AT + 12 * RX_BUFFERS, 0, DATA_AT, 1);
    DeqnaRequest(u_, REQUEST_NETRXQUEUE, RX_AT);
    DeqnaReceivePending(u_);
  }

  // ---- The model ----

  bool ok() const { return failure_.empty(); }
  std::string Index(const ModelFrame* f) const { return std::to_string(f - frames_.data()); }

  const std::vector<uint8_t>& BytesOf(const ModelFrame* f) const {
    size_t i = static_cast<size_t>(f - frames_.data());
    return i < bytes_.size() ? bytes_[i] : probeBytes_;
  }
  // Turned round to the receive list, as sent.
  bool Looped(const ModelFrame& f) const {
    if (csr_ != CSR_EXTERNAL || f.setup) return false;
    return f.length < WIRE_MIN || (f.length > WIRE_MAX && f.length <= TRANSMIT_BUFFER);
  }
  // Its last buffer is in the second list, not yet queued.
  bool Unfinished(const ModelFrame& f) const { return f.endsInSecondList && tailWaiting_; }

  // Frames end in the order the PDP-11 handed them over.
  ModelFrame* NextToEnd() {
    for (ModelFrame& f : frames_)
      if (!f.ended) return &f;
    return nullptr;
  }

  void Posting(const Posted& e) {
    if (e.code == DEQNA_EVENT_STATE) {
      if (e.value & DEQNA_CSR_TX_INVALID) listEnds_++;
      if (e.value == DEQNA_CSR_NXM) {
        if (fault_.kind != ACCESS_REFUSED) return Fail("non-existent memory reported");
        faulted_ = true;
        tailWaiting_ = false;
        for (ModelFrame& f : frames_) f.ended = true;
      }
      return;
    }
    if (e.code != DEQNA_EVENT_TXDONE) return;
    const TxAnswer a = ReadTxAnswer(u_);
    answers_.push_back(a);
    ModelFrame* f = NextToEnd();
    if (!f) return Fail("a completion at " + Hex(a.at) + " when no frame was open");
    std::string name = "frame #" + Index(f);
    if (Unfinished(*f)) return Fail(name + " completed before its end was handed over");
    if (a.at != f->descriptors.back() + 8)
      return Fail("the completion names " + Hex(a.at) + ", not the end of " + name + " at " +
                  Hex(f->descriptors.back()));
    f->completions++;
    f->ended = true;
    f->failed = (a.s1 & ERROR_SUMMARY) != 0;
    if (f->toCard && thread_ == SENDING) return Fail(name + " completed while the card sent it");
    bool sent = f->setup || Looped(*f) || (f->toCard && f->cardResult == NIC_OK);
    if (f->failed == sent)
      return Fail(name + (sent ? " went out but failed" : " did not go out but reads as sent") + ": status " +
                  Hex(a.s1));
  }

  void Written(uint32_t at, uint32_t count) {
    if (!ok()) return;
    if (at >= STATION_AT && at + count <= STATION_AT + STATION_RECORD_SIZE) return;
    if (at >= RX_AT && at + count <= RX_AT + 12 * (RX_BUFFERS + 1)) return;
    if (at >= RX_BYTES && at + count <= RX_BYTES + 0x800 * RX_BUFFERS) return;
    if (count == 2 && std::find(flagWords_.begin(), flagWords_.end(), at) != flagWords_.end()) return;
    for (const ModelFrame& f : frames_) {
      for (size_t p = 0; p + 1 < f.descriptors.size(); p++) {
        if (at != f.descriptors[p] + 8 || count != 4) continue;
        if (++statusWrites_[at] > 1)
          return Fail("buffer " + std::to_string(p) + " of frame #" + Index(&f) + " ended twice");
        // All ones on the wire, zeros while a loopback is on.
        uint16_t nonFinal = csr_ == CSR_NORMAL ? 0xFFFF : 0x0000;
        if (PeekWord(at) != nonFinal || PeekWord(at + 2) != nonFinal)
          return Fail("buffer " + std::to_string(p) + " of frame #" + Index(&f) + " got status " + Hex(PeekWord(at)));
        return;
      }
    }
    if (probeAt_ && at >= probeAt_ && at + count <= probeAt_ + 24) return;
    Fail("the unit wrote " + std::to_string(count) + " bytes at " + Hex(at) + ", memory it was not given");
  }

  void Check() {
    std::vector<size_t> expected;
    for (ModelFrame& f : frames_) {
      std::string name = "frame #" + Index(&f);
      if (fault_.kind == NO_FAULT && f.completions != 1) return Fail(name + " never ended");
      if (!f.ended && !faulted_) return Fail(name + " never ended");
      for (size_t p = 0; p + 1 < f.descriptors.size() && f.completions == 1; p++)
        if (statusWrites_[f.descriptors[p] + 8] != 1)
          return Fail(name + " buffer " + std::to_string(p) + " never ended");
      if (f.toCard && f.cardResult == NIC_OK && (f.completions == 1 || f.overtaken))
        expected.push_back(static_cast<size_t>(&f - frames_.data()));
    }
    if (wire_ != expected) return Fail("the wire holds " + std::to_string(wire_.size()) + " frames, not the " +
                                       std::to_string(expected.size()) + " sent");
    if (fault_.kind != NO_FAULT) return;
    if (listEnds_ != (scenario_->tail ? 2u : 1u))
      return Fail("the transmit list ended " + std::to_string(listEnds_) + " times");
    // Setup and looped frames come back to the receive list in order.
    uint32_t buffer = 0;
    for (const ModelFrame& f : frames_) {
      if (!f.setup && !Looped(f)) continue;
      const std::vector<uint8_t>& bytes = BytesOf(&f);
      size_t n = std::min<size_t>(bytes.size(), LOOPED_MAX);
      if (PeekWord(RX_AT + 12 * buffer + 8) == 0x8000 ||
          !std::equal(bytes.begin(), bytes.begin() + n, gDeqnaMemory.begin() + RX_BYTES + 0x800 * buffer))
        return Fail("frame #" + Index(&f) + " did not come back to receive buffer " + std::to_string(buffer));
      buffer++;
    }
    if (PeekWord(RX_AT + 12 * buffer + 8) != 0x8000) return Fail("a receive buffer filled with no frame");
  }

  // A new list after it all: its frame goes out and ends as sent.
  void Probe() {
    probeAt_ = LIST_AT + 2 * LIST_SPACING;
    results_.clear();
    fault_ = {NO_FAULT, 0};
    ModelFrame f;
    f.length = PROBE_LENGTH;
    memcpy(gDeqnaMemory.data() + DATA_END, probeBytes_.data(), PROBE_LENGTH);
    PokeDescriptor(probeAt_, V | E, DATA_END, PROBE_LENGTH / 2);
    PokeDescriptor(probeAt_ + 12, 0, DATA_AT, 1);
    f.descriptors = {probeAt_};
    for (ModelFrame& g : frames_) g.ended = true;
    frames_.push_back(f);
    size_t before = wire_.size();
    DeqnaRequest(u_, REQUEST_NETTXQUEUE, probeAt_);
    RunToRest();
    if (!ok()) return;
    const ModelFrame& p = frames_.back();
    if (p.completions != 1 || p.failed) return Fail("a new list's frame did not end as sent");
    if (wire_.size() != before + 1 || wire_.back() != frames_.size() - 1)
      return Fail("a new list's frame is not on the wire");
    probeAt_ = 0;
  }

  void Fail(const std::string& what) {
    if (!ok()) return;
    failure_ = what;
    static const char* FAULTS[] = {"no fault", "reset before step", "two resets before step",
                                   "list address 0 and reset before step", "J11 access refused:"};
    std::ostringstream out;
    out << "list " << scenarioIndex_ << " (DEQNA_EXHAUSTIVE_CASE=" << scenarioIndex_ << "), CSR " << Hex(csr_) << ": "
        << Describe(*scenario_)
        << "; card results";
    for (int32_t r : results_) out << " " << r;
    out << "; " << FAULTS[fault_.kind];
    if (fault_.kind != NO_FAULT) out << " " << fault_.at;
    out << ": " << what;
    ADD_FAILURE() << out.str();
  }

  DeqnaUnit* u_ = nullptr;
  uint32_t csr_ = CSR_NORMAL;
  size_t scenarioIndex_ = 0;
  const Scenario* scenario_ = nullptr;
  std::vector<int32_t> results_;
  Fault fault_{NO_FAULT, 0};
  std::vector<ModelFrame> frames_, placed_;
  std::vector<uint8_t> placedLists_;  // the lists as placed, before the unit marked them
  std::deque<TxAnswer> answers_;
  std::map<uint32_t, int> statusWrites_;
  std::vector<uint32_t> flagWords_;
  std::vector<std::vector<uint8_t>> bytes_;  // of each frame of the scenario, and the new list's
  std::vector<uint8_t> probeBytes_;
  std::vector<size_t> wire_;  // the frames the card sent, as they were given to it
  std::string failure_;
  Thread thread_ = IDLE;
  size_t sends_ = 0;
  uint32_t listEnds_ = 0;
  bool faulted_ = false;
  bool tailWaiting_ = false;
  uint32_t data_ = DATA_AT;
  uint32_t probeAt_ = 0;
};

TEST_F(DeqnaExhaustive, EveryShortListWithEveryCardResultResetAndRefusedAccess) {
  EXPECT_TRUE(RunAll(AllScenarios()));
}

}  // namespace
}  // namespace deqnaexhaustive
