/*
 * Registers a source with the player over D-Bus and sends requests in its name. Register connects
 * the proxies, obtains the component's own object path from the player and then starts the
 * follower, which delivers events to the observer. Unregister undoes this in reverse, and a
 * non-empty object_path_ marks the time between. Volume, mute, host name and standby go to the
 * platform service over the plain connection, without a proxy.
 */
#include "bus/component/ovdbus_component.h"

#include <utility>

#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {

// The id parameter is moved into id_, so the follower takes the member, which is declared before
// it. The follower must be owned by a shared_ptr, because it binds its handlers through
// weak_from_this.
OVDBusComponent::OVDBusComponent(GDBusConnection* connection, std::string id, bool is_controller,
                                 uint32_t request_bitmask, std::weak_ptr<OVDBusComponentObserver> observer)
    : connection_(Retain(connection)),
      id_(std::move(id)),
      is_controller_(is_controller),
      request_bitmask_(request_bitmask),
      proxies_(std::make_shared<PlayerProxies>()),
      follower_(std::make_shared<PlayerFollower>(id_, proxies_, std::move(observer))) {}

bool OVDBusComponent::Register() {
  DebugLog::Output(DebugLog::INFO, "OVDBusComponent::Register\n");
  // The component proxy stays set after Unregister, so one object can register successfully at
  // most once.
  if (!OVK_EXPECT_AS(proxies_->component == nullptr, "dbus_component_proxy_ == nullptr")) return false;
  if (!OVK_EXPECT(RegisterProxies())) {
    // The failure may have come after the player gave out a path. Unregister then hands it back,
    // and does nothing if there was none.
    Unregister();
    return false;
  }
  // Comes last, because the follower reads and subscribes to proxies that must already be
  // connected.
  follower_->Start(connection_.get());
  return true;
}

bool OVDBusComponent::RegisterProxies() {
  const auto connect = [this](auto& proxy, auto create, const char* path) {
    proxy = kCaller.NewProxy(create, connection_.get(), bus_names::kPlayer, path);
    return proxy != nullptr;
  };
  PlayerProxies& player = *proxies_;
  if (!connect(player.component, ovkdbus_component_proxy_new_sync, bus_names::kComponentPath)) return false;

  const auto reply =
      kCaller.Call(player.component.get(), "Register", Arguments(id_, is_controller_, request_bitmask_));
  // The control and playback objects live at this path, so they can be connected only after the
  // reply. A missing or empty path counts as failure.
  object_path_ = ReplyValue<std::string>(reply).value_or("");
  return !object_path_.empty() &&
         connect(player.player_state, ovkdbus_player_state_proxy_new_sync, bus_names::kPlayerStatePath) &&
         connect(player.player_queue, ovkdbus_player_queue_proxy_new_sync, bus_names::kPlayerQueuePath) &&
         connect(player.control, ovkdbus_component_control_proxy_new_sync, object_path_.c_str()) &&
         connect(player.playback, ovkdbus_component_playback_proxy_new_sync, object_path_.c_str()) &&
         connect(player.playable_manager, ovkdbus_object_manager_client_new_sync, bus_names::kPlayablePath);
}

void OVDBusComponent::Unregister() {
  if (object_path_.empty()) return;
  DebugLog::Output(DebugLog::INFO, "OVDBusComponent::Unregister\n");
  // Ends the observer's events before the player is told.
  follower_->Stop();
  // Emptied before the call, so a later Unregister, such as the destructor's, returns at once.
  const std::string path = std::exchange(object_path_, {});
  kCaller.Call(proxies_->component.get(), "Unregister", Arguments(g_variant_new_object_path(path.c_str())));
}

bool OVDBusComponent::Master() const {
  DebugLog::Output(DebugLog::INFO, "Master\n");
  // A failed call reads as not being master.
  return ReplyValue<bool>(kCaller.Call(proxies_->control.get(), "Master")).value_or(false);
}

std::optional<std::string> OVDBusComponent::GetCurrentMaster() const {
  const auto path = CachedProperty<std::string>(proxies_->component.get(), "CurrentMaster");
  return path ? std::optional(ComponentIdOfPath(*path)) : std::nullopt;
}

bool OVDBusComponent::CallPlatform(const char* method, GVariant* parameters) const {
  // True means that a reply arrived; its content is not looked at.
  return kCaller.Call(connection_.get(), bus_names::kPlatform, method, parameters, nullptr) != nullptr;
}

bool OVDBusComponent::SetHostName(const char* hostname) const {
  DebugLog::Output(DebugLog::VERBOSE, "SetHostName: %s\n", hostname);
  return CallPlatform("SetHostname", Arguments(hostname, id_));
}

bool OVDBusComponent::SetHardVolume(uint32_t percentage) const {
  DebugLog::Output(DebugLog::VERBOSE, "SetHardVolume: %u%%\n", percentage);
  return CallPlatform("SetVolume", Arguments(static_cast<int32_t>(percentage), id_));
}

std::optional<int32_t> OVDBusComponent::GetHardVolume() const {
  // The service answers with a tuple of one signed number, which is unpacked here; a failed call
  // gives no value rather than 0.
  return ReplyValue<int32_t>(
      kCaller.Call(connection_.get(), bus_names::kPlatform, "GetVolume", nullptr, "(i)"));
}

bool OVDBusComponent::IncrementVolume(uint32_t step) const {
  DebugLog::Output(DebugLog::VERBOSE, "IncrementVolume: %u\n", step);
  return CallPlatform("IncreaseVolume", Arguments(static_cast<int32_t>(step), id_));
}

bool OVDBusComponent::DecrementVolume(uint32_t step) const {
  DebugLog::Output(DebugLog::VERBOSE, "DecrementVolume: %u\n", step);
  return CallPlatform("DecreaseVolume", Arguments(static_cast<int32_t>(step), id_));
}

bool OVDBusComponent::SetMute(bool mute) const {
  DebugLog::Output(DebugLog::VERBOSE, "SetMute: %d\n", mute);
  return CallPlatform(mute ? "Mute" : "Unmute", Arguments(id_));
}

bool OVDBusComponent::RequestStandby() const {
  DebugLog::Output(DebugLog::VERBOSE, "RequestStandby\n");
  return CallPlatform("RequestStandby", Arguments(id_));
}

}  // namespace orvik
