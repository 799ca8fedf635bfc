// DCI1100-family lines against the simulated board and the DR11-W card
// drivers' stand-in: the options and the control open, the calls of start-up, each
// request as the card's call log and the device block show it, transfers
// in both directions with their DONE events, attention, the transfers the
// PDP-11 cannot have, delete with a transfer out, and the fatal messages of
// failing card calls on the request side.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/board/boardaddress.h"
#include "core/bringup/identity.h"
#include "core/framework/requests.h"
#include "core/log/buslog.h"
#include "core/log/syserror.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/dr11/dci1100.h"
#include "devices/dr11/tests/dci11wire.h"
#include "testsupport/waits.h"

// The list ends with a null entry. TearDown deletes leftovers from these same four types, so a
// type added here has to be added there as well.
DeviceType* const gDeviceTypeTable[] = {&gDci1100Type, &gDci1110Type, &gDci1109Type, &gDci1111Type, nullptr};

namespace {

constexpr uint16_t MEMORY_KB = 256;
// 256 * 1024 = 262144 bytes, or 0x40000. The memory limit cases count back from this value, so
// they stay right if the size changes.
constexpr uint32_t MEMORY_BYTES = MEMORY_KB * 1024;

// The system's text for an error number is looked up at run time, so expected messages match
// whatever wording or language the machine uses.
std::string ErrorText(DWORD error) {
  char text[256];
  return SystemErrorMessage(error, text, sizeof text);
}

// Neighbouring bytes differ by 7, modulo 256, so swapped, shifted or missing bytes show up in a
// comparison. Pattern(6, 0x40) gives 40 47 4E 55 5C 63.
std::string Pattern(size_t bytes, uint8_t seed) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; i++) data[i] = static_cast<char>(seed + i * 7);
  return data;
}

// Fixture that keeps every line it has started in lines_, so that a test may stop at any assertion
// and TearDown still deletes its units while the board and the wire exist.
class Dci11Lines : public RoadTest {
 protected:
  // The old size is saved before the global is overwritten, and the constructor runs before SetUp,
  // so the board is set up with 256 KB already in place. The destructor puts the size back for
  // whatever test runs next in the process.
  Dci11Lines() : savedKb_(gBoardIdentity.j11MemoryKb) { gBoardIdentity.j11MemoryKb = MEMORY_KB; }
  ~Dci11Lines() override { gBoardIdentity.j11MemoryKb = savedKb_; }

  void SetUp() override {
    RoadTest::SetUp();
    std::string why;
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
    ASSERT_TRUE(wire.Start(&why)) << why;
  }
  void TearDown() override {
    // Lines go in the reverse order of their start. The loop doesn't check whether a unit still
    // exists, so a test that deletes one itself must call Forget first or it would be deleted
    // twice.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) (*it)->controller->type->Delete(*it);
    // Lines whose creation stopped with an error.
    for (DeviceType* type : {&gDci1100Type, &gDci1110Type, &gDci1109Type, &gDci1111Type}) {
      while (type->controllers) type->Delete(type->controllers->units);
    }
    // The units are gone by now. Delete resets attention on the card, so the wire has to outlive
    // it and is stopped last.
    RoadTest::TearDown();
    wire.Stop();
  }

  // A started line whose device block holds the given bytes first (the
  // option byte 0x22 and the write-side byte 0x28 among them).
  Unit* Started(DeviceType* type, const std::string& options, uint8_t optionByte = 0, uint8_t writeSide = 0) {
    Unit* unit = Create(type, options);
    // Id and block place both follow from the number of lines held: the first gets 0x200 and
    // offset 0, the second 0x201 and offset 0x40. Blocks are 0x30 bytes long and so never overlap.
    // Forget lowers the number, so start all the lines a test needs before forgetting one, or a
    // place still in use is given out again.
    unit->x86DeviceId = static_cast<uint16_t>(0x200 + lines_.size());
    unit->deviceBlock = MakeFarPointer(0x2800, static_cast<uint16_t>(0x40 * lines_.size()));
    uint8_t block[0x30] = {};
    block[DCI11_BLOCK_OPTIONS] = optionByte;
    block[DCI11_BLOCK_WRITE_SIDE] = writeSide;
    // The block has to be in board memory before Start, because the start-up calls depend on it:
    // bit 0 of the option byte turns into configuration 0x4000, and a write-side byte of 1 into a
    // side value of 2.
    SimWriteMemory(board(), FarToLinear(unit->deviceBlock), block, sizeof block);
    // Recorded before Start, so that a unit whose Start ends in a fatal message is still known to
    // TearDown.
    lines_.push_back(unit);
    type->Start(unit);
    return unit;
  }
  // Takes the unit off the list without deleting it; the caller does that next. The return right
  // after erase matters, since erase invalidates the iterator.
  void Forget(Unit* unit) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (*it == unit) {
        lines_.erase(it);
        return;
      }
    }
  }
  // Calls the type's Request directly on the test's thread, so the card calls it makes itself are
  // in the log when it returns. What a transfer or attention does later still has to be waited
  // for.
  uint32_t Request(Unit* unit, uint16_t code, uint32_t argument) {
    UnitRequest request{unit->physicalIndex, code, argument};
    return unit->controller->type->Request(unit, &request);
  }
  // The transfer's place in the device block: words as the PDP-11 counts
  // them (0x10000 minus the count) and the address.
  void Transfer(Unit* unit, uint32_t words, uint32_t address) {
    // 8 words are stored as 0xFFF8. The full 0x10000 words become 0, which is how a block asks for
    // 65536 words.
    uint16_t count = static_cast<uint16_t>(0x10000 - words);
    SimWriteMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, DCI11_BLOCK_WORD_COUNT)), &count, 2);
    SimWriteMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, DCI11_BLOCK_ADDRESS)), &address, 4);
  }
  // The one event the unit posted next.
  BoardEvent NextEvent() {
    // Takes everything that is queued and expects exactly one event, so a surplus event fails the
    // test here. EXPECT is used because ASSERT can't return from a function with a result; with
    // nothing queued, a zeroed event goes back instead of an access to an empty vector.
    EXPECT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS));
    std::vector<BoardEvent> events = SimTakeEvents(board());
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? BoardEvent{} : events[0];
  }
  // Zeroes the DONE word, so that a 1 found there later must come from the request under test.
  void ClearDone(Unit* unit) {
    SimWriteMemory(board(), FarToLinear(FarAdd(unit->deviceBlock, DCI11_BLOCK_DONE)), "\0\0", 2);
  }
  // Starts a line on div<card> and lets its start-up calls pass.
  Unit* Quiet(const std::string& options, uint32_t card) {
    // The card number must be the one given in /PORT, or the wait looks at the wrong log. Once the
    // three calls are seen, later reads of the log show only what the test itself caused.
    Unit* unit = Started(&gDci1100Type, options);
    wire.CallsUntil(card, {IOCTL_DCI11_WAIT_ATTN, IOCTL_DCI11_READ_SIDE, IOCTL_DCI11_WRITE_SIDE});
    return unit;
  }

  Dci11Wire wire;

 private:
  uint16_t savedKb_;
  // In order of start. The length also supplies the next unit's id and block offset.
  std::vector<Unit*> lines_;
};

TEST_F(Dci11Lines, OptionsAndOpensStopTheConfigurationWithTheirMessages) {
  struct Case {
    std::string options;
    uint32_t failCode, failStatus, skip;  // the card call that fails (status 0: none)
    HookCall::Kind kind;
    std::string message;
  } cases[] = {
      {"/MINSIZE:256", 0, 0, 0, HookCall::CONFIG, "Device requires port number (/Port:n)"},
      {"/PORT:4 /Vector:300", 0, 0, 0, HookCall::CONFIG, "Invalid option"},
      {"/PORT:4", IOCTL_DCI11_MAP_BUFFER, NT_IO_DEVICE_ERROR, 0, HookCall::FATAL,
       "DCI11xx - Error attempting to map common DMA buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " " + c.message);
    if (c.failStatus) {
      ASSERT_TRUE(wire.Fail(4, c.failCode, c.failStatus, c.skip));
    }
    // Only Create runs, as each case must stop during configuration. The unit never gets into
    // lines_, so the loop below deletes what creation left behind before the next case.
    HookCall call = ExpectHook([&] { Create(&gDci1100Type, c.options); });
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.message, c.message);
    if (c.failStatus) {
      // Status 0 takes the failure off again, so that it can't reach a later use of card 4.
      ASSERT_TRUE(wire.Fail(4, c.failCode, 0));
    }
    while (gDci1100Type.controllers) gDci1100Type.Delete(gDci1100Type.controllers->units);
  }

  // A card whose device is not there.
  ASSERT_TRUE(wire.Unlink(6));
  HookCall missing = ExpectHook([&] { Create(&gDci1100Type, "/PORT:6"); });
  EXPECT_EQ(missing.kind, HookCall::CONFIG);
  EXPECT_EQ(missing.message, "Unable to open div6 (error 2): " + ErrorText(2));
  while (gDci1100Type.controllers) gDci1100Type.Delete(gDci1100Type.controllers->units);

  // A driver buffer smaller than MINSIZE (in words), marked at the item.
  ASSERT_TRUE(wire.Set(5, DCI11SIM_SET_BUFFER, 16384 * 2));
  // The card's buffer was set to 16384 * 2 bytes, and both figures in the message are in words:
  // 16384 against 32768.
  HookCall call = ExpectHook([&] { Create(&gDci1100Type, "/PORT:5 /MINSIZE:32768 /TIMEOUT:100"); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "DMA buffer size too small, NT driver size = 16384 User size = 32768");
  // The error position points into the option text, so the rest of the line follows it; the first
  // 14 characters are exactly the offending item.
  EXPECT_EQ(errorPosition.substr(0, 14), "/MINSIZE:32768");
  call = ExpectHook([&] { Create(&gDci1100Type, "/PORT:5"); });
  // The same message without /MINSIZE shows that the default is 32768 words.
  EXPECT_EQ(call.message, "DMA buffer size too small, NT driver size = 16384 User size = 32768");
  // 255 words would fit the buffer of 16384, so it is the value itself that is refused. The 256 of
  // the first case gets as far as the missing port. Units left by these three attempts are deleted
  // in TearDown's second loop.
  call = ExpectHook([&] { Create(&gDci1100Type, "/PORT:5 /MINSIZE:255"); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
}

TEST_F(Dci11Lines, EachKeywordOpensItsDeviceAndStartsTheCard) {
  struct Case {
    DeviceType* type;
    std::string options;
    uint32_t card;
    uint8_t optionByte, writeSide;
    // What the card must be given. The last two cases have option bit 0 set, which alone would
    // yield 0x4000, yet /CFG decides, even with the value 0. The digits of /CFG are hexadecimal,
    // and 500 is the timeout when none is given.
    uint32_t configuration, side, timeout;
  } cases[] = {
      {&gDci1100Type, "/PORT:1", 1, 0, 0, 0, 0, 500},
      {&gDci1110Type, "/PORT:2 /TIMEOUT:750", 2, 1, 1, 0x4000, 2, 750},  // byte 0x22 bit 0: 0x4000
      {&gDci1109Type, "/PORT:3 /CFG:1234", DCI11SIM_DRV + 3, 1, 0, 0x1234, 0, 500},  // CFG wins
      {&gDci1111Type, "/PORT:15 /CFG:0 /LOGGING:ON", DCI11SIM_DRV + 15, 1, 0, 0, 0, 500},
  };
  std::vector<uint16_t> threads;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type->name);
    Unit* unit = Started(c.type, c.options, c.optionByte, c.writeSide);
    // Cards of two of the keywords are numbered from DCI11SIM_DRV up; the remainder drops that
    // offset and leaves the port number.
    EXPECT_EQ(unit->number, c.card % DCI11SIM_DRV);
    uint16_t thread = 0;
    uint32_t bindFlag = 0;
    ASSERT_TRUE(SimBinding(board(), unit->physicalIndex, &thread, &bindFlag));
    EXPECT_EQ(bindFlag, 1u);
    threads.push_back(thread);
    std::vector<Dci11SimCall> calls =
        wire.CallsUntil(c.card, {IOCTL_DCI11_WAIT_ATTN, IOCTL_DCI11_READ_SIDE, IOCTL_DCI11_WRITE_SIDE});
    // The request side in order: dci_open, then dci_updt.
    EXPECT_EQ(CodesOf(calls, {IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS}),
              (std::vector<uint32_t>{IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS}));
    int timeouts = 0;
    // Values are checked call by call without regard to position, and the order is compared only
    // within small groups of codes. The calls don't all come from one thread, so their order
    // across groups isn't fixed.
    for (const Dci11SimCall& call : calls) {
      if (call.code == IOCTL_DCI11_LOAD_CONFIG) {
        EXPECT_EQ(call.in[0], c.configuration);
        EXPECT_EQ(call.in[1], DCI11_CONFIG_KEY);
      }
      if (call.code == IOCTL_DCI11_WRITE_SIDE) {
        EXPECT_EQ(call.in[0], c.side);
      }
      if (call.code == IOCTL_DCI11_READ_SIDE) {
        EXPECT_EQ(call.in[0], 0u);
      }
      if (call.code == IOCTL_DCI11_TIMEOUT) {
        EXPECT_EQ(call.in[0], c.timeout);
        timeouts++;
      }
    }
    EXPECT_EQ(timeouts, 2) << "one on each transfer handle";
    EXPECT_EQ(CodesOf(calls, {IOCTL_DCI11_RESET_ATTN, IOCTL_DCI11_WAIT_ATTN}),
              (std::vector<uint32_t>{IOCTL_DCI11_RESET_ATTN, IOCTL_DCI11_WAIT_ATTN}));
    EXPECT_EQ(Word(unit, DCI11_BLOCK_DONE), 1);
  }
  // Compares all four entries with copies of the first, so one differing thread is enough to fail.
  EXPECT_EQ(threads, std::vector<uint16_t>(4, threads[0])) << "one request thread for the four keywords";
}

TEST_F(Dci11Lines, RegisterRequestsAndTheStatusImage) {
  Unit* unit = Quiet("/PORT:6 /CFG:2A", 6);
  ASSERT_TRUE(wire.Set(6, DCI11SIM_SET_STATUS, 0x00072000));  // bits 16-18 and 13

  // Function bits 1-3 go to the card shifted by 7, bit 12 is cleared.
  Request(unit, REQUEST_DR11W_FUNCTION, 0x000E0000);
  std::vector<Dci11SimCall> calls = wire.Calls(6);
  ASSERT_EQ(CodesOf(calls), (std::vector<uint32_t>{IOCTL_DCI11_FUNCTION, IOCTL_DCI11_STATUS}));
  EXPECT_EQ(calls[0].in[0], 0x700u);
  // Status bits 16-18 move down to image bits 9-11, so 7 gives 0x0E00, and the function bits 0x0E
  // are added below. Status bit 13 isn't part of this word; it gets a word of its own, checked
  // next.
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS), 0x0E0E);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS13), 1);
  Request(unit, REQUEST_DR11W_FUNCTION, 0x00F30000);  // only bits 1-3 of the high word count
  // 0xF3 has bits 0, 1 and 4-7 set, and of these only bit 1 lies within 1-3. That leaves 2, which
  // is also the low part of the new image 0x0E02.
  EXPECT_EQ(wire.Calls(6)[0].in[0], 2u << 7);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS), 0x0E02);

  Request(unit, REQUEST_DR11W_WRITE_OUT, 0x12345678);
  calls = wire.Calls(6);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, IOCTL_DCI11_WRITE_OUT);
  EXPECT_EQ(calls[0].in[0], 0x12345678u);

  ASSERT_TRUE(wire.Set(6, DCI11SIM_SET_INPUT, 0x1BEEF));
  ClearDone(unit);
  Request(unit, REQUEST_DR11W_READ_IN, 0);
  // The card's value is 0x1BEEF, of which the block takes the low 16 bits.
  EXPECT_EQ(Word(unit, DCI11_BLOCK_INPUT), 0xBEEF);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_DONE), 1);

  ASSERT_TRUE(wire.Set(6, DCI11SIM_SET_STATUS, 0x00010000));
  // Empties the log of the READ_IN call, so the comparison below sees only what UPDATE does.
  wire.Calls(6);
  ClearDone(unit);
  Request(unit, REQUEST_DR11W_UPDATE, 0);
  EXPECT_EQ(CodesOf(wire.Calls(6)), (std::vector<uint32_t>{IOCTL_DCI11_STATUS}));
  // Status bit 16 alone gives 0x0200; the 2 is the function bit left from the last FUNCTION
  // request.
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS), 0x0202);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS13), 0);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_DONE), 1);

  // The two resets: the card, its configuration again, ready; one with the status.
  Request(unit, REQUEST_DR11W_RESET_NOSTATUS, 0);
  calls = wire.Calls(6);
  ASSERT_EQ(CodesOf(calls), (std::vector<uint32_t>{IOCTL_DCI11_RESET, IOCTL_DCI11_LOAD_CONFIG}));
  EXPECT_EQ(calls[1].in[0], 0x2Au);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS), 0x0202) << "no refresh";
  Request(unit, REQUEST_DR11W_RESET, 0);
  EXPECT_EQ(CodesOf(wire.Calls(6)),
            (std::vector<uint32_t>{IOCTL_DCI11_RESET, IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS}));
  // The ready bit 0x80 joins 0x0202. The function bit outlives both resets.
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS), 0x0282);

  // Bus reset: the same with the status.
  ClearDone(unit);
  unit->controller->type->Reset(unit->controller);
  EXPECT_EQ(CodesOf(wire.Calls(6)),
            (std::vector<uint32_t>{IOCTL_DCI11_RESET, IOCTL_DCI11_LOAD_CONFIG, IOCTL_DCI11_STATUS}));
  EXPECT_EQ(Word(unit, DCI11_BLOCK_DONE), 1);

  // Codes not the type's, and CYCLE while no transfer runs, touch nothing.
  Request(unit, REQUEST_DR11W_CYCLE, 0);
  Request(unit, REQUEST_DR11C_READ_CSR, 0);
  // CYCLE is one of the type's own codes but is dropped while nothing is being transferred;
  // READ_CSR is a DR11-C request and is ignored outright.
  EXPECT_TRUE(wire.Calls(6).empty());
  EXPECT_TRUE(SimTakeEvents(board()).empty());
}

TEST_F(Dci11Lines, TransfersInBothDirectionsEndWithDone) {
  Unit* unit = Quiet("/PORT:7", 7);
  Request(unit, REQUEST_DR11W_RESET, 0);  // ready
  wire.Calls(7);

  // To the card (argument bit 1 clear): PDP-11 memory into the buffer, one write.
  const std::string out = Pattern(16, 0x11);
  PutJ11(0x1000, out);
  Transfer(unit, 8, 0x1000);
  Request(unit, REQUEST_DR11W_DMA, 0);
  // Has to be checked before EndWrite, since completion sets ready again.
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS) & DCI11_IMAGE_READY, 0) << "ready clears while it runs";
  std::string given;
  ASSERT_TRUE(wire.EndWrite(7, &given));
  EXPECT_EQ(given, out);
  BoardEvent done = NextEvent();
  EXPECT_EQ(done.deviceId, unit->x86DeviceId);
  EXPECT_EQ(done.code, EVENT_DR11W_DONE);
  // The high word is the number of words moved, the low word the status image: 0x00080080 for
  // these 8 words.
  EXPECT_EQ(done.value, 8u << 16 | DCI11_IMAGE_READY);

  // From the card (bit 1 set): the bytes the partner gave, no more.
  PutJ11(0x2000, std::string(16, '\x55'));
  Transfer(unit, 8, 0x2000);
  Request(unit, REQUEST_DR11W_DMA, 2);
  // A second DMA while this one runs, and CYCLE until the card takes it.
  Request(unit, REQUEST_DR11W_DMA, 0);
  // The register holds 0x4000 beforehand, so CYCLE needs just one read of it before its write, as
  // the list of codes below expects.
  ASSERT_TRUE(wire.Set(7, DCI11SIM_SET_REGISTER, 0x4000, 0x14));
  Request(unit, REQUEST_DR11W_FUNCTION, 0x00060000);
  Request(unit, REQUEST_DR11W_CYCLE, 0);
  // Six of the sixteen bytes asked for, a short read. DONE must therefore report 3 words, and the
  // ten bytes behind them must keep their 0x55 filling.
  const std::string in = Pattern(6, 0x40);
  ASSERT_TRUE(wire.EndRead(7, in));
  done = NextEvent();
  EXPECT_EQ(done.code, EVENT_DR11W_DONE);
  // 0x00030086: 3 words, ready, and function bits 6 from the FUNCTION request made while the read
  // was out.
  EXPECT_EQ(done.value, 3u << 16 | DCI11_IMAGE_READY | 6);
  EXPECT_EQ(GetJ11(0x2000, 16), in + std::string(10, '\x55'));
  std::vector<Dci11SimCall> calls = wire.Calls(7);
  std::vector<uint32_t> codes = CodesOf(calls, {DCI11SIM_READ, DCI11SIM_WRITE, IOCTL_DCI11_READ_REGISTER,
                                                IOCTL_DCI11_WRITE_REGISTER});
  // Exactly one write and one read: the DMA requested while the read was running started nothing.
  EXPECT_EQ(codes, (std::vector<uint32_t>{DCI11SIM_WRITE, DCI11SIM_READ, IOCTL_DCI11_READ_REGISTER,
                                          IOCTL_DCI11_WRITE_REGISTER}));
  for (const Dci11SimCall& call : calls) {
    if (call.code == DCI11SIM_READ) {
      EXPECT_EQ(call.in[0], 16u);
    }
    if (call.code == IOCTL_DCI11_READ_REGISTER) {
      EXPECT_EQ(call.in[1], 0x14u);
    }
    if (call.code == IOCTL_DCI11_WRITE_REGISTER) {
      EXPECT_EQ(call.in[1], 0x18u);
      // Function bits 6 with 0x40 added are 0x46, and shifted right by one 0x23. CYCLE thus sends
      // the current function bits along instead of clearing them.
      EXPECT_EQ(call.in[3], (6u | 0x40) >> 1);
    }
  }

  // A transfer the card fails: the error bit, a card reset, DONE with nothing.
  Transfer(unit, 4, 0x3000);
  Request(unit, REQUEST_DR11W_DMA, 2);
  ASSERT_TRUE(wire.EndRead(7, "", NT_IO_DEVICE_ERROR));
  done = NextEvent();
  // The count in the high word is 0 after a failure, and the function bits 6 survive the card
  // reset.
  EXPECT_EQ(done.value, static_cast<uint32_t>(DCI11_IMAGE_ERROR | DCI11_IMAGE_READY | 6));
  EXPECT_EQ(CodesOf(wire.Calls(7), {IOCTL_DCI11_RESET, IOCTL_DCI11_LOAD_CONFIG}),
            (std::vector<uint32_t>{IOCTL_DCI11_RESET, IOCTL_DCI11_LOAD_CONFIG}));
  // The next start clears the error bit; a write the driver refuses at once
  // ends the same way.
  ASSERT_TRUE(wire.Fail(7, DCI11SIM_WRITE, NT_IO_DEVICE_ERROR, 0, 1));
  Transfer(unit, 4, 0x3000);
  Request(unit, REQUEST_DR11W_DMA, 0);
  // No EndWrite comes before this, because the refused write never went out; DONE is posted all
  // the same.
  done = NextEvent();
  EXPECT_EQ(done.value, static_cast<uint32_t>(DCI11_IMAGE_ERROR | DCI11_IMAGE_READY | 6));
  Transfer(unit, 1, 0x3000);
  Request(unit, REQUEST_DR11W_DMA, 0);
  ASSERT_TRUE(wire.EndWrite(7, &given));
  // The failure was armed for a single call, so this write goes through, and the image no longer
  // has the error bit.
  EXPECT_EQ(NextEvent().value, 1u << 16 | DCI11_IMAGE_READY | 6);
}

TEST_F(Dci11Lines, AResetEndsTheRunningStateButNotTheDriversTransfer) {
  Unit* unit = Quiet("/PORT:5", 5);
  ASSERT_TRUE(wire.Set(5, DCI11SIM_SET_RESET_KEEPS, 1));
  Transfer(unit, 2, 0x100);
  Request(unit, REQUEST_DR11W_DMA, 2);
  Request(unit, REQUEST_DR11W_RESET, 0);
  // Ready is back after the reset although the simulated card, told to keep transfers over a
  // reset, still holds the read. The ready bit alone therefore doesn't tell whether a new transfer
  // may start.
  EXPECT_NE(Word(unit, DCI11_BLOCK_STATUS) & DCI11_IMAGE_READY, 0);
  // The read is still the driver's: no second transfer on its OVERLAPPED.
  Request(unit, REQUEST_DR11W_DMA, 0);
  Request(unit, REQUEST_DR11W_DMA, 2);
  // Neither of the two DMA requests reached the card. They post no event either, since NextEvent
  // below accepts just one.
  EXPECT_EQ(CodesOf(wire.Calls(5), {DCI11SIM_READ, DCI11SIM_WRITE}), std::vector<uint32_t>{DCI11SIM_READ});
  ASSERT_TRUE(wire.EndRead(5, "wxyz"));
  // The old read still completes normally: 4 bytes, 2 words. Only after that is the next DMA
  // accepted.
  EXPECT_EQ(NextEvent().value, 2u << 16 | DCI11_IMAGE_READY);
  Request(unit, REQUEST_DR11W_DMA, 0);
  ASSERT_TRUE(wire.EndWrite(5, nullptr));
  EXPECT_EQ(NextEvent().value, 2u << 16 | DCI11_IMAGE_READY);
}

TEST_F(Dci11Lines, DirectionCommandChoosesTheSide) {
  struct Case {
    std::string dircmd;
    uint32_t argument;
    bool toCard;
  } cases[] = {
      {"", 0, true}, {"", 2, false}, {"", 0xFFFD, true}, {"/DIRCMD:101", 1, true}, {"/DIRCMD:101", 2, false},  // mask 1, value 1
  };
  int port = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dircmd + " " + std::to_string(c.argument));
    // Each case takes the next port, 8 to 12, because the lines before it stay open until
    // TearDown.
    Unit* unit = Quiet("/PORT:" + std::to_string(port) + " " + c.dircmd, port);
    Transfer(unit, 2, 0x100);
    Request(unit, REQUEST_DR11W_DMA, c.argument);
    if (c.toCard) {
      ASSERT_TRUE(wire.EndWrite(port, nullptr));
    } else {
      ASSERT_TRUE(wire.EndRead(port, "abcd"));
    }
    EXPECT_EQ(NextEvent().value >> 16, 2u);
    port++;
  }
}

TEST_F(Dci11Lines, TransfersOutsideJ11MemoryMoveNothing) {
  struct Case {
    // Counts are words and addresses bytes: 4 words at 0x3FFF8 end exactly at 0x40000, while at
    // 0x3FFFA they run 2 bytes over. One word at 0xFFFFFFFE would end at 0 in 32 bits and look
    // small, and 65536 words from 0x20002 end at 0x40002.
    uint32_t words, address, argument;
    bool accepted;
  } cases[] = {
      {4, MEMORY_BYTES - 8, 0, true},   // ends at the last byte
      {4, MEMORY_BYTES - 6, 0, false},  // two bytes past it
      {4, MEMORY_BYTES - 6, 2, false},  // the same, from the card
      {1, MEMORY_BYTES, 2, false},
      {1, 0xFFFFFFFE, 0, false},        // would wrap
      {0x10000, 0, 2, true},            // word count 0: 65536 words
      {0x10000, MEMORY_BYTES - 0x1FFFE, 0, false},
  };
  // 0x20000 bytes are 65536 words, the /MINSIZE asked for, so in these cases only the memory limit
  // can refuse a transfer.
  ASSERT_TRUE(wire.Set(9, DCI11SIM_SET_BUFFER, 0x20000));
  Unit* unit = Quiet("/PORT:9 /MINSIZE:65536", 9);
  PutJ11(MEMORY_BYTES - 8, "LASTBYTE");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " words at " + std::to_string(c.address));
    // Drops the calls of the case before, so that the check for nothing started covers this case
    // alone.
    wire.Calls(9);
    Transfer(unit, c.words, c.address);
    Request(unit, REQUEST_DR11W_DMA, c.argument);
    if (c.accepted) {
      std::string given;
      if (c.argument) {
        ASSERT_TRUE(wire.EndRead(9, std::string(c.words * 2, 'r')));
      } else {
        ASSERT_TRUE(wire.EndWrite(9, &given));
        EXPECT_EQ(given, "LASTBYTE");
      }
      // For 0x10000 words the shift leaves 0 in 32 bits, so a full transfer reports a count of 0.
      // Only the error bit sets it apart from a refused one.
      EXPECT_EQ(NextEvent().value, (c.words << 16 | DCI11_IMAGE_READY) & 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(NextEvent().value, static_cast<uint32_t>(DCI11_IMAGE_ERROR | DCI11_IMAGE_READY));
      EXPECT_TRUE(CodesOf(wire.Calls(9), {DCI11SIM_READ, DCI11SIM_WRITE}).empty()) << "nothing started";
    }
  }
  EXPECT_EQ(GetJ11(0, 4), "rrrr");

  // Word count 0 with a buffer of 32768 words: the program stops.
  Unit* small = Quiet("/PORT:10", 10);
  // 131072 bytes from address 0 lie well inside the 262144 of memory, so it is the buffer check
  // that stops this one.
  Transfer(small, 0x10000, 0);
  HookCall call = ExpectHook([&] { Request(small, REQUEST_DR11W_DMA, 0); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "DCI11xx - Transfer size greater than buffer size");
}

TEST_F(Dci11Lines, AttentionPostsTheImageWithItsBit) {
  Unit* unit = Quiet("/PORT:11", 11);
  ASSERT_TRUE(wire.Set(11, DCI11SIM_SET_STATUS, 0x00050000));
  ASSERT_TRUE(wire.Attention(11));
  BoardEvent event = NextEvent();
  EXPECT_EQ(event.code, EVENT_DR11W_ATTN);
  // Status 5 in bits 16-18 gives 0x0A00, and attention adds bit 13, 0x2000.
  EXPECT_EQ(event.value, 0x2A00u);
  // The thread resets attention and waits again; the next refresh clears bit 13.
  std::vector<Dci11SimCall> calls = wire.CallsUntil(11, {IOCTL_DCI11_WAIT_ATTN});
  EXPECT_EQ(CodesOf(calls), (std::vector<uint32_t>{IOCTL_DCI11_STATUS, IOCTL_DCI11_RESET_ATTN, IOCTL_DCI11_WAIT_ATTN}));
  Request(unit, REQUEST_DR11W_UPDATE, 0);
  EXPECT_EQ(Word(unit, DCI11_BLOCK_STATUS), 0x0A00);
  ASSERT_TRUE(wire.Attention(11));
  EXPECT_EQ(NextEvent().value, 0x2A00u);
}

TEST_F(Dci11Lines, DeleteDropsATransferThatIsStillOut) {
  Unit* unit = Quiet("/PORT:12", 12);
  PutJ11(0x4000, "untouched");
  Transfer(unit, 4, 0x4000);
  Request(unit, REQUEST_DR11W_DMA, 2);
  // Waits until the card has the read, so that Delete really meets a transfer in progress.
  wire.CallsUntil(12, {DCI11SIM_READ});
  // Without this TearDown would delete the unit a second time.
  Forget(unit);
  gDci1100Type.Delete(unit);
  EXPECT_EQ(gDci1100Type.controllers, nullptr);
  EXPECT_TRUE(wire.NothingWaits(12)) << "the read went with its handle";
  EXPECT_TRUE(SimTakeEvents(board()).empty()) << "no DONE from a unit that is gone";
  EXPECT_EQ(GetJ11(0x4000, 9), "untouched");
  std::vector<uint32_t> codes = CodesOf(wire.Calls(12), {IOCTL_DCI11_RESET_ATTN});
  EXPECT_FALSE(codes.empty()) << "delete resets attention";
  // A request that comes late, after the unit went, leaves the card alone.
  Request(unit, REQUEST_DR11W_WRITE_OUT, 1);
  Request(unit, REQUEST_DR11W_DMA, 2);
  EXPECT_TRUE(wire.Calls(12).empty());
}

TEST_F(Dci11Lines, FailingCardCallsEndTheProgramWithTheirMessages) {
  struct Case {
    uint32_t code;
    uint32_t skip;
    uint16_t request;
    uint32_t argument;
    std::string message;
  } cases[] = {
      {IOCTL_DCI11_FUNCTION, 0, REQUEST_DR11W_FUNCTION, 0x20000, "DCI11xx - Failed to write function bits\n"},
      {IOCTL_DCI11_WRITE_OUT, 0, REQUEST_DR11W_WRITE_OUT, 1, "DCI11xx - Failed to write output register"},
      {IOCTL_DCI11_READ_IN, 0, REQUEST_DR11W_READ_IN, 0, "DCI11xx - Failed to read input register"},
      {IOCTL_DCI11_STATUS, 0, REQUEST_DR11W_UPDATE, 0, "DCI11xx - Failed to read device status in dci_updt"},
      {IOCTL_DCI11_RESET, 0, REQUEST_DR11W_RESET, 0, "DCI11xx - Failed to reset device in dci_reset"},
      {IOCTL_DCI11_LOAD_CONFIG, 0, REQUEST_DR11W_RESET_NOSTATUS, 0,
       "DCI11xx - Failed to load configuration in dci_reset"},
      {IOCTL_DCI11_WRITE_REGISTER, 0, REQUEST_DR11W_CYCLE, 0, "DCI11xx - Failed to set Cycle bit\n"},
  };
  // One line serves all the cases: each failure is armed for one call only, so the card works
  // again for the next case. CYCLE comes last because it leaves a write out.
  Unit* unit = Quiet("/PORT:13", 13);
  ASSERT_TRUE(wire.Set(13, DCI11SIM_SET_REGISTER, 0x4000, 0x14));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // CYCLE makes no card call unless a transfer is running, so one is started before the failure
    // is armed.
    if (c.request == REQUEST_DR11W_CYCLE) {
      Transfer(unit, 1, 0);
      Request(unit, REQUEST_DR11W_DMA, 0);
    }
    ASSERT_TRUE(wire.Fail(13, c.code, NT_IO_DEVICE_ERROR, c.skip, 1));
    HookCall call = ExpectHook([&] { Request(unit, c.request, c.argument); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    EXPECT_EQ(call.message, c.message);
  }
  // Ends the write begun for the CYCLE case, which is still with the driver.
  ASSERT_TRUE(wire.EndWrite(13, nullptr));
  SimTakeEvents(board());

  // dci_open at start and in a bus reset that finds no configuration.
  ASSERT_TRUE(wire.Fail(14, IOCTL_DCI11_LOAD_CONFIG, NT_IO_DEVICE_ERROR, 0, 1));
  HookCall call = ExpectHook([&] { Started(&gDci1100Type, "/PORT:14"); });
  EXPECT_EQ(call.message, "DCI11xx - Failed to load configuration in dci_open");
  ASSERT_TRUE(wire.Fail(14, IOCTL_DCI11_LOAD_CONFIG, NT_IO_DEVICE_ERROR, 0, 1));
  // Started was stopped before it could return the unit, so it is fetched from the head of the
  // type's list.
  Unit* fresh = gDci1100Type.controllers->units;
  // The failed start left no configuration loaded, so the reset goes through dci_open, and the
  // message names that instead of dci_reset.
  call = ExpectHook([&] { gDci1100Type.Reset(fresh->controller); });
  EXPECT_EQ(call.message, "DCI11xx - Failed to load configuration in dci_open");

  // Delete's reset of attention.
  ASSERT_TRUE(wire.Fail(13, IOCTL_DCI11_RESET_ATTN, NT_IO_DEVICE_ERROR, 0, 1));
  Forget(unit);
  call = ExpectHook([&] { gDci1100Type.Delete(unit); });
  EXPECT_EQ(call.message, "DCI11xx - Failed to reset ATTN in DCI11xx delete");
}

TEST_F(Dci11Lines, LoggingWritesFailedTransfersToTheBusLog) {
  std::string path = dir.File("bus.log");
  ASSERT_TRUE(BusLogOpen(path.c_str()));
  Unit* unit = Quiet("/PORT:3 /LOGGING:YES", 3);
  Unit* quiet = Quiet("/PORT:4", 4);
  // Both lines suffer the same failure and differ only in /LOGGING. Each DONE is taken before the
  // next transfer starts, as NextEvent expects a single event.
  for (Unit* u : {unit, quiet}) {
    Transfer(u, 1, 0);
    Request(u, REQUEST_DR11W_DMA, 0);
    ASSERT_TRUE(wire.EndWrite(u->number, nullptr, NT_IO_DEVICE_ERROR));
    NextEvent();
  }
  BusLogClose();
  std::string log = TempDir::Read(path);
  // Compares the whole file, which also proves that the line without /LOGGING wrote nothing. The
  // driver's NT_IO_DEVICE_ERROR arrives as Windows error 1117.
  EXPECT_EQ(log, "DCI11xx Write Error 1117 " + ErrorText(1117));
}

}  // namespace
