/*
 * Looks a request's unit up by physical index and hands the Request operation of its type a
 * private copy, so that changes made there never reach the caller's record.
 */
#include "core/framework/requests.h"
#include "core/hooks.h"

void DispatchRequest(const UnitRequest& request) {
  Unit* unit = PhysicalUnit(request.physicalUnit);
  if (!unit || unit->physicalIndex != request.physicalUnit) {
    FatalExit("Invalid request: %04X %04X %08X", request.physicalUnit, request.code,
              static_cast<unsigned>(request.argument));
  }
  DeviceType* type = unit->controller->type;
  UnitRequest copy = request;  // the operation may use it as scratch
  if (type->Request) type->Request(unit, &copy);
}
