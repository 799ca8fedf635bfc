// The DOSDEVICE type on the request road: request blocks placed in PDP-11
// memory and DOSDEVICE_CALL raised as the firmware raises them, carried out
// on real host files through the C run-time under Wine.
#include "devices/misc/dosdevice.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/bringup/identity.h"
#include "core/framework/devicetable.h"
#include "core/framework/requests.h"
#include "devices/disk/tests/roadtest.h"
#include "devices/disk/tests/storagetest.h"
#include "devices/misc/dosrequest.h"
#include "devices/misc/dosservice.h"
#include "sim/firmware/simmisc.h"
#include "testsupport/heapreuse.h"
#include "testsupport/waits.h"

// Drives the DOS device from the side of the PDP-11: a request block goes into simulated memory,
// the call is raised, and the answered block, memory and host files are checked. The fixture sizes
// J11 memory and creates the unit, Call carries one block through and demands one completion
// event, and Run plays a list of steps through Call. Steps share the unit's open handles, file
// positions and one running search, so their order matters. The last two tests leave that road:
// one hands a request straight to the type after its unit is deleted, the other swaps the
// run-time's transfer functions for failing ones.
DeviceType* const gDeviceTypeTable[] = {&gDosDeviceType, nullptr};

namespace {

constexpr uint32_t MEMORY = 256 * 1024;  // the sized J11 memory of these tests
constexpr uint32_t BLOCK_AT = 0x100;     // PDP-11 addresses
constexpr uint32_t NAME_AT = 0x200;
constexpr uint32_t DATA_AT = 0x10000;
constexpr uint32_t KEEP = 0xFFFFFFFF;    // an expectation not checked

// A request block, and bytes the PDP-11's software places in its memory
// before the call (a name, data).
struct Placed {
  DosRequest block;
  uint32_t at = 0;
  std::string bytes;
};

// The result field starts as 0xEEEE, a filler that no test expects as an answer. A block that
// comes back with it was not served.
Placed Block(uint16_t function, uint16_t handle = 0, uint16_t mode = 0, uint16_t count = 0, uint32_t address = 0) {
  Placed p;
  p.block = DosRequest{function, 0xEEEE, handle, mode, count, address};
  return p;
}

Placed With(Placed p, uint32_t at, const std::string& bytes) {
  p.at = at;
  p.bytes = bytes;
  return p;
}

// A name with its zero at NAME_AT, and a block naming it.
Placed Named(uint16_t function, const std::string& name, uint16_t mode = 0) {
  // The count takes in the closing zero: a name of 9 characters gives a count of 10. The cast
  // narrows it to the 16 bits of the block's count field.
  return With(Block(function, 0, mode, static_cast<uint16_t>(name.size() + 1), NAME_AT), NAME_AT, name + '\0');
}

// DOS_FINDFIRST with the pattern in a buffer of 250 bytes.
Placed Search(const std::string& pattern) {
  // The count is the size of the whole buffer, since the found name is written back over the
  // pattern; only the pattern and its zero are placed.
  return With(Block(DOS_FINDFIRST, 0, 0, 250, NAME_AT), NAME_AT, pattern + '\0');
}

// The sharing field lies above the two access bits: SHARE(1) is 4, so READ_ONLY | DENY_NONE is 5.
// A mode of 0 asks for reading and writing with all sharing denied.
constexpr uint16_t SHARE(uint16_t sharing) { return static_cast<uint16_t>(sharing << 2); }
constexpr uint16_t READ_ONLY = 1, WRITE_ONLY = 2;
constexpr uint16_t DENY_NONE = SHARE(1), DENY_READ = SHARE(2);

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

class DosRoad : public RoadTest {
 protected:
  // The board identity is global, so the old size is saved before it is overwritten and put back
  // by the destructor; otherwise later tests would run with 256 KB. Doing it in the constructor
  // sets the size before SetUp creates the unit.
  DosRoad() : savedKb_(gBoardIdentity.j11MemoryKb) { gBoardIdentity.j11MemoryKb = MEMORY / 1024; }
  ~DosRoad() override { gBoardIdentity.j11MemoryKb = savedKb_; }
  void SetUp() override {
    RoadTest::SetUp();
    dos = Line(&gDosDeviceType, "");
  }

  // One call as the PDP-11's driver makes it, with the block at its
  // address; exactly one DOSDEVICE_DONE, without a value, must come back.
  DosRequest Call(const Placed& p, uint32_t at = BLOCK_AT) {
    // Names and data must be in memory before the call is raised, as the service reads them while
    // it carries out the block.
    if (!p.bytes.empty()) PutJ11(p.at, p.bytes);
    DosRequest r = p.block;
    uint8_t bytes[SIM_DOS_BLOCK_SIZE];
    memcpy(bytes, &r, sizeof bytes);
    std::vector<BoardEvent> events;
    EXPECT_TRUE(SimDosCall(board(), dos->physicalIndex, at, bytes, HANG_WAIT_MS, &events))
        << "function " << r.function;
    EXPECT_EQ(events.size(), 1u);
    for (const BoardEvent& e : events) {
      EXPECT_EQ(e.code, EVENT_DOSDEVICE_DONE);
      EXPECT_EQ(e.deviceId, dos->x86DeviceId);
      EXPECT_EQ(e.value, 0u);
    }
    // The same buffer carries the block out and the answer back, so what is returned here is the
    // block after the call.
    memcpy(&r, bytes, sizeof r);
    return r;
  }
  // One step of a script: what is placed at the block's address first, the
  // block, and what must come back.
  struct Step {
    const char* what;
    Placed in;
    uint16_t result;
    // A step that leaves these at KEEP does not look at the field; most steps care about the
    // result alone.
    uint32_t count = KEEP, handle = KEEP, address = KEEP;
    std::function<void(const DosRequest&)> check = nullptr;
  };
  void Run(const std::vector<Step>& script) {
    for (const Step& s : script) {
      // Names the step in each failure message. The expectations do not stop the script, so one
      // failed open can make later steps fail too; read the first failure first.
      SCOPED_TRACE(s.what);
      DosRequest back = Call(s.in);
      EXPECT_EQ(back.function, s.in.block.function);
      EXPECT_EQ(back.result, s.result);
      if (s.count != KEEP) {
        EXPECT_EQ(back.count, s.count);
      }
      if (s.handle != KEEP) {
        EXPECT_EQ(back.handle, s.handle);
      }
      if (s.address != KEEP) {
        EXPECT_EQ(back.address, s.address);
      }
      if (s.check) s.check(back);
    }
  }

  Unit* dos = nullptr;

 private:
  uint16_t savedKb_;
};

TEST_F(DosRoad, ScriptedSession) {
  const std::string a = dir.Write("A.DAT", Pattern(10000, 1)), c = dir.Write("C.DAT", Pattern(40000, 2));
  const std::string b = dir.File("B.DAT"), missing = dir.File("NONE.DAT");
  const std::string written = Pattern(5000, 3), cData = TempDir::Read(c);
  auto memoryIs = [&](uint32_t at, const std::string& bytes) {
    // The check runs long after memoryIs has returned, so the address and bytes are captured by
    // copy. EXPECT_TRUE on a comparison keeps a failure from printing thousands of bytes.
    return [=, this](const DosRequest&) { EXPECT_TRUE(GetJ11(at, static_cast<uint32_t>(bytes.size())) == bytes); };
  };
  // A marker directly behind the sized memory. It is compared at the end of the test, so a
  // transfer in any step that ran over the end would show.
  PutJ11(MEMORY, "AFTER");
  // The steps build on each other. A takes handle 1, refused opens take none, B gets 2, and C gets
  // 2 again once B is closed. The file position also carries over: the verify leaves it at 10000,
  // so seeking by -9900 gives 100, and -16 from the end gives 9984. In the last verify the data
  // differs at byte 20000, inside the second piece of 16384 bytes, so only the first piece is
  // counted.
  Run({
      {"open A for reading", Named(DOS_OPEN, a, READ_ONLY | DENY_NONE), DOS_OK, KEEP, 1},
      {"read past the end of the file", Block(DOS_READ, 1, 0, 20000, DATA_AT), DOS_SHORT, 10000, KEEP, KEEP,
       memoryIs(DATA_AT, Pattern(10000, 1))},
      {"zero-byte read with handle 0", Block(DOS_READ, 0, 0, 0, DATA_AT), DOS_OK, 0},
      {"zero-byte write with handle 200", Block(DOS_WRITE, 200, 0, 0, DATA_AT), DOS_OK, 0},
      {"zero-byte verify with handle 200", Block(DOS_VERIFY, 200, 0, 0, DATA_AT), DOS_OK, 0},
      {"handle 0", Block(DOS_READ, 0, 0, 5, DATA_AT), DOS_BAD_HANDLE, 0},
      {"handle 101", Block(DOS_READ, 101, 0, 5, DATA_AT), DOS_BAD_HANDLE, 0},
      {"a free handle", Block(DOS_CLOSE, 7), DOS_BAD_HANDLE},
      {"seek to the start", Block(DOS_SEEK, 1, SEEK_SET, 0, 0), DOS_OK, KEEP, KEEP, 0},
      {"verify what was read", Block(DOS_VERIFY, 1, 0, 10000, DATA_AT), DOS_OK, 10000},
      {"seek back by a negative offset", Block(DOS_SEEK, 1, SEEK_CUR, 0, static_cast<uint32_t>(-9900)), DOS_OK, KEEP,
       KEEP, 100},
      {"seek from the end", Block(DOS_SEEK, 1, SEEK_END, 0, static_cast<uint32_t>(-16)), DOS_OK, KEEP, KEEP, 9984},
      {"seek before the start", Block(DOS_SEEK, 1, SEEK_SET, 0, static_cast<uint32_t>(-1)), EINVAL, KEEP, KEEP,
       0xFFFFFFFF},
      {"seek from origin 3", Block(DOS_SEEK, 1, 3, 0, 0), EINVAL, KEEP, KEEP, 0xFFFFFFFF},
      {"seek on a bad handle", Block(DOS_SEEK, 9, SEEK_SET, 0, 5), DOS_BAD_HANDLE, KEEP, KEEP, 5},
      {"sharing field 5", Named(DOS_OPEN, a, SHARE(5)), DOS_INVALID, KEEP, 0},
      {"denying readers while A is read", Named(DOS_OPEN, a, DENY_READ), EACCES},
      {"open a missing file", Named(DOS_OPEN, missing, READ_ONLY | DENY_NONE), ENOENT},
      {"create B", Named(DOS_CREATE, b), DOS_OK},
      {"create B again", Named(DOS_CREATE, b), EEXIST},
      {"open B, denying readers and writers", Named(DOS_OPEN, b), DOS_OK, KEEP, 2},
      {"open B a second time", Named(DOS_OPEN, b, READ_ONLY | DENY_NONE), EACCES},
      {"write to B", With(Block(DOS_WRITE, 2, 0, 5000, DATA_AT), DATA_AT, written), DOS_OK, 5000},
      {"file information cut to 30 bytes", With(Block(DOS_FILEINFO, 2, 0, 40, DATA_AT), DATA_AT, std::string(40, 'x')),
       DOS_OK, 30, KEEP, KEEP,
       [&](const DosRequest&) {
         std::string record = GetJ11(DATA_AT, 40);
         EXPECT_EQ(record.substr(0, 14), std::string(14, '\0'));
         // The size is stored with its low byte first: 5000 is 0x1388, hence 88 13 00 00.
         EXPECT_EQ(record.substr(14, 4), std::string("\x88\x13\0\0", 4));  // 5000
         uint32_t modified;
         // Copied out because offset 22 is not a multiple of 4 within the record. The time itself
         // cannot be known beforehand, so only a lower bound is checked.
         memcpy(&modified, record.data() + 22, 4);
         EXPECT_GT(modified, 1600000000u);
         // The caller asked for 40 bytes but the record has 30; the last ten must keep the x's
         // placed before the call.
         EXPECT_EQ(record.substr(30), std::string(10, 'x'));
       }},
      {"file information on a bad handle", Block(DOS_FILEINFO, 50, 0, 30, DATA_AT), DOS_BAD_HANDLE, 0},
      {"close B", Block(DOS_CLOSE, 2), DOS_OK},
      {"close B again", Block(DOS_CLOSE, 2), DOS_BAD_HANDLE},
      {"delete B", Named(DOS_DELETE, b), DOS_OK},
      {"delete B again", Named(DOS_DELETE, b), ENOENT},
      {"open C", Named(DOS_OPEN, c, READ_ONLY | DENY_NONE), DOS_OK, KEEP, 2},
      {"verify stops at a differing piece",
       With(Block(DOS_VERIFY, 2, 0, 40000, DATA_AT), DATA_AT, cData.substr(0, 20000) + "?"), DOS_MISMATCH, 16384},
      {"function 9", Block(9), DOS_INVALID},
      {"function 65535", Block(0xFFFF), DOS_INVALID},
  });
  EXPECT_TRUE(TempDir::Read(b).empty());
  EXPECT_EQ(GetJ11(MEMORY, 5), "AFTER");
}

// Blocks whose names and addresses would take the service past the count
// or past the end of J11 memory.
TEST_F(DosRoad, HostileBlocksMoveNothing) {
  const std::string a = dir.Write("A.DAT", Pattern(10000, 1));
  dir.Write("FIND\\ONE.TXT", "1");
  const std::string pattern = dir.File("FIND\\O*");
  const std::string found = Upper(dir.File("FIND\\ONE.TXT"));
  ASSERT_LT(found.size(), 200u);
  // Both steps with a found name depend on this. ONE.TXT is five characters longer than O*, so the
  // answer needs five bytes more than the pattern took.
  ASSERT_GT(found.size(), pattern.size());
  // The pattern and its zero fill the last bytes of memory. A found name written there would run
  // five bytes past the end, exactly over the marker AFTER.
  const uint32_t lastName = MEMORY - static_cast<uint32_t>(pattern.size() + 1);  // the pattern ends memory
  // A known fill for the last 200 bytes, so that a refused transfer that still moved something
  // into them is noticed.
  PutJ11(MEMORY - 200, std::string(200, 'm'));
  PutJ11(MEMORY, "AFTER");
  auto untouched = [this](const DosRequest&) {
    EXPECT_EQ(GetJ11(MEMORY - 200, 200), std::string(200, 'm'));
    EXPECT_EQ(GetJ11(MEMORY, 5), "AFTER");
  };
  auto unterminated = [&](uint16_t extra) {
    // No zero follows the name, only EXTRA. Taking more bytes than the count allows would name a
    // file that does not exist, and the open would fail. With 0x300 added, only the low byte of
    // the count is the name's length.
    return With(Block(DOS_OPEN, 0, READ_ONLY | DENY_NONE, static_cast<uint16_t>(extra | a.size()), NAME_AT), NAME_AT,
                a + "EXTRA");
  };
  const std::string after = std::string(40, 'p');
  // Ranges are chosen around the edge: 201 bytes at MEMORY - 200 pass the end by one, while 200
  // bytes there fit. The 16 bytes read through handle 2 after the refused reads must be the start
  // of the file, which shows that a refused read does not advance the position. Handle 1 stays
  // unread until the last step for the same reason: its 200 bytes are the file's first.
  Run({
      {"a name without its zero ends at its count", unterminated(0), DOS_OK, KEEP, 1},
      {"the count's high byte is no part of a name", unterminated(0x300), DOS_OK, KEEP, 2},
      {"read one byte past the end", Block(DOS_READ, 2, 0, 201, MEMORY - 200), DOS_INVALID, 0, KEEP, KEEP, untouched},
      {"read far past the end", Block(DOS_READ, 2, 0, 0x8000, 0x3FF000), DOS_INVALID, 0},
      {"an address above 4 MB is taken modulo", Block(DOS_READ, 2, 0, 16, 0x400000 + DATA_AT), DOS_OK, 16, KEEP,
       DATA_AT, [this](const DosRequest&) { EXPECT_TRUE(GetJ11(DATA_AT, 16) == Pattern(16, 1)); }},
      {"write past the end", Block(DOS_WRITE, 2, 0, 201, MEMORY - 200), DOS_INVALID, 0},
      {"verify past the end", Block(DOS_VERIFY, 2, 0, 201, MEMORY - 200), DOS_INVALID, 0},
      {"file information past the end", Block(DOS_FILEINFO, 2, 0, 30, MEMORY - 29), DOS_INVALID, 0, KEEP, KEEP,
       untouched},
      {"a name past the end", Block(DOS_OPEN, 0, READ_ONLY, 10, MEMORY - 5), DOS_INVALID},
      {"a search past the end", Block(DOS_FINDFIRST, 0, 0, 250, MEMORY - 100), DOS_INVALID, 0, KEEP, KEEP, untouched},
      {"no search after a refused one", Block(DOS_FINDNEXT, 0, 0, 250, NAME_AT), ENOENT},
      {"a found name that would pass the end of memory",
       With(Block(DOS_FINDFIRST, 0, 0, static_cast<uint16_t>(pattern.size() + 1), lastName), lastName,
            pattern + '\0'),
       DOS_INVALID, 0, KEEP, KEEP,
       [&](const DosRequest&) {
         // The refused answer must leave the pattern as it was, not a part of the found name.
         EXPECT_EQ(GetJ11(lastName, static_cast<uint32_t>(pattern.size() + 1)), pattern + '\0');
         EXPECT_EQ(GetJ11(MEMORY, 5), "AFTER");
       }},
      {"a found name longer than its pattern goes over it",
       With(Block(DOS_FINDFIRST, 0, 0, static_cast<uint16_t>(pattern.size() + 1), NAME_AT), NAME_AT,
            pattern + '\0' + after),
       DOS_OK, static_cast<uint32_t>(found.size() + 1), KEEP, KEEP,
       [&](const DosRequest& r) {
         EXPECT_EQ(GetJ11(NAME_AT, r.count), found + '\0');
         EXPECT_EQ(r.mode & 0x10, 0);
       }},
      {"the end of the search", Block(DOS_FINDNEXT, 0, 0, 250, NAME_AT), ENOENT},
      {"read to the last byte of memory", Block(DOS_READ, 1, 0, 200, MEMORY - 200), DOS_OK, 200, KEEP, KEEP,
       [this](const DosRequest&) { EXPECT_TRUE(GetJ11(MEMORY - 200, 205) == Pattern(200, 1) + "AFTER"); }},
  });
  // A block that does not lie inside J11 memory is neither read nor written
  // (the bytes there would make function 0x6D6D, answered with a result),
  // and the driver still hears DOSDEVICE_DONE.
  PutJ11(MEMORY - 200, std::string(200, 'm'));
  // A block takes 14 bytes, so at MEMORY - 13 its last byte falls outside. The last address,
  // 0xC01000, becomes 0x1000 when taken modulo 4 MB; unlike data addresses, block addresses must
  // not be wrapped that way.
  for (uint32_t at : {MEMORY - 13, MEMORY, 0x3FFFFFu, 0xC00000u + 0x1000}) {
    // Raised directly and not through Call, which handles a block's contents; here there is only
    // an address.
    ASSERT_TRUE(SimRaiseRequest(board(), UnitRequest{dos->physicalIndex, REQUEST_DOSDEVICE_CALL, at}));
    ASSERT_TRUE(SimWaitEvents(board(), 1, HANG_WAIT_MS)) << at;
    std::vector<BoardEvent> events = SimTakeEvents(board());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EVENT_DOSDEVICE_DONE);
    untouched(DosRequest{});
  }
  // A block served at 0x1000 would have its result word at 0x1002.
  EXPECT_EQ(GetJ11(0x1002, 2), std::string("\0\0", 2));  // not served modulo 4 MB either
  // The unit still works after the refused blocks, and handle 1 is still open.
  EXPECT_EQ(Call(Block(DOS_CLOSE, 1)).result, DOS_OK);
}

TEST_F(DosRoad, SearchesListEveryEntryOnce) {
  dir.Write("TWO\\first.txt", "1");
  dir.Write("TWO\\Second.Dat", "22");
  dir.Write("TWO\\SUB\\inner", "");
  // Names come back as full paths in upper case, whatever the case of the files on disk or of the
  // pattern.
  const std::string folder = Upper(dir.File("TWO")) + "\\";
  std::set<std::string> names;
  uint16_t subMode = 0;
  DosRequest r = Call(Search(dir.File("two\\*.*")));
  ASSERT_EQ(r.result, DOS_OK);
  // The limit of ten turns ends the test if a search never reports its end. Three entries need one
  // DOS_FINDFIRST and two DOS_FINDNEXT; the next call gives ENOENT.
  for (int turns = 0; r.result == DOS_OK && turns < 10; turns++) {
    std::string name = GetJ11(NAME_AT, r.count);
    EXPECT_EQ(name.back(), '\0');
    name.pop_back();
    EXPECT_EQ(name.size() + 1, r.count);
    // insert reports false for a name already in the set, which catches an entry listed twice.
    EXPECT_TRUE(names.insert(name).second) << name;
    if (name == folder + "SUB") subMode = r.mode;
    r = Call(Block(DOS_FINDNEXT, 0, 0, 250, NAME_AT));
  }
  EXPECT_EQ(r.result, ENOENT);
  // The exact set also shows that the entries "." and ".." are left out and that the search does
  // not go down into SUB.
  EXPECT_EQ(names, (std::set<std::string>{folder + "FIRST.TXT", folder + "SECOND.DAT", folder + "SUB"}));
  // Bit 0x10 of the returned mode marks a directory.
  EXPECT_EQ(subMode & 0x10, 0x10);
  EXPECT_EQ(Call(Search(dir.File("NOWHERE\\*.*"))).result, ENOENT);
}

TEST_F(DosRoad, HundredHandlesAndBusReset) {
  const std::string a = dir.Write("A.DAT", "contents"), b = dir.Write("B.DAT", "x");
  // Handles are given out from 1 upwards, and the same file may be opened again and again because
  // each open denies nothing to the others.
  for (uint16_t handle = 1; handle <= DOS_HANDLE_COUNT; handle++) {
    DosRequest r = Call(Named(DOS_OPEN, a, READ_ONLY | DENY_NONE));
    ASSERT_EQ(r.result, DOS_OK);
    ASSERT_EQ(r.handle, handle);
  }
  EXPECT_EQ(Call(Named(DOS_OPEN, a, READ_ONLY | DENY_NONE)).result, DOS_NO_HANDLE);
  EXPECT_EQ(Call(Named(DOS_OPEN, a, SHARE(5))).result, DOS_NO_HANDLE);  // no handle comes before the mode
  // A search needs no file handle, so it starts even with the table full. The folder holds two
  // files, which leaves one for the DOS_FINDNEXT after the reset.
  EXPECT_EQ(Call(Search(dir.File("*"))).result, DOS_OK);
  // The file is held open: it cannot be deleted.
  EXPECT_EQ(Call(Named(DOS_DELETE, a)).result, EACCES);

  gDosDeviceType.Reset(dos->controller);
  // The first and the last handle are tried, so a reset that stops short of either end of the
  // table is caught.
  EXPECT_EQ(Call(Block(DOS_READ, 1, 0, 4, DATA_AT)).result, DOS_BAD_HANDLE);
  EXPECT_EQ(Call(Block(DOS_CLOSE, 100)).result, DOS_BAD_HANDLE);
  // The reset closes files only: the search goes on to the second file.
  EXPECT_EQ(Call(Block(DOS_FINDNEXT, 0, 0, 250, NAME_AT)).result, DOS_OK);
  // Deleting A was refused while it was open. That it succeeds now shows that the reset closed the
  // host files and did not merely forget the handles.
  EXPECT_EQ(Call(Named(DOS_DELETE, a)).result, DOS_OK);
  DosRequest again = Call(Named(DOS_OPEN, b, READ_ONLY));
  EXPECT_EQ(again.result, DOS_OK);
  EXPECT_EQ(again.handle, 1);
}

// A request that a request thread took up before the exit and serves only
// after the unit was deleted finds the unit's record in place: it is
// answered, and opens no file after the exit closed them all.
TEST_F(DosRoad, ALateRequestFindsTheDeletedUnitAndOpensNothing) {
  const std::string a = dir.Write("A.DAT", "contents");
  ASSERT_EQ(Call(Named(DOS_OPEN, a, READ_ONLY | DENY_NONE)).result, DOS_OK);
  // The file opened above is still open when the unit is deleted, so the deletion itself has to
  // close it. The helper reports whether the record's memory was freed meanwhile; it must not be.
  EXPECT_FALSE(ReleaseFreesBlock(dos->privateRecord, [&] { Delete(dos); })) << "the record was freed";

  Placed late = Named(DOS_OPEN, a, READ_ONLY | DENY_NONE);
  PutJ11(late.at, late.bytes);
  // Block and name are placed by hand because the request goes straight to the type's Request, on
  // this thread, as a late request thread would deliver it.
  PutJ11(BLOCK_AT, std::string(reinterpret_cast<const char*>(&late.block), sizeof late.block));
  UnitRequest request{dos->physicalIndex, REQUEST_DOSDEVICE_CALL, BLOCK_AT};
  gDosDeviceType.Request(dos, &request);
  std::vector<BoardEvent> events = SimTakeEvents(board());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_DOSDEVICE_DONE);
  DosRequest back;
  memcpy(&back, GetJ11(BLOCK_AT, sizeof back).data(), sizeof back);
  // The filler is still there: the driver got its completion event, but the block was not carried
  // out.
  EXPECT_EQ(back.result, 0xEEEE) << "served after the unit was deleted";
  // The host refuses to remove an open file, so success here shows that neither the first open nor
  // the late one left A open.
  EXPECT_EQ(remove(a.c_str()), 0) << "a file is held open";
}

// The run-time's transfers, failing as armed.
class FaultyTransfers {
 public:
  // The real table is saved before it is replaced, and the destructor restores it, so the faults
  // last exactly as long as this object.
  FaultyTransfers() : saved_(gDosTransfers) {
    current = this;
    gDosTransfers = &kOps;
  }
  ~FaultyTransfers() {
    gDosTransfers = saved_;
    current = nullptr;
  }
  int readError = 0, writeError = 0;
  bool shortWrite = false;

 private:
  // The table holds plain functions without an object argument, so they find their settings
  // through this pointer. Only one instance may exist at a time.
  static inline FaultyTransfers* current = nullptr;
  static int Read(int fd, void* buffer, unsigned count) {
    // With no error armed, the call goes through to the real run-time.
    if (!current->readError) return kDosRuntimeTransfers.Read(fd, buffer, count);
    errno = current->readError;
    return -1;
  }
  static int Write(int fd, const void* data, unsigned count) {
    if (current->shortWrite) {
      // A short write is not an error for the run-time, so errno is cleared; a value left from an
      // earlier call could otherwise be taken for the cause.
      errno = 0;
      return kDosRuntimeTransfers.Write(fd, data, count / 2);
    }
    if (!current->writeError) return kDosRuntimeTransfers.Write(fd, data, count);
    errno = current->writeError;
    return -1;
  }
  static constexpr DosTransferOps kOps = {Read, Write};
  const DosTransferOps* saved_;
};

TEST_F(DosRoad, HostFailuresAreReportedWithTheBytesMoved) {
  const std::string w = dir.Write("W.DAT", "");
  // The mode denies nothing, so that the test itself can read the file back while the device holds
  // it open.
  ASSERT_EQ(Call(Named(DOS_OPEN, w, WRITE_ONLY | DENY_NONE)).handle, 1);
  PutJ11(DATA_AT, Pattern(40000, 4));
  FaultyTransfers faults;
  faults.shortWrite = true;  // half of each piece, and no error number
  DosRequest r = Call(Block(DOS_WRITE, 1, 0, 1000, DATA_AT));
  // 1000 bytes go out as one piece, of which 500 are written. With no error number to pass on, the
  // service answers DOS_NO_SPACE and counts the 500 that arrived.
  EXPECT_EQ(r.result, DOS_NO_SPACE);
  EXPECT_EQ(r.count, 500);
  // The file holds those 500 bytes and no more, so the rest of the piece was not tried again.
  EXPECT_TRUE(TempDir::Read(w) == Pattern(500, 4));
  faults.shortWrite = false;
  faults.writeError = ENOSPC;
  r = Call(Block(DOS_WRITE, 1, 0, 1000, DATA_AT));
  // When the run-time does give an error number, that number itself is the result.
  EXPECT_EQ(r.result, ENOSPC);
  EXPECT_EQ(r.count, 0);

  const std::string rd = dir.Write("R.DAT", "abc");
  ASSERT_EQ(Call(Named(DOS_OPEN, rd, READ_ONLY | DENY_NONE)).handle, 2);
  faults.readError = EIO;
  // Verify reads the file to compare it with memory, so the same read error must reach the caller
  // through both functions.
  for (uint16_t function : {DOS_READ, DOS_VERIFY}) {
    r = Call(Block(function, 2, 0, 3, DATA_AT));
    EXPECT_EQ(r.result, EIO) << function;
    EXPECT_EQ(r.count, 0) << function;
  }
}

}  // namespace
