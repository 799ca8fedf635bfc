// Dispatch of one request from the board to its unit's device type.
#include <gtest/gtest.h>

#include <vector>

#include "core/framework/requests.h"
#include "testsupport/testing.h"
#include "testsupport/unitfixture.h"

namespace {

struct Served {
  Unit* unit;
  uint16_t code;
  uint32_t argument;
  // Lets EXPECT_EQ compare whole vectors, so a test checks unit, code, argument and order at once.
  bool operator==(const Served&) const = default;
};
std::vector<Served> gServed;

uint32_t Serve(Unit* unit, UnitRequest* request) {
  gServed.push_back({unit, request->code, request->argument});
  return 1;
}

// Serve stands in the Request position; gSilent has null there, which makes it the type that
// ignores requests. Neither is const, because CreateController links controllers into them.
DeviceType gServing = {"Serving", DEVICE_KIND_DISK, nullptr, nullptr, nullptr, Serve, nullptr, nullptr, nullptr};
DeviceType gSilent = {"Silent", DEVICE_KIND_CLOCK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class Dispatch : public ::testing::Test {
 protected:
  // Both types and the log are static, so units or entries left behind would carry over into the
  // next test.
  void TearDown() override {
    for (DeviceType* type : {&gServing, &gSilent}) DeleteUnitsOf(type);
    gServed.clear();
  }
};

TEST_F(Dispatch, RequestReachesItsUnitsType) {
  Controller* controller = CreateController(&gServing, nullptr);
  Unit* a = CreateUnit(controller, 0, nullptr);
  Unit* b = CreateUnit(controller, 1, nullptr);
  Unit* silent = CreateUnit(CreateController(&gSilent, nullptr), 0, nullptr);
  DispatchRequest({b->physicalIndex, REQUEST_BLOCK_IO, 0x1234});
  DispatchRequest({silent->physicalIndex, REQUEST_LINE_OUTPUT, 0});  // no Request: nothing
  // Unit b was addressed before a, against their order of creation, so the log must follow the
  // requests and not the unit list.
  DispatchRequest({a->physicalIndex, REQUEST_MEDIA_POLL, 0xFFFFFFFF});
  EXPECT_EQ(gServed, (std::vector<Served>{{b, REQUEST_BLOCK_IO, 0x1234}, {a, REQUEST_MEDIA_POLL, 0xFFFFFFFF}}));
}

TEST_F(Dispatch, AnIndexThatNamesNoUnitIsFatal) {
  Unit* unit = CreateUnit(CreateController(&gServing, nullptr), 0, nullptr);
  Unit* deleted = CreateUnit(unit->controller, 1, nullptr);
  // This index was valid until DeleteUnit freed its table entry; the look-up then finds no unit
  // there.
  uint16_t freed = deleted->physicalIndex;
  DeleteUnit(deleted);
  struct Case {
    UnitRequest request;
    const char* message;
  };
  // 511 (01FF) is the last entry, in range but free, while 512 (0200) is the first index out of
  // range. The null message marks the case whose text depends on the index given at run time, so
  // it is formatted in the loop.
  const Case cases[] = {
      {{freed, 0xAB, 0x89ABCDEF}, nullptr},  // a deleted unit's entry
      {{511, 7, 42}, "Invalid request: 01FF 0007 0000002A"},
      {{512, 7, 42}, "Invalid request: 0200 0007 0000002A"},  // past the table
      {{0xFFFF, 0xFFFF, 0xFFFFFFFF}, "Invalid request: FFFF FFFF FFFFFFFF"},
  };
  for (const Case& c : cases) {
    HookCall call = ExpectHook([&] { DispatchRequest(c.request); });
    EXPECT_EQ(call.kind, HookCall::FATAL);
    char expected[64];
    snprintf(expected, sizeof expected, "Invalid request: %04X 00AB 89ABCDEF", freed);
    EXPECT_EQ(call.message, c.message ? c.message : expected);
  }
  // The fatal exit came before the type's operation in all four cases.
  EXPECT_TRUE(gServed.empty());
}

}  // namespace
