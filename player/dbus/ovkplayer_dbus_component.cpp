#include "player/dbus/ovkplayer_dbus_component.h"

#include "bus/codegen/bus_names.h"
#include "player/dbus/ovkplayer_dbus_component_control.h"
#include "player/dbus/ovkplayer_dbus_component_playback.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/text.h"

namespace orvik {
namespace {

constexpr size_t kMaxComponentPathLength = 255;

}  // namespace

struct OVKPlayerDBusComponent::ComponentInterfaces {
  ComponentInterfaces(OVKPlayerDBusComponent& registry, const std::string& path, const MethodGuard& guard,
                      uint32_t mask)
      : control(registry, registry.context_, path, guard),
        playback(registry.context_, path, guard),
        request_mask(mask) {}

  OVKPlayerDBusComponentControl control;
  OVKPlayerDBusComponentPlayback playback;
  const uint32_t request_mask;
};

OVKPlayerDBusComponent::OVKPlayerDBusComponent(const ServiceContext& context)
    : context_(context),
      component_skeleton_(ovkdbus_component_skeleton_new()),
      interface_(component_skeleton_, context.connection, bus_names::kComponentPath) {
  interface_.Serve("handle-register", this, &OVKPlayerDBusComponent::Register);
  interface_.Serve("handle-unregister", this, &OVKPlayerDBusComponent::Unregister);
  interface_.Serve("handle-get-registered", this, &OVKPlayerDBusComponent::GetRegistered);
  DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponent: Instantiated at %s\n", bus_names::kComponentPath);
}

OVKPlayerDBusComponent::~OVKPlayerDBusComponent() = default;

Reply OVKPlayerDBusComponent::Register(const char* id, gboolean controller, guint request_mask) {
  const std::string path = StringPrintf("%s/%s", bus_names::kComponentPath, id);
  if (!OVK_EXPECT(path.size() <= kMaxComponentPathLength) ||
      !OVK_EXPECT(g_variant_is_object_path(path.c_str()))) {
    return Reply::InvalidArgs("Invalid component id");
  }

  if (OVK_EXPECT(!interface_map_.contains(path))) {
    const MethodGuard check_controller = [this, path, controller](const char* method) {
      return controller || ComponentIsMaster(path, method);
    };
    interface_map_.emplace(
        path, std::make_unique<ComponentInterfaces>(*this, path, check_controller, request_mask));
    DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponent: Registered component: %s bitmask: 0x%02x\n",
                     path.c_str(), request_mask);
  } else {
    // A source that has crashed and come back finds its old registration.
    DebugLog::Output(DebugLog::ERROR, "Component %s is already registered\n", path.c_str());
  }
  return Reply::With("(o)", path.c_str());
}

void OVKPlayerDBusComponent::Unregister(const char* path) {
  if (OVK_EXPECT(interface_map_.erase(path) == 1)) {
    DebugLog::Output(DebugLog::INFO, "OVKPlayerDBusComponent: Unregistered component: %s\n", path);
  } else {
    DebugLog::Output(DebugLog::ERROR, "Component %s is not registered\n", path);
  }
}

Reply OVKPlayerDBusComponent::GetRegistered() {
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE_OBJECT_PATH_ARRAY);
  for (const auto& [path, interfaces] : interface_map_) g_variant_builder_add(&paths, "o", path.c_str());
  return Reply::With("(ao)", &paths);
}

void OVKPlayerDBusComponent::SetMasterComponent(const std::string& path) {
  master_component_ = path;
  ovkdbus_component_set_current_master(component_skeleton_, path.c_str());
}

bool OVKPlayerDBusComponent::ComponentIsMaster(const std::string& path, const char* action) const {
  if (OVK_EXPECT(path == master_component_)) return true;
  DebugLog::Output(DebugLog::ERROR, "%s denied: Component %s Master %s\n", action, path.c_str(),
                   master_component_.c_str());
  return false;
}

bool OVKPlayerDBusComponent::CheckComponentRequestBitmask(const std::string& path,
                                                          ComponentRequest request) const {
  const auto it = interface_map_.find(path);
  return OVK_EXPECT(it != interface_map_.end()) &&
         (it->second->request_mask & static_cast<uint32_t>(request)) != 0;
}

void OVKPlayerDBusComponent::EmitRequest(ComponentRequest request, uint32_t argument) {
  if (!OVK_EXPECT(request != ComponentRequest::kNone)) return;
  ovkdbus_component_emit_request(component_skeleton_, static_cast<guint>(request), argument);
}

}  // namespace orvik
