// The CLOCK device type.
//
//   ClockCreate   a unit per line, all on the type's one controller
//   ClockRequest  none come: the type binds no request thread
//   ClockDelete   unlinks the unit, and the controller with the last one
#include "devices/misc/clocktype.h"

#include "core/config/options.h"

namespace {

Unit* ClockCreate(DeviceType* type) {
  const char *name, *value;
  while (NextOption(&name, &value)) InvalidOption();
  Controller* controller = type->controllers ? type->controllers : CreateController(type, nullptr);
  return CreateUnit(controller, gClockUnitCounter++, nullptr);
}

uint32_t ClockRequest(Unit*, UnitRequest*) { return 0; }

void ClockDelete(Unit* unit) {
  Controller* controller = unit->controller;
  if (DeleteUnit(unit)) DeleteController(controller);
}

}  // namespace

uint16_t gClockUnitCounter;

DeviceType gClockType = {"CLOCK", DEVICE_KIND_CLOCK, nullptr, ClockCreate, nullptr, ClockRequest,
                         nullptr, ClockDelete,       nullptr};
