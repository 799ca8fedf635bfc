// PCI discovery, board keys and board assignment on a fake configuration
// space and registry.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "ethport/card/nicboards.h"
#include "ethport/card/nicregs.h"

namespace {

// A configuration space held as single dwords, keyed by bus, slot number and byte offset. A slot
// number packs the function above the device, function * 32 + device, so function 2 of device 3 is
// slot 67.
struct FakePci {
  // Buses 0 to buses - 1 exist. A card put on a higher bus is stored but BusPresent denies its
  // bus.
  uint32_t buses = 1;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> config;

  // A card: function 0 carries the device id; each listed function the
  // subsystem id in dword 0x2C.
  void Card(uint32_t bus, uint32_t device, uint16_t deviceId, std::initializer_list<uint32_t> functions = {0},
            uint16_t subsystem = 0x9055) {
    // The vendor is in the low half and the device id in the high half: 0x9055 gives 0x905510B7.
    // Only function 0 gets this dword, so a scan has to recognise the other functions by their
    // subsystem id.
    config[{bus, device, 0}] = 0x10B7u | (uint32_t{deviceId} << 16);
    for (uint32_t function : functions) {
      uint32_t slot = function * 32 + device;
      config[{bus, slot, 0x2C}] = 0x10B7u | (uint32_t{subsystem} << 16);
      // The low byte is the revision, 0x30, which the discovery test expects back; the bytes above
      // it are the PCI class code of an Ethernet controller.
      config[{bus, slot, 8}] = 0x02000030;
    }
  }

  static bool BusPresent(void* c, uint32_t bus) { return bus < static_cast<FakePci*>(c)->buses; }
  static uint32_t ReadConfig(void* c, uint32_t bus, uint32_t slot, uint32_t offset) {
    auto& config = static_cast<FakePci*>(c)->config;
    auto at = config.find({bus, slot, offset});
    // A dword that was never set reads as all ones, as on real PCI where no device answers.
    return at == config.end() ? 0xFFFFFFFFu : at->second;
  }
  // The access carries a pointer to this object, so the FakePci must outlive it. Later changes to
  // `config` or `buses` show through an access already taken.
  NicPciAccess Access() { return {this, BusPresent, ReadConfig}; }
};

struct FakeRegistry {
  std::map<uint32_t, NicBoardParams> boards;
  // Has the same shape as NicReadBoardKeyOf, so NicGetDeviceSettings can be run without a
  // registry. A missing board returns false and leaves `params` untouched.
  static bool Read(void* c, uint32_t board, NicBoardParams* params) {
    auto& boards = static_cast<FakeRegistry*>(c)->boards;
    auto at = boards.find(board);
    if (at == boards.end()) return false;
    *params = at->second;
    return true;
  }
  // Makes the board's key if it is not there yet, and marks both values present, which turns the
  // board into a specified one.
  void Slot(uint32_t board, uint32_t bus, uint32_t slot) {
    boards[board].pciBus = {true, bus};
    boards[board].pciSlot = {true, slot};
  }
};

// Records which found function each board's device was made on.
struct Creator {
  std::map<uint32_t, uint32_t> made;        // board -> found index
  std::set<uint32_t> conflicts;             // found indexes whose resources conflict
  uint32_t failWith = 0;
  static uint32_t Create(void* c, uint32_t board, uint32_t index) {
    Creator* creator = static_cast<Creator*>(c);
    // Checked before the conflicts, so a set `failWith` makes every creation fail with that
    // status.
    if (creator->failWith != 0) return creator->failWith;
    // The conflict bit is what sets this failure apart: an unspecified board goes on to the next
    // card after it, while other failures end the load. Nothing is recorded in `made`.
    if (creator->conflicts.count(index) != 0) return 0xC0000018u | NIC_RESOURCE_CONFLICT_BIT;
    creator->made[board] = index;
    return NIC_NT_SUCCESS;
  }
};

// The status of each stage of a load. A stage that was not reached keeps 0, so `assign` says
// something only when the two before it succeeded.
struct Load {
  NicDriverContext context{};
  uint32_t scan = 0;
  uint32_t settings = 0;
  uint32_t assign = 0;
};

Load LoadDriver(FakePci& pci, FakeRegistry& registry, Creator& creator, bool allow = false) {
  Load load;
  // Must be set before the scan, because NicGetHardwareInfo already consults it when it finds no
  // card.
  load.context.allowBoardNotFound = allow;
  NicPciAccess access = pci.Access();
  // The stages build on each other through the context: the scan fills `found`, the settings count
  // the boards, and the assignment pairs the two. The first failure ends the load.
  load.scan = NicGetHardwareInfo(&load.context, &access);
  if (load.scan != NIC_NT_SUCCESS) return load;
  load.settings = NicGetDeviceSettings(&load.context, FakeRegistry::Read, &registry);
  if (load.settings != NIC_NT_SUCCESS) return load;
  load.assign = NicAssignAndOpen(&load.context, Creator::Create, &creator);
  return load;
}

TEST(EthportBoards, DiscoveryOfSupportedFunctions) {
  FakePci pci;
  pci.buses = 3;
  pci.Card(0, 11, 0x9055);
  pci.Card(1, 3, 0x9200, {0, 2}, 0x1000);  // two functions, subsystem 3C905C-TXs
  pci.Card(1, 4, 0x9999);                   // not a supported card
  pci.Card(2, 5, 0x9004, {0}, 0x7777);      // supported device, unsupported subsystem
  // The vendor is 0x1234 here and the device id a supported 0x9055, so a scan that looked at the
  // device id alone would count a fourth function.
  pci.config[{0, 6, 0}] = 0x9055'1234;      // another vendor
  NicDriverContext context{};
  NicPciAccess access = pci.Access();
  ASSERT_EQ(NicGetHardwareInfo(&context, &access), NIC_NT_SUCCESS);
  EXPECT_EQ(context.pciBusCount, 3u);
  ASSERT_EQ(context.foundCount, 3u);
  EXPECT_EQ(context.found[0].bus, 0u);
  EXPECT_EQ(context.found[0].slotNumber, 11u);
  EXPECT_EQ(context.found[0].subsystemId, 0x9055);
  EXPECT_EQ(context.found[0].revision, 0x30);
  EXPECT_EQ(context.found[1].slotNumber, 3u);
  // Function 2 of device 3 on bus 1, slot 67. It comes after function 0 because functions are
  // found in order of bus and then slot number.
  EXPECT_EQ(context.found[2].slotNumber, 2u * 32 + 3);
  EXPECT_EQ(context.found[2].subsystemId, 0x1000);
}

TEST(EthportBoards, DiscoveryLimitsAndFailures) {
  FakePci pci;
  // Two cards more than the limit; the surplus is dropped and the scan still succeeds.
  for (uint32_t device = 0; device < 11; ++device) pci.Card(0, device, 0x9055);
  NicDriverContext context{};
  NicPciAccess access = pci.Access();
  ASSERT_EQ(NicGetHardwareInfo(&context, &access), NIC_NT_SUCCESS);
  EXPECT_EQ(context.foundCount, 9u) << "at most nine functions";

  FakePci none;
  NicPciAccess noneAccess = none.Access();
  NicDriverContext empty{};
  EXPECT_EQ(NicGetHardwareInfo(&empty, &noneAccess), NIC_NT_NO_SUCH_DEVICE);
  // The allowance turns a scan without cards into a success, but the last check shows that it does
  // not cover a machine without any PCI bus.
  empty.allowBoardNotFound = true;
  EXPECT_EQ(NicGetHardwareInfo(&empty, &noneAccess), NIC_NT_SUCCESS);
  none.buses = 0;
  EXPECT_EQ(NicGetHardwareInfo(&empty, &noneAccess), NIC_NT_NO_SUCH_DEVICE) << "no PCI bus at all";
}

TEST(EthportBoards, BoardKeysStopAtTheFirstGap) {
  FakePci pci;
  pci.Card(0, 11, 0x9055);
  FakeRegistry registry;
  registry.boards[0] = {};
  // Board2 is never reached, since reading ends at the missing Board1. That leaves one board for
  // the one card.
  registry.boards[2] = {};
  Creator creator;
  Load load = LoadDriver(pci, registry, creator);
  EXPECT_EQ(load.assign, NIC_NT_SUCCESS);
  EXPECT_EQ(load.context.boardCount, 1u);
  EXPECT_EQ(creator.made.size(), 1u);

  // The same rule applied at the start: without Board0 there are no boards at all, whatever Board1
  // holds.
  FakeRegistry noBoard0;
  noBoard0.boards[1] = {};
  EXPECT_EQ(LoadDriver(pci, noBoard0, creator).settings, NIC_NT_NO_SUCH_DEVICE);
}

TEST(EthportBoards, UnspecifiedBoardsTakeCardsInTheOrderFound) {
  FakePci pci;
  pci.buses = 2;
  // The cards are added out of order on purpose. The scan gives index 0 to bus 0 slot 9, index 1
  // to bus 0 slot 14 and index 2 to bus 1 slot 2.
  pci.Card(1, 2, 0x9055);
  pci.Card(0, 14, 0x9055);
  pci.Card(0, 9, 0x9055);
  FakeRegistry registry;
  registry.boards[0] = {};
  registry.boards[1] = {};
  registry.Slot(2, 0, 14);  // a specified board is served first
  Creator creator;
  Load load = LoadDriver(pci, registry, creator);
  ASSERT_EQ(load.assign, NIC_NT_SUCCESS);
  // Board2 claims slot 14 first, then Board0 takes slot 9 and Board1 is left with the card on bus
  // 1. Served in plain board order, Board1 would have taken slot 14 and Board2 would have failed.
  EXPECT_EQ(load.context.found[creator.made[2]].slotNumber, 14u);
  EXPECT_EQ(load.context.found[creator.made[0]].slotNumber, 9u);
  EXPECT_EQ(load.context.found[creator.made[1]].bus, 1u);
  EXPECT_TRUE(load.context.deviceCreated);
}

TEST(EthportBoards, AssignmentFailures) {
  // Each case runs against two cards on bus 0: found index 0 is slot 11 and index 1 is slot 12.
  // `conflicts` holds these indexes, not slot numbers.
  struct Case {
    const char* name;
    bool allow;
    uint32_t slot0;
    uint32_t slot1;  // 0xFF: unspecified; 0xFE: no Board1
    std::set<uint32_t> conflicts;
    uint32_t status;
    size_t devices;
    bool noBus0 = false;  // Board0 gives PciSlot without PciBus
  };
  const Case cases[] = {
      {"missing slot", false, 9, 0xFE, {}, NIC_NT_NO_SUCH_DEVICE, 0},
      {"missing slot allowed", true, 9, 0xFE, {}, NIC_NT_SUCCESS, 0},
      {"missing slot, no bus given", false, 9, 0xFE, {}, NIC_NT_NO_SUCH_DEVICE, 0, true},
      {"missing slot, no bus given, allowed", true, 9, 0xFE, {}, NIC_NT_SUCCESS, 0, true},
      {"a slot without its bus matches no card", false, 11, 0xFE, {}, NIC_NT_NO_SUCH_DEVICE, 0, true},
      {"duplicate bus and slot", true, 11, 11, {}, NIC_NT_BOARD_CONFLICT, 0},
      {"conflict on a specified slot", false, 11, 0xFE, {0}, NIC_NT_BOARD_CONFLICT, 0},
      {"conflict on a specified slot allowed", true, 11, 0xFE, {0}, NIC_NT_SUCCESS, 0},
      {"unspecified board tries the next card", false, 0xFF, 0xFE, {0}, NIC_NT_SUCCESS, 1},
      {"unspecified boards, every card conflicts", false, 0xFF, 0xFF, {0, 1}, NIC_NT_BOARD_CONFLICT, 0},
      {"two unspecified boards, two cards", false, 0xFF, 0xFF, {}, NIC_NT_SUCCESS, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePci pci;
    pci.Card(0, 11, 0x9055);
    pci.Card(0, 12, 0x9055);
    FakeRegistry registry;
    registry.boards[0] = {};
    if (c.slot0 != 0xFF) registry.Slot(0, 0, c.slot0);
    // Has to follow Slot(), which marks both values present. The slot then stays given while the
    // bus is not.
    if (c.noBus0) registry.boards[0].pciBus = {};
    if (c.slot1 != 0xFE) {
      registry.boards[1] = {};
      if (c.slot1 != 0xFF) registry.Slot(1, 0, c.slot1);
    }
    Creator creator;
    creator.conflicts = c.conflicts;
    Load load = LoadDriver(pci, registry, creator, c.allow);
    EXPECT_EQ(load.assign, c.status);
    // The count also shows when a failure is noticed: the duplicate case ends with 0 devices, so
    // the clash is found before the first creation.
    EXPECT_EQ(creator.made.size(), c.devices);
  }
  FakePci pci;
  pci.Card(0, 11, 0x9055);
  FakeRegistry registry;
  registry.boards[0] = {};
  registry.boards[1] = {};
  registry.boards[2] = {};
  Creator creator;
  EXPECT_EQ(LoadDriver(pci, registry, creator).assign, NIC_NT_NO_SUCH_DEVICE) << "three boards, one card";
  // Set only for the second load. The allowance is on there, yet it forgives missing boards and
  // conflicts only, so the status comes through unchanged.
  creator.failWith = NIC_NT_INSUFFICIENT_RESOURCES;
  EXPECT_EQ(LoadDriver(pci, registry, creator, true).assign, NIC_NT_INSUFFICIENT_RESOURCES)
      << "other failures end the load even when boards may be missing";
}

TEST(EthportBoards, ParametersAreClampedToTheirLimits) {
  // The rows are: nothing present, so defaults; a multicast size of 0 and a defer mode of 16, both
  // replaced by defaults; a size of 25 cut to 20 and a duplex value of 2 that does not count as
  // on; and values in range, kept as they are.
  struct {
    NicRegistryValue multicast, media, defer, duplex;
    uint32_t wantMulticast;
    uint16_t wantMedia;
    uint32_t wantDefer;
    bool wantDuplex;
  } cases[] = {
      {{}, {}, {}, {}, 20, 4, 8, false},
      {{true, 0}, {true, 0}, {true, 16}, {true, 1}, 20, 0, 8, true},
      {{true, 25}, {true, 3}, {true, 15}, {true, 2}, 20, 3, 15, false},
      {{true, 5}, {true, 1}, {true, 0}, {true, 0}, 5, 1, 0, false},
  };
  for (const auto& c : cases) {
    NicBoardParams params{};
    params.multicastListSize = c.multicast;
    params.mediaTransceiver = c.media;
    params.frameDeferMode = c.defer;
    params.fullDuplexEnable = c.duplex;
    NicBoardSettings settings = NicGetDeviceParams(&params);
    EXPECT_EQ(settings.multicastListSize, c.wantMulticast);
    EXPECT_EQ(settings.mediaTransceiver, c.wantMedia);
    EXPECT_EQ(settings.frameDeferMode, c.wantDefer);
    EXPECT_EQ(settings.fullDuplex, c.wantDuplex);
  }
}

TEST(EthportBoards, DeviceNamesComeFromTheServiceKey) {
  const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Cvn3C90X";
  // The length is in UTF-16 units without a terminator. The result is the index just after the
  // last backslash, or 0 when there is none, as for the bare name below.
  size_t start = NicServiceNameStart(reinterpret_cast<const uint16_t*>(path.data()), path.size());
  EXPECT_EQ(path.substr(start), u"Cvn3C90X");
  const std::u16string bare = u"Plain";
  EXPECT_EQ(NicServiceNameStart(reinterpret_cast<const uint16_t*>(bare.data()), bare.size()), 0u);
}

}  // namespace
