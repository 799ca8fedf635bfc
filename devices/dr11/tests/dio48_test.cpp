// DIO48 lines against the simulated board, with EVTLATCH.DLL and the
// ACCES32.DLL stand-in over the interrupt-capture service's stand-in: the
// configuration checks, the port sequences of the requests and of reset as
// the card's port log shows them, and the change thread's events and data.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "core/log/initmsg.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/dr11/dio48.h"
#include "evtlatch/evtlatchrecords.h"
#include "sim/boarddrv/boarddrvservice.h"
#include "sim/evtlatchdrv/evtlatchsim.h"
#include "testsupport/heapreuse.h"
#include "testsupport/programrun.h"
#include "testsupport/waits.h"

DeviceType* const gDeviceTypeTable[] = {&gDio48Type, nullptr};

namespace {

constexpr uint32_t BASE0 = 0xD000, BASE2 = 0xD800;

// Fills the whole list whatever count says, so a count below or above the list size can be tried.
// Card 2 gets ports at 0xD000 + 2 * 0x400 = 0xD800, 0x100 + 16 = 272 and 9 + 2 = 11, the numbers
// the start message test expects.
CardList Cards(uint32_t count, uint16_t driverVersion = 0x14) {
  CardList list = {};
  list.count = count;
  list.driverVersion = driverVersion;
  for (uint32_t n = 0; n < EVL_MAX_CARDS; n++) {
    list.cards[n] = {0, 0xD000 + 0x400 * n, static_cast<uint16_t>(0x100 + 8 * n), static_cast<uint8_t>(9 + n), 0};
  }
  return list;
}

struct Access {
  uint32_t port;
  uint16_t value;
  bool write;
  int width;
  bool operator==(const Access&) const = default;
};
// Googletest prints mismatches through this: a byte write of 0x70 to 0xD806 shows as "out1
// d806=70".
std::ostream& operator<<(std::ostream& out, const Access& a) {
  return out << (a.write ? "out" : "in") << a.width << " " << std::hex << a.port << "=" << a.value;
}
// The helpers without W stand for one-byte accesses, those with W for two-byte ones, so an
// expected log also fixes the access width.
Access Out(uint32_t port, uint16_t value) { return {port, value, true, 1}; }
Access OutW(uint32_t port, uint16_t value) { return {port, value, true, 2}; }
Access In(uint32_t port, uint16_t value) { return {port, value, false, 1}; }
Access InW(uint32_t port, uint16_t value) { return {port, value, false, 2}; }

class Dio48Lines : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    SetDllDirectoryA(BinPath("").c_str());
    // The start message test compares the whole text, so messages left by an earlier test must go.
    InitMessagesClear();
  }
  void TearDown() override {
    RoadTest::TearDown();
    // Lines whose creation stopped with an error.
    while (gDio48Type.controllers) gDio48Type.Delete(gDio48Type.controllers->units);
    // Still invalid in a test that never started the service.
    if (wire_ != INVALID_HANDLE_VALUE) CloseHandle(wire_);
  }

  // The service stand-in with these cards, started for the test.
  void StartService(const CardList& list) {
    service_ = std::make_unique<BoardDriverService>("EVTLATCH", nullptr, "EVTLATCH.sys");
    service_->SetBinary("CardList", &list, sizeof list);
    // The ASSERT macros leave the function with a plain return, which is why this helper and
    // Change return void.
    ASSERT_TRUE(service_->Start()) << service_->error();
    wire_ = CreateFileA("\\\\.\\EVTLATCH", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(wire_, INVALID_HANDLE_VALUE);
  }
  // A started line whose device block holds the done-word mode.
  Unit* StartedLine(const std::string& options, uint8_t doneWordMode) {
    // Each line gets its own 0x20 bytes: offsets 0, 0x20, 0x40 for the first three. The block must
    // be filled before Line starts the unit, because the start already acts on it.
    FarPointer block = MakeFarPointer(0x2000, static_cast<uint16_t>(0x20 * lines_++));
    // The 0xFF bytes are markers: a data or done word that still reads 0xFFFF was never written,
    // and byte 7 must turn to 0 at the start.
    uint8_t bytes[8] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, doneWordMode, 0xFF};
    SimWriteMemory(board(), FarToLinear(block), bytes, sizeof bytes);
    return Line(&gDio48Type, options);
  }
  std::vector<Access> PortLog() {
    EvlSimPort entries[EVLSIM_PORT_LOG];
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(wire_, IOCTL_EVLSIM_PORTLOG, nullptr, 0, entries, sizeof entries, &bytes, nullptr));
    std::vector<Access> log;
    for (DWORD i = 0; i < bytes / sizeof(EvlSimPort); i++) {
      log.push_back({entries[i].port, entries[i].value, entries[i].write != 0, entries[i].width});
    }
    return log;
  }
  // Plays the outside world: sets the card's input word to data and reports status, whose low two
  // bits are the request lines.
  void Change(uint32_t card, uint8_t status, uint16_t data) {
    EvlSimChange change = {card, status, 0, data};
    DWORD bytes;
    ASSERT_TRUE(DeviceIoControl(wire_, IOCTL_EVLSIM_CHANGE, &change, sizeof change, nullptr, 0, &bytes, nullptr));
  }
  // Runs on the calling thread, so the port accesses are in the log when it returns.
  uint32_t Request(Unit* unit, uint16_t code, uint32_t argument) {
    UnitRequest request{unit->physicalIndex, code, argument};
    return gDio48Type.Request(unit, &request);
  }
  // Waits until the unit's data word reads value.
  bool WaitData(Unit* unit, uint16_t value) {
    // The change thread gives no signal for the data word, so it is polled. The unsigned
    // subtraction stays right when the tick count wraps.
    for (DWORD start = GetTickCount(); GetTickCount() - start < HANG_WAIT_MS; Sleep(2)) {
      if (Word(unit, DIO48_BLOCK_DATA) == value) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<BoardDriverService> service_;
  HANDLE wire_ = INVALID_HANDLE_VALUE;
  // Lines started so far, which picks the next block offset; googletest builds a new fixture per
  // test, so it begins at 0.
  int lines_ = 0;
};

// Versions are hexadecimal on both sides: 0x15 is printed as 15, and the option text 15 matches
// it.
TEST_F(Dio48Lines, ConfigurationChecksTheCardListAndItsVersions) {
  struct Case {
    uint32_t count;
    uint16_t driverVersion;
    std::string options;
    std::string message;  // "" when the line is accepted
  } cases[] = {
      {1, 0x14, "/UNIT:1", "Only /Unit:0 was reported by the driver"},
      {4, 0x14, "/UNIT:4", "Unit number must be from 0 to 3"},
      {4, 0x14, "/UNIT:3", ""},
      {4, 0x14, "/UNIT:65538", "Unit number must be from 0 to 3"},  // not card 2 by its low 16 bits
      {1, 0x14, "/UNIT:65536", "Only /Unit:0 was reported by the driver"},
      {12, 0x14, "/UNIT:8", "Unit number must be from 0 to 7"},  // the count clamped to the list
      {0, 0x14, "", "Driver returned invalid number of cards: 0"},
      {2, 0x15, "", "The SYS version is 15 and I expected 14. Use /SYSVersion:15 to override."},
      {2, 0x15, "/SYSVersion:15", ""},
      {2, 0x14, "/DLLVersion:12", "The DLL version is 11 and I expected 12. Use /DLLVersion:11 to override."},
      {2, 0x14, "/Vector:300", "Invalid option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " cards, " + c.options);
    StartService(Cards(c.count, c.driverVersion));
    if (c.message.empty()) {
      Unit* unit = Create(&gDio48Type, c.options);
      // Deleted at once so that the next case meets neither this unit nor its card in use.
      gDio48Type.Delete(unit);
    } else {
      HookCall call = ExpectHook([&] { Create(&gDio48Type, c.options); });
      EXPECT_EQ(call.kind, HookCall::CONFIG);
      EXPECT_EQ(call.message, c.message);
      while (gDio48Type.controllers) gDio48Type.Delete(gDio48Type.controllers->units);
    }
  }
}

TEST_F(Dio48Lines, NoServiceStopsTheConfiguration) {
  BoardDriverService gone("EVTLATCH", nullptr, "EVTLATCH.sys");
  ASSERT_TRUE(gone.Clear());
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  // The result is ignored: a file that is not there serves the test just as well.
  DeleteFileA((std::string(system) + "\\drivers\\EVTLATCH.sys").c_str());
  HookCall call = ExpectHook([&] { Create(&gDio48Type, ""); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Driver won't respond to request for card information");
}

TEST_F(Dio48Lines, CreateAnnouncesTheCardAndSetsItsModes) {
  StartService(Cards(4));
  Unit* unit = Create(&gDio48Type, "/UNIT:2");
  EXPECT_EQ(unit->number, 2);
  EXPECT_EQ(std::string(InitMessagesText()), "Starting DIO48 2/3 (Addr:D800 IRQ:11 PCI:272)\r\n");
  // Creation writes only the two 8255 modes. 0x89 makes ports A and B outputs and C an input; 0x92
  // makes A and B inputs and C an output. Hence data out at base + 0, request lines at + 2, data
  // in at + 4 and control at + 6.
  EXPECT_EQ(PortLog(), (std::vector<Access>{Out(BASE2 + 3, 0x89), Out(BASE2 + 7, 0x92)}));
}

TEST_F(Dio48Lines, RequestsDriveTheControlPortAsTheirTablesSay) {
  StartService(Cards(4));
  Unit* plain = StartedLine("/UNIT:0", 0);
  Unit* done = StartedLine("/UNIT:2", 1);
  EXPECT_EQ(Word(done, 6) >> 8, 0) << "byte 7 cleared at start";
  PortLog();

  // CSR: the argument's low four bits into bits 4-7 of the shadow, whose
  // bits 6-7 are kept: 0x40 with 3 gives 0x70.
  Request(plain, REQUEST_DR11C_WRITE_CSR, 0xF4);
  Request(plain, REQUEST_DR11C_WRITE_CSR, 3);
  Request(plain, REQUEST_DR11C_READ_CSR, 0);
  // Two writes for three requests: reading the CSR touches no port.
  EXPECT_EQ(PortLog(), (std::vector<Access>{Out(BASE0 + 6, 0x40), Out(BASE0 + 6, 0x70)}));
  // Argument 0 clears bits 4-5 but keeps bit 6, so the shadow goes from 0x70 to 0x40, not to 0.
  Request(plain, REQUEST_DR11C_WRITE_CSR, 0);
  Request(plain, REQUEST_DR11C_WRITE_CSR, 3);
  EXPECT_EQ(PortLog(), (std::vector<Access>{Out(BASE0 + 6, 0x40), Out(BASE0 + 6, 0x70)}));

  // Data out with each pulse selector, shadow 0x70.
  struct Pulse {
    // Bits 16 and up of the argument; the low 16 bits are the data. Selectors 1, 2 and 3 lay 0x8C,
    // 0x84 and 0x88 over the shadow, so 0x70 gives 0xFC, 0xF4 and 0xF8.
    uint32_t selector;
    int pulse;  // -1: none
  } pulses[] = {{0, -1}, {1, 0xFC}, {2, 0xF4}, {3, 0xF8}, {4, -1}, {0xFF, -1}};
  for (const Pulse& p : pulses) {
    SCOPED_TRACE(p.selector);
    Request(plain, REQUEST_DR11C_WRITE_DBR, p.selector << 16 | 0xABCD);
    std::vector<Access> expected = {OutW(BASE0, 0xABCD)};
    if (p.pulse >= 0) {
      expected.push_back(Out(BASE0 + 6, static_cast<uint16_t>(p.pulse)));
      // The pulse ends by writing the unchanged shadow back.
      expected.push_back(Out(BASE0 + 6, 0x70));
    }
    EXPECT_EQ(PortLog(), expected);
  }
  EXPECT_EQ(Word(plain, DIO48_BLOCK_DONE), 0xFFFF) << "no done word without the mode";

  // Data in: the mode decides who reads the input word.
  Change(2, 0, 0x1357);
  Change(0, 0, 0x2468);
  Request(plain, REQUEST_DR11C_READ_DBR, 0);
  // No input read here, since the change thread delivers the word in this mode. The strobe bit
  // 0x40 is already set in shadow 0x70, so both writes look alike; the other line, with shadow 0,
  // shows 0x40 and then 0.
  EXPECT_EQ(PortLog(), (std::vector<Access>{Out(BASE0 + 6, 0x70), Out(BASE0 + 6, 0x70)}));
  Request(done, REQUEST_DR11C_WRITE_DBR, 1 << 16 | 0x0001);
  EXPECT_EQ(Word(done, DIO48_BLOCK_DONE), 1);
  // The write request has just set the done word to 1; it is zeroed so that the 1 checked below
  // can only come from the read.
  SimWriteMemory(board(), FarToLinear(FarAdd(done->deviceBlock, DIO48_BLOCK_DONE)), "\0\0", 2);
  PortLog();
  Request(done, REQUEST_DR11C_READ_DBR, 0);
  EXPECT_EQ(PortLog(), (std::vector<Access>{Out(BASE2 + 6, 0x40), InW(BASE2 + 4, 0x1357), Out(BASE2 + 6, 0)}));
  EXPECT_EQ(Word(done, DIO48_BLOCK_DATA), 0x1357);
  EXPECT_EQ(Word(done, DIO48_BLOCK_DONE), 1);
}

TEST_F(Dio48Lines, ChangesReachOnlyTheirCardsUnit) {
  StartService(Cards(4));
  Unit* first = StartedLine("/UNIT:0", 0);
  Unit* third = StartedLine("/UNIT:2", 0);
  Unit* reading = StartedLine("/UNIT:3", 1);

  Change(2, 1, 0x5555);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  std::vector<BoardEvent> events = SimTakeEvents(board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].deviceId, third->x86DeviceId);
  EXPECT_EQ(events[0].code, EVENT_DR11C_REQUEST);
  EXPECT_EQ(events[0].value, 1u << 16);
  // Polled even though the event has arrived, as the event does not promise that the data word is
  // written yet.
  EXPECT_TRUE(WaitData(third, 0x5555));
  EXPECT_EQ(Word(first, DIO48_BLOCK_DATA), 0xFFFF);

  // The same request lines post nothing; the new data is still written.
  Change(2, 1 | 4, 0x6666);
  // Waiting here makes sure the thread has handled this change before the next one; an event
  // wrongly posted for it would then be counted below.
  EXPECT_TRUE(WaitData(third, 0x6666));
  Change(2, 3, 0x6666);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  events = SimTakeEvents(board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value, 3u << 16);

  // In done-word mode the thread posts the lines but leaves the data word.
  Change(3, 2, 0x7777);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  events = SimTakeEvents(board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].deviceId, reading->x86DeviceId);
  Change(2, 3, 0x1111);  // a later change on another card: the thread has passed card 3's
  EXPECT_TRUE(WaitData(third, 0x1111));
  EXPECT_EQ(Word(reading, DIO48_BLOCK_DATA), 0xFFFF);
}

TEST_F(Dio48Lines, BusResetAndDelete) {
  StartService(Cards(4));
  Unit* plain = StartedLine("/UNIT:0", 0);
  Unit* done = StartedLine("/UNIT:2", 1);
  // Gives card 2 lines and data that differ from card 0's zeros, so a reset that read the wrong
  // card would show.
  Change(2, 2, 0x4242);
  ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
  SimTakeEvents(board());
  // Leaves 0x50 in the shadow; the zeros expected at base + 6 show that the reset does not carry
  // it over.
  Request(done, REQUEST_DR11C_WRITE_CSR, 5);
  PortLog();

  gDio48Type.Reset(plain->controller);
  // Units newest first.
  std::vector<Access> expected;
  for (Unit* unit : {done, plain}) {
    uint32_t base = unit == done ? BASE2 : BASE0;
    // Outputs are zeroed first, then the modes are written again without bit 7 (0x89 becomes 9,
    // 0x92 becomes 0x12), control is pulsed with 3, and the inputs are read last. At base + 11 the
    // done-word mode adds 0x18 to 0x23.
    std::vector<Access> one = {OutW(base, 0),         Out(base + 6, 0),    Out(base + 3, 9),
                               Out(base + 7, 0x12),   Out(base + 6, 3),    Out(base + 6, 0),
                               Out(base + 11, unit == done ? 0x3B : 0x23), In(base + 2, unit == done ? 2 : 0),
                               InW(base + 4, unit == done ? 0x4242 : 0)};
    expected.insert(expected.end(), one.begin(), one.end());
  }
  EXPECT_EQ(PortLog(), expected);
  ASSERT_TRUE(SimWaitEvents(board(), 2, HANG_WAIT_MS));
  std::vector<BoardEvent> events = SimTakeEvents(board());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].deviceId, done->x86DeviceId);
  EXPECT_EQ(events[0].value, 2u << 16);
  EXPECT_EQ(events[1].value, 0u);
  // The reset fills the data word even in done-word mode, where the change thread leaves it alone.
  EXPECT_EQ(Word(done, DIO48_BLOCK_DATA), 0x4242);
  EXPECT_EQ(Word(plain, DIO48_BLOCK_DATA), 0);

  // Delete ends the change thread (its request aborted) and quiets the card.
  Delete(done);
  EXPECT_EQ(PortLog(), (std::vector<Access>{Out(BASE2 + 6, 3), Out(BASE2 + 6, 0), OutW(BASE2, 0)}));
  Delete(plain);
  EXPECT_EQ(gDio48Type.controllers, nullptr);
}

// A request that a request thread took up before the exit and serves after
// the unit was deleted finds the unit's record and the libraries in place,
// and leaves the quieted card alone.
TEST_F(Dio48Lines, ALateRequestFindsTheDeletedUnitAndLeavesTheCardQuiet) {
  StartService(Cards(1));
  Unit* unit = StartedLine("/UNIT:0", 1);
  void* record = unit->privateRecord;
  // Measured while the record is surely live, for the probe after the delete.
  const size_t size = HeapBlockSize(record);
  Delete(unit);
  EXPECT_EQ(gDio48Type.controllers, nullptr);
  // Asks the heap for blocks of the same size; getting this address back would mean the record had
  // been freed.
  EXPECT_FALSE(HeapHandsOutAgain(record, size)) << "the record was freed";
  PortLog();
  // On a live unit both requests would write ports, so the empty log below shows that they were
  // dropped.
  Request(unit, REQUEST_DR11C_WRITE_DBR, 0x1234 | 1u << 16);
  Request(unit, REQUEST_DR11C_READ_DBR, 0);
  EXPECT_EQ(PortLog(), std::vector<Access>{});
}

}  // namespace
