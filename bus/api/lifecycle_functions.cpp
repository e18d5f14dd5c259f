// The flat functions that make and end a handle and its three objects. They hold the registry's mutex across
// their bus calls, so two of them never overlap.

#include "bus/api/callback_adapters.h"
#include "bus/api/forwarding.h"

using namespace orvik;

namespace {

constexpr char kSocketUriPrefix[] = "unix://@/tmp/";

// The mutex stays held for as long as the returned object lives, so callers keep it in a named
// local until they return. While holding it they must not use Call or Find, which lock the same
// non-recursive mutex and would deadlock.
HandleRegistry::LockedState Lock(OVDBusHandle handle) { return HandleRegistry::Instance().Lock(handle); }

}  // namespace

bool ovdbus_init(OVDBusHandle* handle) {
  if (!OVK_EXPECT(handle != nullptr)) return false;
  *handle = HandleRegistry::Instance().Create();
  return true;
}

bool ovdbus_term(OVDBusHandle handle) { return HandleRegistry::Instance().Destroy(handle); }

bool ovdbus_init_dbus_client(OVDBusHandle handle, const OVDBusParams* params) {
  if (!OVK_EXPECT(params != nullptr) || !OVK_EXPECT(params->name != nullptr)) return false;
  const auto state = Lock(handle);
  if (!state || !OVK_EXPECT_AS(!state->ovdbus_client, "it->second.ovdbus_client == nullptr")) return false;

  // The client refers to its observer only weakly, so this local keeps the adapter alive during
  // Connect. The handle receives both objects only once Connect succeeds; after a failure it still
  // has no client and the call can be repeated.
  auto observer = std::make_shared<OVDBusClientObserverType>(params->client_callbacks);
  auto client = std::make_shared<OVDBusClient>(observer);
  state->connection = client->Connect(params->bus_type, params->name);
  if (!state->connection) return false;
  state->name = params->name;
  state->client_observer = std::move(observer);
  state->ovdbus_client = std::move(client);
  return true;
}

bool ovdbus_term_dbus_client(OVDBusHandle handle) {
  const auto state = Lock(handle);
  if (!state || !OVK_EXPECT_AS(state->ovdbus_client, "it->second.ovdbus_client != nullptr")) return false;
  state->ovdbus_client->Disconnect();
  state->ovdbus_client.reset();
  // With the connection cleared, ovdbus_init_component fails its check until a client connects
  // again.
  state->connection = nullptr;
  state->name.clear();
  return true;
}

bool ovdbus_init_component(OVDBusHandle handle, const OVDBusComponentParams* component_params) {
  if (!OVK_EXPECT(component_params != nullptr)) return false;
  const auto state = Lock(handle);
  // A component is built on the client's connection and name, so ovdbus_init_dbus_client has to
  // succeed first.
  if (!state || !OVK_EXPECT_AS(state->connection, "it->second.connection != opt::nullopt") ||
      !OVK_EXPECT_AS(!state->ovdbus_component, "it->second.ovdbus_component == nullptr")) {
    return false;
  }

  const OVDBusComponentParams& params = *component_params;
  auto observer =
      std::make_shared<OVDBusComponentObserverType>(params.ctrl_callbacks, params.status_callbacks);
  auto component = std::make_shared<OVDBusComponent>(state->connection, state->name, params.is_controller,
                                                     params.request_bitmask, observer);
  if (!component->Register()) return false;
  // The handle must take over the observer: if it stayed a local, it would be gone on return and
  // the component would have nobody to report to.
  state->component_observer = std::move(observer);
  state->ovdbus_component = std::move(component);
  return true;
}

bool ovdbus_term_component(OVDBusHandle handle) {
  const auto state = Lock(handle);
  if (!state || !OVK_EXPECT_AS(state->ovdbus_component, "it->second.ovdbus_component != nullptr"))
    return false;
  state->ovdbus_component->Unregister();
  // This drops the handle's own reference. A call on another thread may still hold the component,
  // which is why Unregister is called explicitly and not left to destruction.
  state->ovdbus_component.reset();
  state->component_observer.reset();
  return true;
}

bool ovdbus_init_socket(OVDBusHandle handle, const OVDBusSocketParams* socket_params, size_t uri_buffer_size,
                        char* uri_buffer) {
  if (!OVK_EXPECT(socket_params != nullptr) ||
      !OVK_EXPECT(socket_params->socket_callbacks.get_samples != nullptr) ||
      !OVK_EXPECT(uri_buffer_size > 0) || !OVK_EXPECT(uri_buffer != nullptr)) {
    return false;
  }
  // Declared before the lock: a socket that fails is joined after the mutex is released.
  std::unique_ptr<OVDBusSocket> socket;
  const auto state = Lock(handle);
  if (!state || !OVK_EXPECT_AS(!state->ovdbus_socket, "it->second.ovdbus_socket == nullptr")) return false;

  const std::string uri = kSocketUriPrefix + state->name;
  auto producer = std::make_shared<OVDBusSocketProducerType>(socket_params->socket_callbacks);
  socket = std::make_unique<OVDBusSocket>(uri, producer);
  if (!socket->Init(state->name)) {
    // An empty text keeps the caller from using a stale address. The size check above guarantees
    // that this byte exists; the earlier failures leave the buffer as it was.
    uri_buffer[0] = '\0';
    return false;
  }
  socket->Start();
  socket->Accept();
  state->socket_producer = std::move(producer);
  state->ovdbus_socket = std::move(socket);
  return StoreText(uri, uri_buffer_size, uri_buffer);
}

bool ovdbus_trigger_socket(OVDBusHandle handle, const OVDBusTriggerValue* trigger_value) {
  if (!OVK_EXPECT(trigger_value != nullptr)) return false;
  // The mutex is held through Trigger, so another thread cannot end the socket in the middle of
  // it.
  const auto state = Lock(handle);
  return state && OVK_EXPECT_AS(state->ovdbus_socket, "it->second.ovdbus_socket != nullptr") &&
         state->ovdbus_socket->Trigger(*trigger_value);
}

bool ovdbus_term_socket(OVDBusHandle handle) {
  // These go after the mutex is released, the socket first: its threads may be waiting for the mutex inside
  // a callback.
  std::shared_ptr<OVDBusSocketProducer> producer;
  std::unique_ptr<OVDBusSocket> socket;

  const auto state = Lock(handle);
  if (!state || !OVK_EXPECT_AS(state->ovdbus_socket, "it->second.ovdbus_socket != nullptr")) return false;
  // The moves leave both fields null, so a later ovdbus_init_socket passes its check.
  producer = std::move(state->socket_producer);
  socket = std::move(state->ovdbus_socket);
  return true;
}
