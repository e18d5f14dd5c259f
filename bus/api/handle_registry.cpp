/*
 * Hands out numbered handles and keeps the objects and adapters of each in one map. Lookups go
 * through Lock, whose result holds the mutex for as long as it lives. The getters copy a shared
 * pointer out, so their callers can make slow calls after the mutex is released.
 */
#include "bus/api/handle_registry.h"

#include "utility/expect.h"

namespace orvik {

HandleRegistry& HandleRegistry::Instance() {
  // Never destroyed: a program may exit while its other threads are still in the library.
  static HandleRegistry& registry = *new HandleRegistry;
  return registry;
}

// Handle 0 is never given out, and numbers still in the map are skipped, so a live handle is not
// issued twice.
OVDBusHandle HandleRegistry::Create() {
  const std::lock_guard lock(mutex_);
  while (next_handle_ == 0 || !state_map_.try_emplace(next_handle_).second) ++next_handle_;
  return next_handle_++;
}

HandleRegistry::LockedState HandleRegistry::Lock(OVDBusHandle handle) {
  LockedState locked;
  locked.lock_ = std::unique_lock(mutex_);
  const auto it = state_map_.find(handle);
  if (OVK_EXPECT(it != state_map_.end())) locked.state_ = &it->second;
  return locked;
}

bool HandleRegistry::Destroy(OVDBusHandle handle) {
  LockedState locked = Lock(handle);
  if (!locked) return false;
  // Moving the state out unlists the handle at once; locked.state_ must not be used from here on.
  OVDBusState state = std::move(state_map_.extract(handle).mapped());
  state.component_observer.reset();
  state.client_observer.reset();
  state.socket_producer.reset();
  if (state.ovdbus_socket) {
    // Its threads may be waiting for the mutex inside a callback.
    locked.lock_.unlock();
    state.ovdbus_socket.reset();
  }
  if (state.ovdbus_component) state.ovdbus_component->Unregister();
  if (state.ovdbus_client) state.ovdbus_client->Disconnect();
  return true;
}

std::shared_ptr<OVDBusClient> HandleRegistry::GetClient(OVDBusHandle handle) {
  const LockedState state = Lock(handle);
  if (!state) return nullptr;
  OVK_EXPECT_AS(state->ovdbus_client, "it->second.ovdbus_client != nullptr");
  return state->ovdbus_client;
}

std::shared_ptr<OVDBusComponent> HandleRegistry::GetComponent(OVDBusHandle handle) {
  const LockedState state = Lock(handle);
  if (!state) return nullptr;
  OVK_EXPECT_AS(state->ovdbus_component, "it->second.ovdbus_component != nullptr");
  return state->ovdbus_component;
}

}  // namespace orvik
