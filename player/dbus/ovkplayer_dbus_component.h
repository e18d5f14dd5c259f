#pragma once

#include <map>
#include <memory>
#include <string>

#include "bus/codegen/ovkdbus_codegen_component.h"
#include "player/dbus/exported_interface.h"
#include "player/dbus/service_context.h"

namespace orvik {

// What can be asked of a component, with the bits of OVDBusRequest.
enum class ComponentRequest : uint32_t {
  kNone = 0,
  kNext = 1,
  kPrevious = 2,
  kStop = 4,
  kPause = 8,
  kPauseToggle = 16,
  kResume = 32,
  kSeek = 64,
  kStandby = 128,
};

// Serves com.vantrell.component: the registry, which gives each component its control and playback interfaces
// and knows the master. A component is its object path; who sent a call is not looked at. Main thread only.
class OVKPlayerDBusComponent {
 public:
  explicit OVKPlayerDBusComponent(const ServiceContext& context);
  ~OVKPlayerDBusComponent();

  void SetMasterComponent(const std::string& path);
  // Whether the component is registered and handles that request itself.
  bool CheckComponentRequestBitmask(const std::string& path, ComponentRequest request) const;
  // Every component hears it, and decides whether it is meant.
  void EmitRequest(ComponentRequest request, uint32_t argument = 0);

 private:
  struct ComponentInterfaces;

  Reply Register(const char* id, gboolean controller, guint request_mask);
  void Unregister(const char* path);
  Reply GetRegistered();

  // Logs a denial under the action's name.
  bool ComponentIsMaster(const std::string& path, const char* action) const;

  const ServiceContext context_;
  OVKDBusComponent* const component_skeleton_;
  ExportedInterface interface_;
  // It stays when the master unregisters, so that the component is master again when it comes back.
  std::string master_component_;
  std::map<std::string, std::unique_ptr<ComponentInterfaces>> interface_map_;
};

}  // namespace orvik
