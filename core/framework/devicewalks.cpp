// Look-up and walks over the device-type table.
#include "core/framework/devicetable.h"
#include "core/util/strings.h"

DeviceType* FindDeviceType(const char* keyword) {
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) {
    // The first match returns, so of two rows with equal keywords the later one is never found.
    if (CompareNoCase((*row)->name, keyword) == 0) return *row;
  }
  return nullptr;
}

void DeleteAllUnits() {
  for (DeviceType* const* row = gDeviceTypeTable; *row; row++) {
    DeviceType* type = *row;
    Controller* nextController;
    for (Controller* controller = type->controllers; controller; controller = nextController) {
      nextController = controller->next;
      Unit* nextUnit;
      // CreateUnit links at the head, so units created as 0, 1, 2 are deleted as 2, 1, 0.
      for (Unit* unit = controller->units; unit; unit = nextUnit) {
        nextUnit = unit->next;
        if (type->Delete) type->Delete(unit);
      }
    }
  }
}
