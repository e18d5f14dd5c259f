/*
 * Puts a function into the `apply_hacks` slot of a plugin's class, so that the call made there for
 * a root device also reaches a list of callbacks. The function it replaces and the list are shared
 * by the whole process, and a callback hears only of devices handed on after it was added.
 */
#include "sources/upnp/root_devices.h"

#include <utility>
#include <vector>

namespace orvik::upnp {
namespace {

using ApplyHacks = void (*)(RygelPlugin*, RygelRootDevice*, const gchar*, GError**);

// A C class table demands globals: the class's own function, called first, and who hears after it.
ApplyHacks original_apply_hacks = nullptr;
std::vector<RootDeviceHearer> hearers;

void HandOn(RygelPlugin* plugin, RygelRootDevice* device, const gchar* path, GError** error) {
  if (original_apply_hacks) original_apply_hacks(plugin, device, path, error);
  for (const RootDeviceHearer& hear : hearers) hear(device);
}

}  // namespace

void HearRootDevices(RootDeviceHearer hear) { hearers.push_back(std::move(hear)); }

void HandOnRootDevicesOf(RygelPlugin* plugin) {
  RygelPluginClass* const plugin_class = RYGEL_PLUGIN_GET_CLASS(plugin);
  // Without this a second call would save HandOn as the original, and HandOn would then call
  // itself without end.
  if (plugin_class->apply_hacks == &HandOn) return;
  original_apply_hacks = plugin_class->apply_hacks;
  plugin_class->apply_hacks = &HandOn;
}

std::vector<GPtr<GObject>> ServicesOf(RygelRootDevice* device) {
  std::vector<GPtr<GObject>> services;
  GeeArrayList* const list = rygel_root_device_get_services(device);
  const int count = list ? gee_abstract_collection_get_size(GEE_ABSTRACT_COLLECTION(list)) : 0;
  for (int index = 0; index < count; ++index) {
    // The getter returns a reference of its own, which Adopt takes over.
    if (auto service = Adopt(static_cast<GObject*>(gee_abstract_list_get(GEE_ABSTRACT_LIST(list), index)))) {
      services.push_back(std::move(service));
    }
  }
  return services;
}

}  // namespace orvik::upnp
