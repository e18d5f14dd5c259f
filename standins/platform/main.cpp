// platform-standin: takes the place of the device's platform, firmware and Bluetooth services.

#include "bus/codegen/bus_names.h"
#include "standins/platform/platform_service.h"
#include "standins/serve_on_bus.h"

int main() {
  using namespace orvik;
  // The platform's own name comes last, so whoever waits for it finds all three.
  return standin::ServeOnBus<standin::PlatformService>(
      {bus_names::kFirmwareInfo.name, bus_names::kBluetoothService.name, bus_names::kPlatform.name});
}
