// Controllers, units and the physical unit table.
#include <atomic>
#include <cstring>

#include "core/framework/device.h"
#include "core/hooks.h"
#include "core/util/memory.h"
#include "core/util/strings.h"

PhysicalUnitEntry* gPhysicalUnitTable;

namespace {
// Deleted records are unlinked but kept until the process ends: deletion
// happens at exit, where a request or timer callback that the exit path
// stopped waiting for may still hold them.
Unit* gRetiredUnits;
Controller* gRetiredControllers;

// Request threads read the unit pointers while the exit path clears them.
Unit* LoadUnit(PhysicalUnitEntry& entry) {
  return std::atomic_ref<Unit*>(entry.unit).load(std::memory_order_acquire);
}
void StoreUnit(PhysicalUnitEntry& entry, Unit* unit) {
  std::atomic_ref<Unit*>(entry.unit).store(unit, std::memory_order_release);
}
}  // namespace

Controller* CreateController(DeviceType* type, const uint16_t* parameters) {
  Controller* controller = AllocateRecord<Controller>();
  controller->type = type;
  if (parameters) memcpy(controller->parameters, parameters, sizeof controller->parameters);
  controller->next = type->controllers;
  type->controllers = controller;
  return controller;
}

bool DeleteController(Controller* controller) {
  DeviceType* type = controller->type;
  for (Controller** link = &type->controllers; *link; link = &(*link)->next) {
    if (*link == controller) {
      *link = controller->next;
      break;
    }
  }
  controller->next = gRetiredControllers;
  gRetiredControllers = controller;
  return type->controllers == nullptr;
}

Unit* CreateUnit(Controller* controller, uint16_t number, const char* name) {
  return CreateUnitEx(controller, number, 0, name);
}

Unit* CreateUnitEx(Controller* controller, uint16_t number, uint16_t base, const char* name) {
  if (!gPhysicalUnitTable) {
    gPhysicalUnitTable =
        static_cast<PhysicalUnitEntry*>(Allocate(PHYSICAL_UNIT_COUNT * sizeof(PhysicalUnitEntry)));
  }
  uint16_t index = 0;
  while (index < PHYSICAL_UNIT_COUNT && gPhysicalUnitTable[index].unit) index++;
  if (index == PHYSICAL_UNIT_COUNT) FatalExit("Out of physical units");

  for (Unit* other = controller->units; other; other = other->next) {
    if (other->number == number) ConfigError("Unit number %d already allocated", base + number);
  }
  if (name) {
    // Every live unit holds an entry, so the table is the set of all units.
    for (uint16_t i = 0; i < PHYSICAL_UNIT_COUNT; i++) {
      const Unit* other = gPhysicalUnitTable[i].unit;
      if (other && other->name && CompareNoCase(other->name, name) == 0) {
        ConfigError("UnitName %s already assigned", name);
      }
    }
  }

  Unit* unit = AllocateRecord<Unit>();
  unit->controller = controller;
  unit->number = number;
  unit->name = DuplicateString(name);
  unit->physicalIndex = index;
  unit->next = controller->units;
  controller->units = unit;
  PhysicalUnitEntry& entry = gPhysicalUnitTable[index];
  entry.thread = nullptr;
  entry.bindFlag = 0;
  StoreUnit(entry, unit);
  return unit;
}

bool DeleteUnit(Unit* unit) {
  Controller* controller = unit->controller;
  for (Unit** link = &controller->units; *link; link = &(*link)->next) {
    if (*link == unit) {
      *link = unit->next;
      break;
    }
  }
  PhysicalUnitEntry& entry = gPhysicalUnitTable[unit->physicalIndex];
  if (LoadUnit(entry) == unit) StoreUnit(entry, nullptr);
  unit->next = gRetiredUnits;
  gRetiredUnits = unit;
  return controller->units == nullptr;
}

Unit* PhysicalUnit(uint32_t index) {
  // Checked before the table is touched: the index comes from the board.
  if (index >= PHYSICAL_UNIT_COUNT || !gPhysicalUnitTable) return nullptr;
  return LoadUnit(gPhysicalUnitTable[index]);
}
