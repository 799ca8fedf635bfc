// The bus-reset walk over every controller.
#include "core/board/boarddriver.h"
#include "core/config/settings.h"
#include "core/framework/devicetable.h"

void ResetAllControllers() {
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) {
    DeviceType* type = *row;
    if (!type->Reset) continue;
    // The next pointer is read after Reset returns, so a Reset must leave its controller linked
    // and allocated, unlike Delete in DeleteAllUnits.
    for (Controller* controller = type->controllers; controller; controller = controller->next) {
      type->Reset(controller);
    }
  }
  SetBusType(gSettings.unibus ? 1 : 0);
}
