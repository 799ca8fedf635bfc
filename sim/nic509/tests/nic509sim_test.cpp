// The simulated 3C509 cards of the simulated network driver under Wine:
// their control codes, frames to and from the 3C90x card and the tap on
// the shared wire, and the fault switches the card layer's tests use.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ethport/card/nicregs.h"
#include "ethport/tests/simservice.h"
#include "sim/nic509/nic509control.h"
#include "testsupport/waits.h"

namespace {

// The tests drive the driver through device handles: SetUp opens the side device and two opens of
// both 3C509 cards, then resets the cards with CARDINIT, so a test starts from a known filter and
// zeroed frame counters. Control makes a request and waits for its end; Pending leaves one in
// flight, for an RXFRAME or a read that must wait until a frame arrives. Frames enter through
// Inject, Send or a 3C90x write, and are checked at a Pending's buffer, at the tap through
// Captured, or by the counts that State reads. One installed service serves the whole suite, so
// the cards and the tap outlive a test, and leftovers have to be cleared between tests.
const uint8_t CARD90X[6] = {0x02, 0x60, 0x8C, 0x00, 0x00, 0x01};  // the simulated 3C90x card 0
const uint8_t STATION0[6] = {0x00, 0x20, 0xAF, 0x12, 0x34, 0x56};
const uint8_t STATION1[6] = {0x00, 0x20, 0xAF, 0x65, 0x43, 0x21};
const uint8_t OUTSIDE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t GROUP_A[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};
const uint8_t GROUP_B[6] = {0xAB, 0x00, 0x00, 0x02, 0x00, 0x00};

// The station bytes repeat STATION0 and STATION1, and must change with them, as the tests address
// the cards by those. Card 1 has two multicast slots so that a test can fill its list with two
// adds.
const Sim509CardRecord CARDS[2] = {
    {0x0300, 10, 0x0000, {0x00, 0x20, 0xAF, 0x12, 0x34, 0x56}, 14},
    {0x0310, 5, 0xC000, {0x00, 0x20, 0xAF, 0x65, 0x43, 0x21}, 2},
};

// One control request; the error Windows reports for it (0: success).
DWORD Control(HANDLE device, DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
              DWORD* returned = nullptr) {
  // The system writes to this structure until the request ends, so Control may not return before
  // that. A request that the driver keeps waiting, such as an RXFRAME without a frame or a held
  // TXFRAME, would block here without a time limit; those go through Pending or a direct
  // DeviceIoControl.
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), inLength, out, outLength, &bytes, &overlapped);
  // The error is read at once, before another call such as CloseHandle can replace it.
  DWORD error = ok ? 0 : GetLastError();
  if (!ok && error == ERROR_IO_PENDING) {
    ok = GetOverlappedResult(device, &overlapped, &bytes, TRUE);
    error = ok ? 0 : GetLastError();
  }
  CloseHandle(overlapped.hEvent);
  if (returned != nullptr) *returned = bytes;
  return error;
}

// Passing the address of the parameter is sound because Control waits for the end of the request.
DWORD Word(HANDLE device, DWORD code, uint16_t value) { return Control(device, code, &value, 2, nullptr, 0); }

// A request left in flight: an RXFRAME on a 3C509 card or a read on the
// 3C90x card.
struct Pending {
  HANDLE device;
  // The system holds the address of this member and of the buffer's bytes while the request runs,
  // so a Pending has to stay where it was built until the request has ended.
  OVERLAPPED overlapped = {};
  std::vector<uint8_t> buffer;
  DWORD error = 0;
  DWORD bytes = 0;
  bool done = false;

  // An RXFRAME puts 8 bytes of header before the data: the largest frame needs 8 + 1514 = 1522 of
  // the 1524 bytes. A read on the 3C90x card returns the bare frame, so 1514 bytes are enough.
  Pending(HANDLE handle, bool rxFrame) : device(handle), buffer(rxFrame ? SIM_509_FRAME_BUFFER : 1514) {
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD size = static_cast<DWORD>(buffer.size());
    BOOL ok = rxFrame ? DeviceIoControl(device, SIM_509_RXFRAME, nullptr, 0, buffer.data(), size, nullptr, &overlapped)
                      : ReadFile(device, buffer.data(), size, nullptr, &overlapped);
    // A request refused at once has nothing to wait for or cancel, so it counts as done with its
    // error kept. One that succeeds at once stays not done: its event is already set, and Wait
    // then collects the result without a delay.
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
      done = true;
      error = GetLastError();
    }
  }
  // The driver may still write into the buffer, which is freed after this body, so an unfinished
  // request is cancelled and waited for first. This also covers a test that leaves early at a
  // failed ASSERT.
  ~Pending() {
    if (!done) {
      CancelIoEx(device, &overlapped);
      Wait();
    }
    CloseHandle(overlapped.hEvent);
  }
  // Waits for the end (within the hang limit); true when it ended.
  bool Wait() {
    if (done) return true;
    // After a timeout done stays false, so the destructor still knows that the request has to be
    // cancelled.
    if (WaitForSingleObject(overlapped.hEvent, HANG_WAIT_MS) != WAIT_OBJECT_0) return false;
    done = true;
    // The 3C90x driver's success status comes back as an error under Wine.
    error = GetOverlappedResult(device, &overlapped, &bytes, FALSE) ? 0 : GetLastError();
    if (error == NIC_STATUS_SUCCESS) error = 0;
    // The count is taken from the OVERLAPPED itself, so it does not depend on whether the call
    // above reported the success as a success or as an error.
    bytes = static_cast<DWORD>(overlapped.InternalHigh);
    return true;
  }
  // This and the three readers below make sense only for an RXFRAME whose Wait has returned true.
  // The fields are little-endian: bytes 0x00 0x48 give status 0x4800.
  uint16_t Status() const { return static_cast<uint16_t>(buffer[0] | (buffer[1] << 8)); }
  uint16_t Length() const { return static_cast<uint16_t>(buffer[2] | (buffer[3] << 8)); }
  uint32_t Lost() const {
    uint32_t lost;
    std::memcpy(&lost, buffer.data() + 4, 4);
    return lost;
  }
  // The length is the card's own word and is not checked against the buffer: with the data at
  // offset 8 of 1524 bytes it must not exceed 1516. A request that wrote nothing leaves the buffer
  // zeroed and gives an empty vector.
  std::vector<uint8_t> Data() const {
    return std::vector<uint8_t>(buffer.begin() + 8, buffer.begin() + 8 + Length());
  }
};

// The length must be at least 12 to hold both addresses. From byte 12 on, byte i is fill + i
// modulo 256, so two frames with different fills differ in every one of those bytes and cannot be
// mistaken for each other. With fill 1, byte 12 is 13 and byte 255 wraps to 0.
std::vector<uint8_t> Frame(const uint8_t destination[6], const uint8_t source[6], size_t length, uint8_t fill) {
  std::vector<uint8_t> frame(length);
  std::memcpy(frame.data(), destination, 6);
  std::memcpy(frame.data() + 6, source, 6);
  for (size_t i = 12; i < length; ++i) frame[i] = static_cast<uint8_t>(fill + i);
  return frame;
}

// The simulated driver with one 3C90x card and two 3C509 cards.
class Nic509Sim : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new SimService;
    // The registry value is the array as it lies in memory: two records of 14 bytes, 28 in all.
    const auto* bytes = reinterpret_cast<const uint8_t*>(CARDS);
    service_->SetBinary("Simulated509Cards", std::vector<uint8_t>(bytes, bytes + sizeof CARDS));
    ASSERT_EQ(service_->Install({{0, 11, 0x9055, 0x9055}}, {}), "");
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    side_ = Open("Cvn3C90XSim");
    ASSERT_NE(side_, INVALID_HANDLE_VALUE) << GetLastError();
    for (int card = 0; card < 2; ++card) {
      std::string name = "Cvn3C509" + std::to_string(card);
      control_[card] = Open(name.c_str());
      ASSERT_NE(control_[card], INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
      // The second open carries the waiting RXFRAMEs, apart from the control requests on the
      // first. Card state belongs to the card and not to the open, so a setting made through
      // control_ governs what arrives at receive_.
      receive_[card] = Open(name.c_str());
      ASSERT_NE(receive_[card], INVALID_HANDLE_VALUE) << GetLastError();
      uint8_t record[SIM_509_CARD_INIT_SIZE] = {};
      // The same array serves as input and output, which a buffered control code allows, since the
      // system copies through a buffer of its own.
      ASSERT_EQ(Control(control_[card], SIM_509_CARDINIT, record, sizeof record, record, sizeof record), 0u);
    }
    // A test that stopped at a failed ASSERT can leave frames in the tap, and the first Captured
    // of the next test would return those.
    DrainCapture();
  }

  // GoogleTest runs this even when SetUp stopped at a failed ASSERT, so a control_ entry can still
  // be null. The release comes before the handles close, because closing a handle under Wine does
  // not end a waiting RXFRAME.
  void TearDown() override {
    for (HANDLE control : control_) {
      if (control != nullptr) Control(control, SIM_509_CARDRELEASE, nullptr, 0, nullptr, 0);
    }
    for (HANDLE handle : handles_) CloseHandle(handle);
  }

  // The fixture owns the handles opened here and closes them in TearDown, so a test does not close
  // them. A Pending local to a test is destroyed before that, while its handle is still open.
  HANDLE Open(const char* name) {
    HANDLE handle = OpenEthport(name);
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
  }

  // EXPECT is used because ASSERT needs a function that returns void. A failed request gives the
  // zeroed state.
  Sim509State State(uint32_t card) {
    Sim509State state = {};
    EXPECT_EQ(Control(side_, SIM_509_IOCTL_STATE, &card, 4, &state, sizeof state), 0u);
    return state;
  }

  // A failed ASSERT here leaves only this helper, and the test goes on. Tests read State straight
  // after an injection, so they rely on the cards having heard the frame when the request ends.
  void Inject(const std::vector<uint8_t>& frame) {
    ASSERT_EQ(Control(side_, SIM_ETH_IOCTL_INJECT, frame.data(), static_cast<DWORD>(frame.size()), nullptr, 0), 0u);
  }

  // One call takes one frame out of the tap, and an empty vector means that none was left. A test
  // that expects several frames has to call it once for each.
  std::vector<uint8_t> Captured() {
    std::vector<uint8_t> capture(SIM_ETH_CAPTURE_MAX);
    DWORD bytes = 0;
    EXPECT_EQ(Control(side_, SIM_ETH_IOCTL_CAPTURE, nullptr, 0, capture.data(), SIM_ETH_CAPTURE_MAX, &bytes), 0u);
    capture.resize(bytes);
    return capture;
  }

  void DrainCapture() {
    while (!Captured().empty()) {
    }
  }

  // TXFRAME's answer; INT32_MIN when the request itself failed.
  int32_t Send(uint32_t card, const std::vector<uint8_t>& frame) {
    int32_t result = 0;
    DWORD bytes = 0;
    DWORD error = Control(control_[card], SIM_509_TXFRAME, frame.data(), static_cast<DWORD>(frame.size()), &result,
                          sizeof result, &bytes);
    // A request that succeeds with other than four bytes counts as failed too. INT32_MIN cannot be
    // confused with the card's own answers, which run from 0 down to -4.
    return error == 0 && bytes == 4 ? result : INT32_MIN;
  }

  // The filter is set before the receiver goes on, so no frame can be judged by the previous mode.
  // Mode 7 is 1 + 2 + 4: station address, listed multicast addresses and broadcast.
  void ReceiverOn(uint32_t card, uint16_t mode) {
    ASSERT_EQ(Word(control_[card], SIM_509_SETRXMODE, mode), 0u);
    ASSERT_EQ(Word(control_[card], SIM_509_DOCOMMAND, SIM_509_RX_ENABLE), 0u);
  }

  static SimService* service_;
  std::vector<HANDLE> handles_;
  HANDLE side_ = nullptr;
  HANDLE control_[2] = {};
  HANDLE receive_[2] = {};
};
SimService* Nic509Sim::service_;

TEST_F(Nic509Sim, CardInitFillsTheCardsFieldsAndReturnsTheRestAsItCame) {
  HANDLE third = Open("Cvn3C5091");
  ASSERT_NE(third, INVALID_HANDLE_VALUE) << "a third open of the same card";
  uint8_t record[SIM_509_CARD_INIT_SIZE];
  // The pattern gives neighbouring bytes different values, so a byte that the card changed or
  // moved shows up in the comparison with the copy taken below. The copy is needed because the
  // answer overwrites this array.
  for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
  // These land at offsets 26 and 34, which State reports as initSlotCount and initMulticastNeeded.
  // The 14 exceeds card 1's two multicast slots, and CARDINIT is still expected to succeed: the
  // card records the number without judging it.
  const uint32_t slots = 33;
  const uint32_t multicast = 14;
  std::memcpy(record + 26, &slots, 4);
  std::memcpy(record + 34, &multicast, 4);
  uint8_t before[SIM_509_CARD_INIT_SIZE];
  std::memcpy(before, record, sizeof record);
  DWORD bytes = 0;
  ASSERT_EQ(Control(third, SIM_509_CARDINIT, record, sizeof record, record, sizeof record, &bytes), 0u);
  EXPECT_EQ(bytes, SIM_509_CARD_INIT_SIZE);
  EXPECT_EQ(record[0] | (record[1] << 8), 0x0310) << "I/O address";
  EXPECT_EQ(record[2] | (record[3] << 8), 5) << "interrupt";
  EXPECT_EQ(record[4] | (record[5] << 8), 0xC000) << "transceiver";
  EXPECT_EQ(0, std::memcmp(record + 6, STATION1, 6)) << "station address";
  EXPECT_EQ(0, std::memcmp(record + 12, before + 12, sizeof record - 12)) << "the host's part comes back untouched";
  Sim509State state = State(1);
  EXPECT_EQ(state.initSlotCount, 33u);
  EXPECT_EQ(state.initMulticastNeeded, 14u);
  EXPECT_EQ(state.receiverOn, 0);

  // The record has exactly its size.
  EXPECT_EQ(Control(third, SIM_509_CARDINIT, record, 121, record, sizeof record), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Control(third, SIM_509_CARDINIT, record, sizeof record, record, 121), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Nic509Sim, FramesCrossTheWireBothWaysAndShowOnTheTap) {
  HANDLE nic90x = Open("Cvn3C90X0");
  ASSERT_NE(nic90x, INVALID_HANDLE_VALUE) << GetLastError();
  uint16_t mode90x = 0x0005;  // station address and broadcast
  // Control code numbers belong to the device: 0x222020 takes a two-byte filter on the 3C90x card,
  // while on a 3C509 card the same number is RXFRAME, which takes no input.
  ASSERT_EQ(Control(nic90x, 0x222020, &mode90x, 2, nullptr, 0), 0u);
  ASSERT_EQ(Control(nic90x, 0x222000, nullptr, 0, nullptr, 0), 0u);
  ReceiverOn(0, 7);

  // 3C509 to the 3C90x card: the tap has it once TXFRAME has answered.
  Pending read90x(nic90x, false);
  std::vector<uint8_t> out = Frame(CARD90X, STATION0, 1514, 1);
  EXPECT_EQ(Send(0, out), 0);
  EXPECT_EQ(Captured(), out);
  ASSERT_TRUE(read90x.Wait());
  ASSERT_EQ(read90x.error, 0u);
  EXPECT_EQ(std::vector<uint8_t>(read90x.buffer.begin(), read90x.buffer.begin() + read90x.bytes), out);

  // The 3C90x card to the 3C509.
  Pending rx(receive_[0], true);
  std::vector<uint8_t> back = Frame(STATION0, CARD90X, 60, 2);
  HANDLE write90x = nic90x;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The write may stay in flight while the test waits for the frame at the other card, so its
  // OVERLAPPED and event have to live until the wait below has ended it.
  if (!WriteFile(write90x, back.data(), 60, nullptr, &overlapped)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(rx.Wait());
  DWORD written = 0;
  // The result is ignored on purpose: the 3C90x driver's success can come back as an error under
  // Wine. What proves the write is the frame that the 3C509 card received.
  GetOverlappedResult(write90x, &overlapped, &written, TRUE);
  CloseHandle(overlapped.hEvent);
  ASSERT_EQ(rx.error, 0u);
  EXPECT_EQ(rx.bytes, 8u + 60u);
  EXPECT_EQ(rx.Status(), 0);
  EXPECT_EQ(rx.Lost(), 0u);
  EXPECT_EQ(rx.Data(), back);

  // Injected on the wire: a waiting RXFRAME gets it, and so does a later one.
  Pending waiting(receive_[0], true);
  std::vector<uint8_t> first = Frame(BROADCAST, OUTSIDE, 100, 3);
  std::vector<uint8_t> second = Frame(STATION0, OUTSIDE, 64, 4);
  Inject(first);
  // The waiting RXFRAME takes the first frame, so this one finds no reader and the card holds it
  // until the next RXFRAME is posted.
  Inject(second);
  ASSERT_TRUE(waiting.Wait());
  EXPECT_EQ(waiting.Data(), first);
  Pending later(receive_[0], true);
  ASSERT_TRUE(later.Wait());
  EXPECT_EQ(later.Data(), second);

  // Between the two 3C509 cards.
  ReceiverOn(1, 7);
  // The tap still holds the 60-byte frame that the 3C90x card sent above; without this, the last
  // Captured would return that frame and not to1.
  DrainCapture();
  Pending rx1(receive_[1], true);
  std::vector<uint8_t> to1 = Frame(STATION1, STATION0, 80, 5);
  EXPECT_EQ(Send(0, to1), 0);
  ASSERT_TRUE(rx1.Wait());
  EXPECT_EQ(rx1.Data(), to1);
  EXPECT_EQ(Captured(), to1);
}

TEST_F(Nic509Sim, ReceiverCommandsSwitchTheReceiver) {
  Pending rx(receive_[0], true);
  std::vector<uint8_t> dropped = Frame(STATION0, OUTSIDE, 64, 6);
  Inject(dropped);
  // With the receiver off, the frame is counted as filtered and does not end the RXFRAME posted
  // before it. The exact count of 1 holds because CARDINIT in SetUp zeroed the counter.
  Sim509State off = State(0);
  EXPECT_EQ(off.receiverOn, 0);
  EXPECT_EQ(off.framesFiltered, 1u);
  EXPECT_EQ(off.readsPending, 1u) << "the RXFRAME still waits";

  ASSERT_EQ(Word(control_[0], SIM_509_DOCOMMAND, SIM_509_RX_ENABLE), 0u);
  EXPECT_EQ(State(0).lastCommand, SIM_509_RX_ENABLE);
  std::vector<uint8_t> kept = Frame(STATION0, OUTSIDE, 64, 7);
  Inject(kept);
  ASSERT_TRUE(rx.Wait());
  EXPECT_EQ(rx.Data(), kept);

  ASSERT_EQ(Word(control_[0], SIM_509_DOCOMMAND, SIM_509_RX_DISABLE), 0u);
  Inject(kept);
  EXPECT_EQ(State(0).framesHeld, 0u);
  EXPECT_EQ(Word(control_[0], SIM_509_DOCOMMAND, 0x2800), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
      << "other card commands are refused";
}

TEST_F(Nic509Sim, ReceiveModesAndMulticastListFilterFrames) {
  ASSERT_EQ(Control(control_[0], SIM_509_ADDMULTICAST, GROUP_A, 6, nullptr, 0), 0u);
  const uint8_t NEW_STATION[6] = {0xAA, 0x00, 0x04, 0x00, 0x01, 0x04};
  ASSERT_EQ(Control(control_[0], SIM_509_SETADDRESS, NEW_STATION, 6, nullptr, 0), 0u);
  struct Case {
    uint16_t mode;
    const uint8_t* destination;
    bool heard;
  };
  // Mode 0x0007 refuses STATION0 because SETADDRESS replaced it, and GROUP_B because it is not in
  // the list. 0x8007 lets in GROUP_B by its every-multicast bit. 0x0005 lacks bit 0x0002, so even
  // the listed GROUP_A is refused, and 0x0003 lacks the broadcast bit 0x0004. 0x000F has bit
  // 0x0008 and takes a frame for a foreign address.
  const Case cases[] = {
      {0x0007, NEW_STATION, true},  {0x0007, STATION0, false},   {0x0007, BROADCAST, true},
      {0x0007, GROUP_A, true},      {0x0007, GROUP_B, false},    {0x8007, GROUP_B, true},
      {0x0005, GROUP_A, false},     {0x0003, BROADCAST, false},  {0x000F, OUTSIDE, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Word(control_[0], SIM_509_SETRXMODE, c.mode), 0u);
    ASSERT_EQ(Word(control_[0], SIM_509_DOCOMMAND, SIM_509_RX_ENABLE), 0u);
    // No RXFRAME is waiting in this test, so a frame that passes the filter stays held and raises
    // the count by one. The purge at the end of the round keeps the queue from filling up as cases
    // are added.
    uint32_t heldBefore = State(0).framesHeld;
    Inject(Frame(c.destination, OUTSIDE, 64, 8));
    EXPECT_EQ(State(0).framesHeld, heldBefore + (c.heard ? 1 : 0))
        << "mode " << std::hex << c.mode << " destination byte 0 " << int{c.destination[0]};
    ASSERT_EQ(Control(control_[0], SIM_509_RXPURGE, nullptr, 0, nullptr, 0), 0u);
  }
  EXPECT_EQ(State(0).framesHeld, 0u) << "purged";

  // Card 1's list holds two addresses; a third add fails with error 87.
  ASSERT_EQ(Control(control_[1], SIM_509_ADDMULTICAST, GROUP_A, 6, nullptr, 0), 0u);
  // The repeat must not use up a slot: card 1 has two, and the add of GROUP_B after it would
  // otherwise find the list full.
  ASSERT_EQ(Control(control_[1], SIM_509_ADDMULTICAST, GROUP_A, 6, nullptr, 0), 0u) << "the same address again";
  ASSERT_EQ(Control(control_[1], SIM_509_ADDMULTICAST, GROUP_B, 6, nullptr, 0), 0u);
  EXPECT_EQ(Control(control_[1], SIM_509_ADDMULTICAST, OUTSIDE, 6, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(Control(control_[1], SIM_509_REMOVEMULTICAST, GROUP_A, 6, nullptr, 0), 0u);
  Sim509State state = State(1);
  ASSERT_EQ(state.multicastCount, 1);
  // GROUP_A was in the first place; after its removal GROUP_B is found there, so the list stays
  // packed from index 0.
  EXPECT_EQ(0, std::memcmp(state.multicast[0], GROUP_B, 6));
  ASSERT_EQ(Control(control_[1], SIM_509_CLEARMULTICAST, nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(State(1).multicastCount, 0);
}

TEST_F(Nic509Sim, LoopbackReturnsFramesToTheCardOnly) {
  ReceiverOn(0, 7);
  // Card 1 takes every frame on the wire, so a looped frame that leaked out would show up in its
  // framesHeld.
  ReceiverOn(1, 0x000F);
  for (uint16_t loopback : {0x1000, 0x2000, 0x4000}) {
    ASSERT_EQ(Word(control_[0], SIM_509_SETLOOPBACK, loopback), 0u);
    Pending rx(receive_[0], true);
    // The fill is 0x10, 0x20 or 0x40, so a frame left over from an earlier round would not match.
    // The card sends to its own address, which mode 7 lets through its receiver.
    std::vector<uint8_t> frame = Frame(STATION0, STATION0, 100, static_cast<uint8_t>(loopback >> 8));
    EXPECT_EQ(Send(0, frame), 0);
    ASSERT_TRUE(rx.Wait());
    EXPECT_EQ(rx.Data(), frame);
    EXPECT_TRUE(Captured().empty()) << "loopback " << loopback << " keeps the frame off the wire";
  }
  // This has to be checked before loopback is switched off: the frame sent after that goes on the
  // wire, where card 1 hears it.
  EXPECT_EQ(State(1).framesHeld, 0u) << "the promiscuous card heard nothing";
  // 0x3000 combines two valid values, and the card accepts just one at a time.
  EXPECT_EQ(Word(control_[0], SIM_509_SETLOOPBACK, 0x3000), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(Word(control_[0], SIM_509_SETLOOPBACK, 0), 0u);
  std::vector<uint8_t> frame = Frame(OUTSIDE, STATION0, 64, 9);
  EXPECT_EQ(Send(0, frame), 0);
  EXPECT_EQ(Captured(), frame);
}

TEST_F(Nic509Sim, ReceiveStatusesAndLostFrames) {
  ReceiverOn(0, 7);
  // A frame too long for a slot: its first 1514 bytes, flagged oversize.
  std::vector<uint8_t> longFrame = Frame(STATION0, OUTSIDE, 1530, 10);
  Inject(longFrame);
  {
    Pending rx(receive_[0], true);
    ASSERT_TRUE(rx.Wait());
    EXPECT_EQ(rx.Status(), SIM_509_STATUS_OVERSIZE);
    EXPECT_EQ(rx.Length(), 1514);
    EXPECT_EQ(rx.Data(), std::vector<uint8_t>(longFrame.begin(), longFrame.begin() + 1514));
  }
  // The fault switch flags the next frame only.
  Sim509RxFault fault = {0, 0x5800, 0, 1};
  // The switch is set before both frames are injected, so the loop below expects 0x5800 with lost
  // flag 1 on the first frame, and status 0 with flag 0 on the second.
  ASSERT_EQ(Control(side_, SIM_509_IOCTL_RXFAULT, &fault, sizeof fault, nullptr, 0), 0u);
  Inject(Frame(STATION0, OUTSIDE, 64, 11));
  Inject(Frame(STATION0, OUTSIDE, 64, 12));
  for (uint16_t status : {0x5800, 0x0000}) {
    Pending rx(receive_[0], true);
    ASSERT_TRUE(rx.Wait());
    EXPECT_EQ(rx.Status(), status);
    EXPECT_EQ(rx.Lost(), status != 0 ? 1u : 0u);
  }
  // A full queue drops frames; the next frame kept says so.
  for (uint32_t i = 0; i < SIM_509_RX_QUEUE + 2; ++i) Inject(Frame(STATION0, OUTSIDE, 64, static_cast<uint8_t>(i)));
  // 18 frames were injected with no RXFRAME waiting: the card holds the first 16 and drops the
  // last two.
  Sim509State state = State(0);
  EXPECT_EQ(state.framesHeld, SIM_509_RX_QUEUE);
  EXPECT_EQ(state.framesLost, 2u);
  // These frames came in before the drops, so the lost flag must not appear on them. Reading them
  // out also makes the room in which the next frame can be kept and carry the flag.
  for (uint32_t i = 0; i < SIM_509_RX_QUEUE; ++i) {
    Pending rx(receive_[0], true);
    ASSERT_TRUE(rx.Wait());
    EXPECT_EQ(rx.Lost(), 0u) << "frames held before the loss";
  }
  std::vector<uint8_t> after = Frame(STATION0, OUTSIDE, 64, 13);
  Inject(after);
  Pending rx(receive_[0], true);
  ASSERT_TRUE(rx.Wait());
  EXPECT_EQ(rx.Lost(), 1u);
  EXPECT_EQ(rx.Data(), after);
}

TEST_F(Nic509Sim, SendResultsAndFailingCodes) {
  // 1515 and 13 bytes lie just outside the accepted range of 14 to 1514.
  EXPECT_EQ(Send(0, Frame(OUTSIDE, STATION0, 1515, 1)), -1);
  EXPECT_EQ(Send(0, Frame(OUTSIDE, STATION0, 13, 1)), -1);
  EXPECT_TRUE(Captured().empty());
  Sim509TxResult collisions = {0, -3};
  ASSERT_EQ(Control(side_, SIM_509_IOCTL_TXRESULT, &collisions, sizeof collisions, nullptr, 0), 0u);
  std::vector<uint8_t> frame = Frame(OUTSIDE, STATION0, 64, 2);
  EXPECT_EQ(Send(0, frame), -3);
  EXPECT_TRUE(Captured().empty()) << "a failed send leaves the wire alone";
  EXPECT_EQ(Send(0, frame), 0);
  EXPECT_EQ(Captured(), frame);

  // A driver failure of one code, once, with the status as the host sees it.
  Sim509FailCode fail = {1, SIM_509_SETRXMODE, 0xE0221005};
  ASSERT_EQ(Control(side_, SIM_509_IOCTL_FAILCODE, &fail, sizeof fail, nullptr, 0), 0u);
  EXPECT_EQ(Word(control_[1], SIM_509_SETRXMODE, 7), 0xE0221005u);
  EXPECT_EQ(Word(control_[1], SIM_509_SETRXMODE, 7), 0u);
  // 0x222030 is the next code after CARDRELEASE, the last that the card knows.
  EXPECT_EQ(Control(control_[0], 0x222030, nullptr, 0, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  uint32_t missing = 2;
  Sim509State state;
  EXPECT_EQ(Control(side_, SIM_509_IOCTL_STATE, &missing, 4, &state, sizeof state),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A held send waits, off the wire, until the hold ends; then it goes out
// and is answered as usual.
TEST_F(Nic509Sim, AHeldSendGoesOutWhenTheHoldEnds) {
  Sim509HoldTx hold = {0, 1};
  ASSERT_EQ(Control(side_, SIM_509_IOCTL_HOLDTX, &hold, sizeof hold, nullptr, 0), 0u);
  std::vector<uint8_t> frame = Frame(OUTSIDE, STATION0, 64, 3);
  // Starting from a value that the card does not answer shows that the 0 checked at the end was
  // written by the driver. The variable is the request's output, so it has to stay valid until the
  // request ends.
  int32_t result = INT32_MIN;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Send cannot be used for this request: it waits for the end, which comes only after the hold is
  // lifted further down.
  BOOL ok = DeviceIoControl(control_[0], SIM_509_TXFRAME, frame.data(), static_cast<DWORD>(frame.size()), &result,
                            sizeof result, nullptr, &overlapped);
  ASSERT_TRUE(!ok && GetLastError() == ERROR_IO_PENDING);
  EXPECT_EQ(State(0).sendsHeld, 1u);
  EXPECT_TRUE(Captured().empty());
  EXPECT_EQ(Send(0, frame), 0) << "a second send goes out at once";
  EXPECT_EQ(Captured(), frame);
  hold.hold = 0;
  ASSERT_EQ(Control(side_, SIM_509_IOCTL_HOLDTX, &hold, sizeof hold, nullptr, 0), 0u);
  DWORD bytes = 0;
  EXPECT_TRUE(GetOverlappedResult(control_[0], &overlapped, &bytes, TRUE));
  CloseHandle(overlapped.hEvent);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(result, 0);
  // The second send's copy was taken from the tap above, so this equal frame can only be the held
  // one.
  EXPECT_EQ(Captured(), frame);
  EXPECT_EQ(State(0).sendsHeld, 0u);
}

// Wine sends no cleanup when a handle closes; CARDRELEASE and the
// system's cancel end a waiting RXFRAME.
TEST_F(Nic509Sim, CardReleaseAndCancelEndWaitingFrames) {
  ReceiverOn(0, 7);
  // The count is compared with a starting value because TearDown releases the cards after every
  // test, and the counters that CARDINIT resets are those of frames.
  uint32_t releases = State(0).cardReleases;
  Pending cancelled(receive_[0], true);
  Pending released(receive_[0], true);
  EXPECT_EQ(State(0).readsPending, 2u);
  // Naming the OVERLAPPED cancels that one request; the other RXFRAME on the same handle goes on
  // waiting.
  ASSERT_TRUE(CancelIoEx(receive_[0], &cancelled.overlapped));
  ASSERT_TRUE(cancelled.Wait());
  EXPECT_EQ(cancelled.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(State(0).readsPending, 1u);
  // The release is sent on the control open and ends an RXFRAME posted on the other one, since it
  // acts on the whole card.
  ASSERT_EQ(Control(control_[0], SIM_509_CARDRELEASE, nullptr, 0, nullptr, 0), 0u);
  ASSERT_TRUE(released.Wait());
  EXPECT_EQ(released.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  Sim509State state = State(0);
  EXPECT_EQ(state.readsPending, 0u);
  EXPECT_EQ(state.receiverOn, 0);
  EXPECT_EQ(state.cardReleases, releases + 1);
}

}  // namespace
