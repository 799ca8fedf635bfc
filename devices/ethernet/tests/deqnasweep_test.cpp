// DEQNA units in random sequences of what the PDP-11, the firmware and the
// card do, checked after every step against a plain model of the frames
// the PDP-11 handed over. The PDP-11 queues transmit lists of frames split
// over buffers in many ways (chains, odd first and last bytes, empty
// buffers, a tail left for the next list, lists ended by an invalid
// descriptor, address 0 or a chain to one), frames of every length up to
// past the transmit buffer, and receive lists; frames arrive at the card
// with receive errors and lost-frame counts; the card fails sends with
// every result; resets come at any step. Each run is in one CSR state: no
// loopback, external or internal loopback. The model knows only the lists
// and the protocol: every frame handed over whole is completed exactly
// once, on its last descriptor, unless a reset came first; a frame is
// reported sent (no error summary) exactly when the card sent it as the
// PDP-11 gave it, or it was looped back; the wire holds the frames sent,
// byte for byte, and beside them only a frame a reset overtook on the
// card; each other buffer of a frame gets its non-final status once; a
// looped frame and every frame that arrived whole and sound reach a
// receive buffer once, in order, with their status words.
//
// A failure names the seed and the steps; DEQNA_SWEEP_SEED=n runs seed n alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "devices/ethernet/nicresult.h"
#include "devices/ethernet/tests/deqnaunitfixture.h"

namespace {

constexpr uint32_t SEEDS = 300;
constexpr uint32_t STEPS = 300;
constexpr uint32_t DRAIN_STEPS = 2000;

// The protocol's sizes: the wire carries at most 1514 bytes, the transmit
// buffer holds 1600.
constexpr uint32_t WIRE_MAX = 1514;
constexpr uint32_t TRANSMIT_BUFFER = 1600;
constexpr uint16_t V = 0x8000, C = 0x4000, E = 0x2000, L = 0x0080, H = 0x0040;
constexpr uint16_t ERROR_SUMMARY = 0x4000;
// The CSR states of a run: receiver on with no loopback, external
// loopback (frames the wire cannot carry, below 60 bytes or above 1514,
// come back to the receive list; the others go to the card) and internal
// loopback (every frame comes back).
constexpr uint32_t CSR_NORMAL = 0x0101, CSR_EXTERNAL = 0x0301, CSR_INTERNAL = 0x0001;
constexpr uint32_t WIRE_MIN = 60;
constexpr uint32_t LOOPED_MAX = 1536;  // a looped frame is cut to this

// Transmit descriptors and data go where none went before in the run; the
// receive list is placed again only once the unit has let go of the last.
constexpr uint32_t TX_DESCRIPTORS = 0x100000, TX_DESCRIPTORS_END = 0x1F0000;
constexpr uint32_t TX_BYTES = 0x200000, TX_BYTES_END = 0x3F0000;
constexpr uint32_t RX_DESCRIPTORS = 0x40000, RX_BYTES = 0x50000;

struct ModelFrame {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> pieces;  // its buffers' bytes
  size_t handedOver = 0;                      // pieces placed in lists so far
  std::vector<uint32_t> descriptors;          // of the pieces placed
  bool abandoned = false;                     // a reset came before its completion
  bool taken = false;                         // the card was given it
  bool cardDone = false;
  int32_t cardResult = 0;
  bool onWire = false;
  int completions = 0;
  bool failed = false;  // its completion carried the error summary
  bool looped = false;     // completed as turned round to the receive list
  bool acked = false;      // the thread's wait for its acknowledgement ended
  bool delivered = false;  // a looped frame found in a receive buffer
  bool discarded = false;  // a looped frame a reset came before
  bool Whole() const { return handedOver == pieces.size(); }
};

struct Arrival {
  std::vector<uint8_t> bytes;
  uint16_t status;
  bool purged = false;
  bool delivered = false;
};

class DeqnaSweep : public DeqnaUnits {
 protected:
  void TearDown() override {
    gJ11Written = nullptr;
    gPosting = nullptr;
    DeqnaUnits::TearDown();
  }

  // One seed's run; false (with a failure reported) when the unit broke a rule.
  bool Run(uint32_t seed) {
    TearDown();
    SetUp();
    rng_.seed(seed);
    seed_ = seed;
    s_ = State{};
    static const uint32_t MODES[] = {CSR_NORMAL, CSR_NORMAL, CSR_EXTERNAL, CSR_INTERNAL};
    csr_ = MODES[Pick(4)];
    u_ = Running("", csr_);
    gEvents.clear();
    gJ11Written = [this](uint32_t at, uint32_t count) { Written(at, count); };
    gPosting = [this](const Posted& e) { Posting(e); };
    for (uint32_t step = 0; step < STEPS && ok(); step++) RandomStep();
    for (uint32_t step = 0; step < DRAIN_STEPS && ok() && !Quiet(); step++) DrainStep();
    if (ok() && !Quiet())
      Fail("the unit never came to rest: thread " + std::to_string(s_.thread) + ", ready " +
           std::to_string(DeqnaTransmitReady(u_)) + ", " + std::to_string(s_.answers.size()) + " answers, " +
           std::to_string(card.ring.size()) + " frames at the card, receive list " + Hex(u_->rxList.next));
    if (ok()) FinalChecks();
    gJ11Written = nullptr;
    gPosting = nullptr;
    return ok();
  }

 private:
  enum Thread { IDLE, SENDING, AWAITING_ACK };
  struct State {
    std::vector<ModelFrame> frames;
    size_t tail = SIZE_MAX;  // the frame whose rest waits for the next list
    bool txValid = false, rxValid = false;
    uint32_t txDescriptorAt = TX_DESCRIPTORS, txBytesAt = TX_BYTES;
    Thread thread = IDLE;
    size_t sending = SIZE_MAX;
    size_t completed = SIZE_MAX;  // the frame whose completion came last
    std::vector<uint8_t> onCard;
    std::vector<TxAnswer> answers;
    std::map<uint32_t, std::pair<size_t, size_t>> statusAt;  // buffer descriptor + 8: frame, piece
    std::map<uint32_t, int> hostStatusWrites;
    std::vector<Arrival> arrivals;
    std::vector<uint32_t> rxDescriptors;  // queued, not yet found used
    size_t rxNextArrival = 0;
    bool lostPending = false;
    std::vector<std::vector<uint8_t>> wire;
    std::vector<std::string> steps;
    std::string failure;
  };
  bool ok() const { return s_.failure.empty(); }

  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool Chance(uint32_t percent) { return Pick(100) < percent; }

  void Note(const std::string& text) { s_.steps.push_back(text); }
  void Fail(const std::string& what) {
    if (!ok()) return;
    s_.failure = what;
    std::ostringstream out;
    out << "seed " << seed_ << " (DEQNA_SWEEP_SEED=" << seed_ << "), CSR " << Hex(csr_) << ", after "
        << s_.steps.size() << " steps: " << what
        << "\nsteps:";
    for (size_t i = 0; i < s_.steps.size(); i++) out << "\n  " << i << ": " << s_.steps[i];
    ADD_FAILURE() << out.str();
  }

  // ---- What the PDP-11 does ----

  std::vector<uint8_t> RandomBytes(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng_());
    return bytes;
  }
  uint32_t FrameLength() {
    switch (Pick(6)) {
      case 0: return Pick(60);
      case 1: return 60 + Pick(200);
      case 2: return 260 + Pick(WIRE_MAX - 259);
      case 3: return WIRE_MAX + 1 + Pick(TRANSMIT_BUFFER - WIRE_MAX);
      case 4: return TRANSMIT_BUFFER - 2 + Pick(5);
      default: return TRANSMIT_BUFFER + 1 + Pick(700);
    }
  }
  // A frame's bytes cut into one to five buffers, some of them empty.
  ModelFrame NewFrame() {
    ModelFrame f;
    f.bytes = RandomBytes(FrameLength());
    uint32_t cuts = Pick(5);
    std::vector<uint32_t> at = {0, static_cast<uint32_t>(f.bytes.size())};
    for (uint32_t i = 0; i < cuts; i++) at.push_back(Pick(static_cast<uint32_t>(f.bytes.size()) + 1));
    std::sort(at.begin(), at.end());
    for (size_t i = 1; i < at.size(); i++) f.pieces.emplace_back(f.bytes.begin() + at[i - 1], f.bytes.begin() + at[i]);
    return f;
  }

  bool TxRoom() const {
    return s_.txDescriptorAt + 0x2000 <= TX_DESCRIPTORS_END && s_.txBytesAt + 0x4000 <= TX_BYTES_END;
  }
  uint32_t TakeDescriptor() {
    uint32_t at = s_.txDescriptorAt;
    s_.txDescriptorAt += 12;
    return at;
  }
  // The next descriptor of the list goes at *at, sometimes behind a chain
  // to another place.
  uint32_t NextPlace(uint32_t* at) {
    if (Chance(15)) {
      uint32_t target = s_.txDescriptorAt + 12 * Pick(4);
      s_.txDescriptorAt = target;
      PokeDescriptor(*at, V | C, target, 0);
      *at = TakeDescriptor();
    }
    uint32_t here = *at;
    *at = TakeDescriptor();
    return here;
  }
  void PlacePiece(size_t frame, uint32_t* at) {
    ModelFrame& f = s_.frames[frame];
    const std::vector<uint8_t>& piece = f.pieces[f.handedOver];
    uint32_t high = piece.empty() ? 0 : Pick(2);
    uint32_t low = (piece.size() + high) % 2;
    uint32_t words = static_cast<uint32_t>(piece.size() + high + low) / 2;
    uint32_t data = s_.txBytesAt;
    s_.txBytesAt += (2 * words + 15) & ~15u;
    std::copy(piece.begin(), piece.end(), gDeqnaMemory.begin() + data + high);
    bool last = f.handedOver + 1 == f.pieces.size();
    uint16_t bits = static_cast<uint16_t>(V | (last ? E : 0) | (high ? H : 0) | (low ? L : 0));
    uint32_t d = NextPlace(at);
    PokeDescriptor(d, bits, data, static_cast<int>(words));
    s_.statusAt[d + 8] = {frame, f.handedOver};
    f.descriptors.push_back(d);
    f.handedOver++;
  }
  // A list: the rest of a frame begun in the last list, new frames, the
  // last of them maybe cut short, and an end.
  void QueueTransmitList() {
    std::ostringstream note;
    uint32_t start = TakeDescriptor();
    s_.txDescriptorAt = start + 12;
    uint32_t at = start;
    if (s_.tail != SIZE_MAX) {
      note << " rest of #" << s_.tail;
      while (!s_.frames[s_.tail].Whole()) PlacePiece(s_.tail, &at);
      s_.tail = SIZE_MAX;
    }
    for (uint32_t n = Pick(4); n > 0; n--) {
      s_.frames.push_back(NewFrame());
      size_t i = s_.frames.size() - 1;
      ModelFrame& f = s_.frames[i];
      size_t placed = f.pieces.size();
      if (n == 1 && f.pieces.size() > 1 && Chance(25)) placed = 1 + Pick(static_cast<uint32_t>(f.pieces.size()) - 1);
      note << " #" << i << ":" << f.bytes.size() << "/" << f.pieces.size() << (placed < f.pieces.size() ? "cut" : "");
      while (f.handedOver < placed) PlacePiece(i, &at);
      if (placed < f.pieces.size()) s_.tail = i;
    }
    // The end: not valid, valid with address 0, or a chain to one not valid.
    switch (Pick(3)) {
      case 0: PokeDescriptor(at, 0, 0x1000, 1); break;
      case 1: PokeDescriptor(at, V, 0, 1); break;
      default: {
        uint32_t target = TakeDescriptor();
        PokeDescriptor(at, V | C, target, 0);
        PokeDescriptor(target, 0, 0x1000, 1);
      }
    }
    s_.txDescriptorAt += 12;
    s_.txValid = true;
    Note("tx list at " + Hex(start) + note.str());
    DeqnaRequest(u_, REQUEST_NETTXQUEUE, start);
  }

  void QueueReceiveList() {
    uint32_t n = 1 + Pick(4);
    for (uint32_t i = 0; i < n; i++) {
      uint32_t d = RX_DESCRIPTORS + 12 * i;
      PokeDescriptor(d, V, RX_BYTES + 0x800 * i, TRANSMIT_BUFFER / 2);
      s_.rxDescriptors.push_back(d);
    }
    PokeDescriptor(RX_DESCRIPTORS + 12 * n, 0, 0x1000, 1);
    s_.rxValid = true;
    Note("rx list of " + std::to_string(n));
    DeqnaRequest(u_, REQUEST_NETRXQUEUE, RX_DESCRIPTORS);
  }

  void Reset() {
    Note("reset");
    Harvest();
    for (ModelFrame& f : s_.frames) {
      if (f.completions == 0) f.abandoned = true;
      if (f.looped && !f.delivered) f.discarded = true;
    }
    s_.tail = SIZE_MAX;
    s_.txValid = s_.rxValid = false;
    s_.answers.clear();  // the firmware's controller is reset too
    s_.rxDescriptors.clear();
    for (Arrival& a : s_.arrivals)
      if (!a.delivered) a.purged = true;
    s_.rxNextArrival = s_.arrivals.size();
    DeqnaRequest(u_, REQUEST_NETRESET, J11_MEMORY_BASE + STATION_AT);
    DeqnaRequest(u_, REQUEST_NETSTATE, csr_);
  }

  // ---- What the card and the firmware do ----

  void ArriveFrame() {
    static const uint16_t STATUSES[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020};
    Arrival a;
    a.bytes = RandomBytes(14 + Pick(WIRE_MAX - 13));
    a.status = Chance(70) ? 0 : STATUSES[Pick(6)];
    Note("arrives " + std::to_string(a.bytes.size()) + " status " + Hex(a.status));
    Arrive(a.bytes, a.status);
    s_.arrivals.push_back(a);
  }
  void LoseFrames() {
    card.lost = 1 + Pick(3);
    s_.lostPending = true;
    Note("card lost " + std::to_string(card.lost));
  }
  void ReceivePass() {
    Note("receive pass");
    if (u_->rxList.next) DeqnaReceivePending(u_);
  }
  void AnswerCompletion() {
    TxAnswer a = s_.answers.front();
    s_.answers.erase(s_.answers.begin());
    Note("firmware answers " + Hex(a.at));
    PokeWord(a.at, a.s1);
    PokeWord(a.at + 2, a.s2);
    DeqnaRequest(u_, REQUEST_NETTXDONE, a.at + 4);
  }

  // The transmit thread, one step: a walk, the end of a send, or the
  // acknowledgement it waits for.
  void ThreadStep(int32_t cardResult) {
    switch (s_.thread) {
      case IDLE:
        if (!DeqnaTransmitReady(u_)) return;
        Note("thread walks");
        Walked(DeqnaTransmitWalk(u_));
        return;
      case SENDING: {
        Note("card ends the send: " + std::to_string(cardResult));
        ModelFrame* f = s_.sending != SIZE_MAX ? &s_.frames[s_.sending] : nullptr;
        if (f) {
          f->cardDone = true;
          f->cardResult = cardResult;
        }
        if (cardResult == NIC_OK) {
          s_.wire.push_back(s_.onCard);
          if (f) f->onWire = true;
        }
        s_.thread = IDLE;
        Walked(DeqnaTransmitSent(u_, cardResult));
        return;
      }
      case AWAITING_ACK:
        if (!IsSet(u_->txDoneAck)) return;
        Note("thread acknowledged");
        static_cast<FakeEvent*>(u_->txDoneAck)->set = false;
        s_.thread = IDLE;
        if (s_.completed != SIZE_MAX) s_.frames[s_.completed].acked = true;
        DeqnaTransmitAcked(u_);
        return;
    }
  }
  void Walked(DeqnaTxStep step) {
    if (step == DEQNA_TX_AWAIT_ACK) s_.thread = AWAITING_ACK;
    if (step != DEQNA_TX_SEND) return;
    s_.thread = SENDING;
    const FrameBuffer* b = u_->txBuffer;
    s_.onCard.assign(b->data, b->data + b->length);
    s_.sending = FirstOpen();
    if (s_.sending == SIZE_MAX) return Fail("the card was given a frame when none was open");
    ModelFrame& f = s_.frames[s_.sending];
    if (!f.Whole()) return Fail("the card was given frame #" + std::to_string(s_.sending) + " before its end");
    if (FateOf(f) != TO_CARD)
      return Fail("the card was given frame #" + std::to_string(s_.sending) + " of " + std::to_string(f.bytes.size()) +
                  " bytes");
    if (s_.onCard != f.bytes) return Fail("the card was given other bytes than frame #" + std::to_string(s_.sending));
    f.taken = true;
  }
  int32_t CardResult() {
    static const int32_t FAILURES[] = {NIC_ERR_FRAME_SIZE, NIC_ERR_TX_TIMEOUT, NIC_ERR_TX_COLLISIONS,
                                       NIC_ERR_TX_OTHER};
    return Chance(60) ? NIC_OK : FAILURES[Pick(4)];
  }

  // ---- The model's checks ----

  // What becomes of a whole frame in the run's CSR state.
  enum Fate { TO_CARD, LOOPED, TOO_LONG };
  Fate FateOf(const ModelFrame& f) const {
    size_t n = f.bytes.size();
    if (n > TRANSMIT_BUFFER) return TOO_LONG;
    if (csr_ == CSR_INTERNAL || (csr_ == CSR_EXTERNAL && (n > WIRE_MAX || n < WIRE_MIN))) return LOOPED;
    return n > WIRE_MAX ? TOO_LONG : TO_CARD;
  }

  // The first frame handed over that is neither completed nor given up.
  size_t FirstOpen() const {
    for (size_t i = 0; i < s_.frames.size(); i++)
      if (!s_.frames[i].abandoned && s_.frames[i].completions == 0) return i;
    return SIZE_MAX;
  }

  void Posting(const Posted& e) {
    if (e.code == DEQNA_EVENT_STATE) {
      if (e.value == 0x00B4) Fail("non-existent memory reported");
      if (e.value & 0x0010) s_.txValid = false;
      if (e.value & 0x0020) s_.rxValid = false;
      return;
    }
    if (e.code != DEQNA_EVENT_TXDONE) return;
    const TxAnswer a = ReadTxAnswer(u_);
    s_.answers.push_back(a);
    size_t i = FirstOpen();
    if (i == SIZE_MAX) return Fail("a completion at " + Hex(a.at) + " when no frame was open");
    ModelFrame& f = s_.frames[i];
    std::string name = "frame #" + std::to_string(i) + " (" + std::to_string(f.bytes.size()) + " bytes)";
    if (!f.Whole()) return Fail(name + " completed before its end was handed over");
    if (a.at != f.descriptors.back() + 8)
      return Fail("the completion names " + Hex(a.at) + ", not the end of " + name + " at " +
                  Hex(f.descriptors.back()));
    f.completions++;
    s_.completed = i;
    f.failed = (a.s1 & ERROR_SUMMARY) != 0;
    Fate fate = FateOf(f);
    if (fate == TO_CARD && !f.taken) return Fail(name + " completed without going to the card");
    if (fate != TO_CARD && f.taken) return Fail(name + " went to the card");
    if (f.taken && !f.cardDone) return Fail(name + " completed while the card sent it");
    f.looped = fate == LOOPED;
    bool done = f.looped || (f.taken && f.cardResult == NIC_OK);
    if (f.failed == done)
      return Fail(name + (done ? " went out but failed" : " did not go out but reads as sent") + ": status " +
                  Hex(a.s1));
  }

  void Written(uint32_t at, uint32_t count) {
    for (auto it = s_.statusAt.lower_bound(at > 3 ? at - 3 : 0); it != s_.statusAt.end() && it->first < at + count;
         ++it) {
      const auto& [statusAt, owner] = *it;
      const ModelFrame& f = s_.frames[owner.first];
      std::string name = "buffer " + std::to_string(owner.second) + " of frame #" + std::to_string(owner.first);
      if (at != statusAt || count != 4) return Fail(name + ": a write across its status words");
      if (owner.second + 1 == f.pieces.size()) return Fail(name + ", its last, got status words from the host");
      if (++s_.hostStatusWrites[statusAt] > 1) return Fail(name + " got its status words twice");
      // Non-final: all ones on the wire, zeros while a loopback is on.
      uint16_t nonFinal = csr_ == CSR_NORMAL ? 0xFFFF : 0x0000;
      if (PeekWord(at) != nonFinal || PeekWord(at + 2) != nonFinal) return Fail(name + " got a status other than non-final");
    }
  }

  // A looped frame whose acknowledgement the thread has had, not yet in a
  // receive buffer: the next frame delivered. An empty one fills none.
  ModelFrame* LoopedPending() {
    for (ModelFrame& f : s_.frames)
      if (f.looped && f.acked && !f.delivered && !f.discarded && !f.bytes.empty()) return &f;
    return nullptr;
  }

  // The receive buffers the unit has filled since the last look, in order:
  // a looped frame waiting, else the next frame that arrived whole and
  // sound.
  void Harvest() {
    while (!s_.rxDescriptors.empty() && ok()) {
      uint32_t d = s_.rxDescriptors.front();
      uint16_t s1 = PeekWord(d + 8), s2 = PeekWord(d + 10);
      if (s1 == 0x8000) return;  // not used yet
      s_.rxDescriptors.erase(s_.rxDescriptors.begin());
      const uint8_t* buffer = gDeqnaMemory.data() + RX_BYTES + 0x800 * ((d - RX_DESCRIPTORS) / 12);
      if (ModelFrame* f = LoopedPending()) {
        f->delivered = true;
        uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(f->bytes.size()), LOOPED_MAX);
        std::string name = "looped frame of " + std::to_string(f->bytes.size()) + " bytes in " + Hex(d);
        if (!std::equal(f->bytes.begin(), f->bytes.begin() + length, buffer)) return Fail(name + ": other bytes");
        CheckReceived(name, s1, s2, f->bytes, length, false);
        continue;
      }
      while (s_.rxNextArrival < s_.arrivals.size() &&
             (s_.arrivals[s_.rxNextArrival].status & 0x0020 || s_.arrivals[s_.rxNextArrival].purged))
        s_.rxNextArrival++;
      if (s_.rxNextArrival == s_.arrivals.size()) return Fail("a receive buffer at " + Hex(d) + " filled with no frame");
      Arrival& a = s_.arrivals[s_.rxNextArrival++];
      a.delivered = true;
      std::string name = "arrival of " + std::to_string(a.bytes.size()) + " bytes in " + Hex(d);
      if (!std::equal(a.bytes.begin(), a.bytes.end(), buffer)) return Fail(name + ": other bytes");
      CheckReceived(name, s1, s2, a.bytes, static_cast<uint32_t>(a.bytes.size()), a.status != 0);
    }
  }
  // A delivered frame's status words, as the receive status of the run's
  // CSR state gives them: without loopback the length shown is 60 short
  // and a runt is an error; a loopback kind shows the length itself, and
  // internal loopback keeps out a short frame the station's address filter
  // would not take. A length of 1536 or more, a card error and lost frames
  // reported with it are errors too.
  void CheckReceived(const std::string& name, uint16_t s1, uint16_t s2, const std::vector<uint8_t>& bytes,
                     uint32_t length, bool cardError) {
    bool normal = csr_ == CSR_NORMAL;
    uint32_t shown = !normal ? length : length < WIRE_MIN ? 0 : std::min<uint32_t>(length, 1596) - WIRE_MIN;
    bool filtered = false;
    if (csr_ == CSR_INTERNAL && length < WIRE_MIN) {
      static const std::vector<uint8_t> BROADCAST_ADDRESS(6, 0xFF);
      std::vector<uint8_t> to(bytes.begin(), bytes.begin() + std::min<size_t>(6, bytes.size()));
      filtered = to != BROADCAST_ADDRESS && to != std::vector<uint8_t>(CARD_ADDRESS, CARD_ADDRESS + 6);
    }
    bool error = cardError || s_.lostPending || (normal && length < WIRE_MIN) || filtered || length >= LOOPED_MAX;
    if (((s1 & ERROR_SUMMARY) != 0) != error) return Fail(name + ": error summary wrong, status " + Hex(s1));
    if (s_.lostPending && !(s1 & 0x0001)) return Fail(name + ": lost frames not reported");
    s_.lostPending = false;
    bool long60 = !normal && length >= WIRE_MIN;
    if (((s1 & 0x0080) != 0) != normal || ((s1 & 0x2000) != 0) != long60)
      return Fail(name + ": the kind's bits wrong, status " + Hex(s1));
    if ((s1 >> 8 & 7) != (shown >> 8 & 7) || s2 != (shown & 0xFF) * 0x0101)
      return Fail(name + ": length in the status words " + Hex(s1) + " " + Hex(s2));
  }

  void FinalChecks() {
    Harvest();
    for (size_t i = 0; i < s_.frames.size() && ok(); i++) {
      const ModelFrame& f = s_.frames[i];
      std::string name = "frame #" + std::to_string(i);
      if (f.Whole() && !f.abandoned && f.completions != 1) Fail(name + " was never completed");
      if (f.looped && !f.discarded && !f.delivered && !f.bytes.empty())
        Fail(name + ", looped, never reached the receive list");
      bool reportedSent = f.completions == 1 && !f.failed && !f.looped;
      if (f.onWire != (reportedSent || (f.abandoned && f.taken && f.cardResult == NIC_OK)))
        Fail(name + (f.onWire ? " is on the wire but not reported sent" : " reported sent but not on the wire"));
      for (size_t p = 0; p + 1 < f.descriptors.size() && f.completions == 1; p++)
        if (s_.hostStatusWrites[f.descriptors[p] + 8] != 1) Fail(name + " buffer " + std::to_string(p) + " unended");
    }
    std::vector<std::vector<uint8_t>> expected;
    for (const ModelFrame& f : s_.frames)
      if (f.onWire) expected.push_back(f.bytes);
    if (ok() && s_.wire != expected) Fail("the wire holds other frames than those sent");
    for (size_t i = 0; i < s_.arrivals.size() && ok(); i++) {
      const Arrival& a = s_.arrivals[i];
      if (!a.delivered && !a.purged && !(a.status & 0x0020)) Fail("arrival " + std::to_string(i) + " never delivered");
    }
  }

  // ---- The steps ----

  bool Quiet() {
    return s_.thread == IDLE && !DeqnaTransmitReady(u_) && s_.answers.empty() && card.ring.empty() &&
           !LoopedPending();
  }
  void RandomStep() {
    uint32_t r = Pick(100);
    if (r < 30) {
      ThreadStep(CardResult());
    } else if (r < 45) {
      if (!s_.answers.empty()) AnswerCompletion();
    } else if (r < 57) {
      if (!s_.txValid && TxRoom()) QueueTransmitList();
    } else if (r < 65) {
      if (!s_.rxValid) QueueReceiveList();
    } else if (r < 80) {
      ArriveFrame();
    } else if (r < 83) {
      LoseFrames();
    } else if (r < 97) {
      ReceivePass();
    } else {
      Reset();
    }
    Harvest();
  }
  // To rest: the thread and the firmware go on, the PDP-11 gives receive
  // lists for the frames waiting, and the card sends what it is given.
  void DrainStep() {
    if (!s_.answers.empty()) {
      AnswerCompletion();
    } else if (s_.thread != IDLE || DeqnaTransmitReady(u_)) {
      ThreadStep(NIC_OK);
    } else if (!card.ring.empty() || LoopedPending()) {
      if (!s_.rxValid) QueueReceiveList();
      ReceivePass();
    }
    Harvest();
  }

  static std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
  }

  std::mt19937 rng_;
  uint32_t seed_ = 0;
  uint32_t csr_ = CSR_NORMAL;
  DeqnaUnit* u_ = nullptr;
  State s_;
};

TEST_F(DeqnaSweep, EveryFrameEndsOnceAndTheWireHoldsWhatWasSent) {
  if (const char* one = std::getenv("DEQNA_SWEEP_SEED")) {
    Run(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)));
    return;
  }
  for (uint32_t seed = 1; seed <= SEEDS; seed++)
    if (!Run(seed)) return;
}

}  // namespace
