// Controllers, units, the physical unit table and the walks over the
// device-type table, with test device types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/framework/devicetable.h"
#include "testsupport/testing.h"
#include "testsupport/unitfixture.h"

namespace {

std::vector<std::string> gDeleted;  // "type/number" in the order Delete ran

// Deletes as the real types do: the unit, then the controller when empty.
void FreeingDelete(Unit* unit) {
  gDeleted.push_back(std::string(unit->controller->type->name) + "/" + std::to_string(unit->number));
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

DeviceType gAlpha = {"Alpha", DEVICE_KIND_CHARACTER, nullptr, nullptr, nullptr, nullptr, nullptr, FreeingDelete, nullptr};
DeviceType gBeta = {"Beta", DEVICE_KIND_DISK, nullptr, nullptr, nullptr, nullptr, nullptr, FreeingDelete, nullptr};
DeviceType gNoDelete = {"Plain", DEVICE_KIND_CLOCK, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Same keyword as row 0 in other letters: never found, row 0 wins.
DeviceType gAlphaAgain = {"ALPHA", DEVICE_KIND_TAPE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

DeviceType* const gDeviceTypeTable[] = {&gAlpha, &gBeta, &gNoDelete, &gAlphaAgain, nullptr};

namespace {

class Units : public ::testing::Test {
 protected:
  void TearDown() override {
    for (DeviceType* const* row = gDeviceTypeTable; *row; row++) DeleteUnitsOf(*row);
    gDeleted.clear();
  }
};

TEST_F(Units, NumbersAreUniquePerControllerOnly) {
  Controller* first = CreateController(&gAlpha, nullptr);
  Controller* second = CreateController(&gAlpha, nullptr);
  CreateUnit(first, 5, nullptr);
  CreateUnit(second, 5, nullptr);  // another line: accepted
  HookCall call = ExpectHook([&] { CreateUnit(first, 5, nullptr); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "Unit number 5 already allocated");
  // The message shows the number the line gave: base + number.
  CreateUnitEx(second, 2, 8, nullptr);
  call = ExpectHook([&] { CreateUnitEx(second, 2, 8, nullptr); });
  EXPECT_EQ(call.message, "Unit number 10 already allocated");
}

TEST_F(Units, NamesAreUniqueAcrossTypesWithoutRegardToCase) {
  Unit* named = CreateUnit(CreateController(&gAlpha, nullptr), 0, "Dka0");
  CreateUnit(CreateController(&gBeta, nullptr), 0, nullptr);
  CreateUnit(CreateController(&gBeta, nullptr), 1, nullptr);  // unnamed units never clash
  HookCall call = ExpectHook([&] { CreateUnit(CreateController(&gBeta, nullptr), 0, "DKA0"); });
  EXPECT_EQ(call.kind, HookCall::CONFIG);
  EXPECT_EQ(call.message, "UnitName DKA0 already assigned");

  // The unit keeps a copy of its name; a deleted unit's name is free again.
  char given[] = "Tape";
  Unit* copy = CreateUnit(CreateController(&gBeta, nullptr), 0, given);
  given[0] = 'X';
  EXPECT_STREQ(copy->name, "Tape");
  DeleteUnit(named);
  EXPECT_STREQ(CreateUnit(CreateController(&gAlpha, nullptr), 1, "dka0")->name, "dka0");
}

TEST_F(Units, TableHoldsFiveHundredTwelveAndReusesTheLowestFreeEntry) {
  Controller* controller = CreateController(&gBeta, nullptr);
  std::vector<Unit*> units;
  for (int i = 0; i < PHYSICAL_UNIT_COUNT; i++) {
    Unit* unit = CreateUnit(controller, static_cast<uint16_t>(i), nullptr);
    ASSERT_EQ(unit->physicalIndex, i);
    ASSERT_EQ(PhysicalUnit(unit->physicalIndex), unit);
    units.push_back(unit);
  }
  HookCall call = ExpectHook([&] { CreateUnit(CreateController(&gAlpha, nullptr), 0, nullptr); });
  EXPECT_EQ(call.kind, HookCall::FATAL);
  EXPECT_EQ(call.message, "Out of physical units");

  DeleteUnit(units[300]);
  DeleteUnit(units[7]);
  EXPECT_EQ(PhysicalUnit(7), nullptr);
  EXPECT_EQ(CreateUnit(controller, 1000, nullptr)->physicalIndex, 7);
  EXPECT_EQ(CreateUnit(controller, 1001, nullptr)->physicalIndex, 300);
}

TEST_F(Units, IndexesFromTheBoardAreCheckedBeforeUse) {
  Unit* unit = CreateUnit(CreateController(&gAlpha, nullptr), 0, nullptr);
  EXPECT_EQ(PhysicalUnit(unit->physicalIndex), unit);
  for (uint32_t index : {511u, 512u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(PhysicalUnit(index), nullptr) << index;
}

TEST_F(Units, RecordsAreLinkedNewestFirstAndFilled) {
  const uint16_t triple[3] = {1, 2, 3};
  Controller* older = CreateController(&gAlpha, triple);
  Controller* newer = CreateController(&gAlpha, nullptr);
  EXPECT_EQ(gAlpha.controllers, newer);
  EXPECT_EQ(newer->next, older);
  EXPECT_EQ(older->parameters[2], 3);
  EXPECT_EQ(newer->parameters[0] | newer->parameters[1] | newer->parameters[2], 0);

  Unit* a = CreateUnit(older, 0, nullptr);
  Unit* b = CreateUnit(older, 1, nullptr);
  EXPECT_EQ(older->units, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(b->controller, older);
  EXPECT_EQ(b->name, nullptr);
  EXPECT_EQ(b->x86DeviceId | b->deviceBlock, 0u);
  EXPECT_EQ(b->privateRecord, nullptr);

  EXPECT_FALSE(DeleteUnit(b));
  EXPECT_TRUE(DeleteUnit(a));
  EXPECT_FALSE(DeleteController(older));
  EXPECT_TRUE(DeleteController(newer));
  EXPECT_EQ(gAlpha.controllers, nullptr);
}

// Deletion happens at exit, while a request or timer callback that the exit
// no longer waits for may still hold the unit: it stays readable, with its
// controller and name, though no request can find it any more.
TEST_F(Units, ADeletedUnitStaysReadableForAThreadThatHoldsIt) {
  Controller* controller = CreateController(&gBeta, nullptr);
  Unit* held = CreateUnit(controller, 3, "HELD");
  const uint16_t index = held->physicalIndex;
  FreeingDelete(held);
  EXPECT_EQ(PhysicalUnit(index), nullptr);
  EXPECT_EQ(gBeta.controllers, nullptr);
  EXPECT_STREQ(held->name, "HELD");
  EXPECT_EQ(held->number, 3);
  EXPECT_EQ(held->controller->type, &gBeta);
}

TEST_F(Units, KeywordsMatchWithoutRegardToCaseAndTheFirstRowWins) {
  EXPECT_EQ(FindDeviceType("alpha"), &gAlpha);
  EXPECT_EQ(FindDeviceType("ALPHA"), &gAlpha);
  EXPECT_EQ(FindDeviceType("bEtA"), &gBeta);
  EXPECT_EQ(FindDeviceType("Alph"), nullptr);
  EXPECT_EQ(FindDeviceType(""), nullptr);
}

TEST_F(Units, DeleteWalkFollowsTheTableAndSurvivesFreeing) {
  Controller* alphaOld = CreateController(&gAlpha, nullptr);
  CreateUnit(alphaOld, 0, nullptr);
  CreateUnit(alphaOld, 1, nullptr);
  CreateUnit(CreateController(&gAlpha, nullptr), 7, nullptr);
  CreateUnit(CreateController(&gNoDelete, nullptr), 0, nullptr);  // no Delete: skipped
  CreateUnit(CreateController(&gBeta, nullptr), 3, nullptr);
  DeleteAllUnits();
  EXPECT_EQ(gDeleted, (std::vector<std::string>{"Alpha/7", "Alpha/1", "Alpha/0", "Beta/3"}));
  EXPECT_EQ(gAlpha.controllers, nullptr);  // freed by the types as they went
  EXPECT_EQ(gBeta.controllers, nullptr);
  ASSERT_NE(gNoDelete.controllers, nullptr);
}

}  // namespace
