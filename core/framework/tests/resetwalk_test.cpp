// The bus-reset walk, and the device-type table of this test program.
#include <string>
#include <vector>

#include "core/board/driverrecords.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"
#include "core/framework/tests/requestthreads.h"

namespace {

std::vector<std::string> gResets;

void RecordReset(Controller* controller) {
  gResets.push_back(std::string(controller->type->name) + "/" + std::to_string(controller->parameters[0]));
}

DeviceType gResetFirst = {"First", DEVICE_KIND_DR11C, nullptr, nullptr, nullptr, nullptr, RecordReset, nullptr, nullptr};
DeviceType gResetSecond = {"Second", DEVICE_KIND_DR11W, nullptr, nullptr, nullptr, nullptr, RecordReset, nullptr, nullptr};

}  // namespace

// A row without Reset stands between the two that have one, so the walk must pass over a null
// operation and go on.
DeviceType* const gDeviceTypeTable[] = {&gResetFirst, &gSharedType, &gResetSecond, &gOwnType, nullptr};

namespace {

using ResetWalk = RequestThreadFixture;

// Second's controller is made first yet expected last, so table order decides; within a type the
// newest comes first, hence First/2 before First/1.
TEST_F(ResetWalk, ResetsEveryControllerInTableOrderThenSendsTheBusType) {
  const uint16_t one[3] = {1, 0, 0}, two[3] = {2, 0, 0};
  CreateController(&gResetSecond, one);
  CreateController(&gResetFirst, one);
  CreateController(&gResetFirst, two);
  CreateController(&gSharedType, one);  // no Reset
  // With both values tried, a bus type sent as a constant would fail one round.
  for (uint32_t unibus : {1u, 0u}) {
    gSettings.unibus = unibus;
    gResets.clear();
    SimClearCallLog(board());
    ResetAllControllers();
    EXPECT_EQ(gResets, (std::vector<std::string>{"First/2", "First/1", "Second/1"}));
    std::vector<SimCall> calls = SimCallLog(board());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, IOCTL_SETBUSTYPE);
    EXPECT_EQ(calls[0].args[0], unibus);
  }
  // TearDown covers just the Shared and Own types, so these go here; each delete moves the list
  // head on until it is null.
  for (DeviceType* type : {&gResetFirst, &gResetSecond}) {
    while (type->controllers) DeleteController(type->controllers);
  }
}

}  // namespace
