#include "bus/client/ovdbus_client.h"

#include "bus/client/client_signals.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/utf8.h"

namespace orvik {
namespace {

constexpr size_t kMaxBusName = 255;

struct ClientSignal {
  BusSubscription::Match match;
  void (*handle)(GVariant* parameters, OVDBusClientObserver& observer);
};

constexpr BusSubscription::Match SignalOf(const bus_names::Endpoint& endpoint, const char* member) {
  return {.sender = endpoint.name, .interface = endpoint.interface, .member = member, .path = endpoint.path};
}

constexpr ClientSignal kSignals[] = {
    {{.sender = "org.freedesktop.DBus",
      .interface = "org.freedesktop.DBus",
      .member = "NameOwnerChanged",
      .path = "/org/freedesktop/DBus",
      .arg0 = bus_names::kPlayer,
      .flags = G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE},
     HandlePlayerRestarted},
    {SignalOf(bus_names::kPlatform, "HostnameChanged"), HandleHostnameChanged},
    {SignalOf(bus_names::kPlatform, "OutputCorrectionChanged"), HandleOutputCorrectionChanged},
    {SignalOf(bus_names::kSpeakerConfig, "ConfigChanged"), HandleSpeakerConfigChanged},
    {SignalOf({bus_names::kAction, bus_names::kActionPath, bus_names::kAction}, "SettingChange"),
     HandleSettingChange},
};

GBusType ToGBusType(OVDBusBusType bus_type) {
  switch (bus_type) {
    case OVDBUS_BUS_TYPE_SYSTEM:
      return G_BUS_TYPE_SYSTEM;
    case OVDBUS_BUS_TYPE_SESSION:
      return G_BUS_TYPE_SESSION;
  }
  return G_BUS_TYPE_NONE;
}

void OnNameAcquired(GDBusConnection*, const char* name) {
  DebugLog::Output(DebugLog::INFO, "OnNameAcquired: %s\n", name);
}

void OnNameLost(GDBusConnection* connection, const char* name) {
  DebugLog::Output(DebugLog::WARNING, "OnNameLost: Connection: %p name: %s\n", static_cast<void*>(connection),
                   name);
}

}  // namespace

GDBusConnection* OVDBusClient::Connect(OVDBusBusType bus_type, const std::string& name) {
  const GBusType type = ToGBusType(bus_type);
  if (!OVK_EXPECT(connection_ == nullptr) || !OVK_EXPECT(type != G_BUS_TYPE_NONE)) return nullptr;

  GPtr<GError> error;
  connection_ = Adopt(g_bus_get_sync(type, nullptr, Out(error)));
  if (!kCaller.CheckAndFreeError(error)) return nullptr;
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);

  const std::string bus_name(Utf8Prefix("com.vantrell." + name, kMaxBusName));
  owned_name_.emplace(connection_.get(), bus_name.c_str(), OnNameAcquired, OnNameLost);
  Subscribe();
  OVK_EXPECT(Register());
  return connection_.get();
}

void OVDBusClient::Disconnect() {
  if (!owned_name_) return;
  DebugLog::Output(DebugLog::INFO, "Disconnect\n");
  DebugLog::Output(DebugLog::INFO, "OVDBusClient::Unregister\n");
  while (!subscriptions_.empty()) subscriptions_.pop_back();
  owned_name_.reset();
}

void OVDBusClient::Subscribe() {
  for (const ClientSignal& signal : kSignals) {
    const auto deliver = [observer = observer_,
                          handle = signal.handle](const BusSubscription::Signal& received) {
      if (const auto alive = observer.lock()) handle(received.parameters, *alive);
    };
    subscriptions_.emplace_back(connection_.get(), signal.match, deliver);
  }
}

bool OVDBusClient::Register() {
  DebugLog::Output(DebugLog::INFO, "OVDBusClient::Register\n");
  dbus_action_proxy_ = kCaller.NewProxy(ovkdbus_action_proxy_new_sync, connection_.get(), bus_names::kAction,
                                        bus_names::kActionPath);
  return OVK_EXPECT_AS(dbus_action_proxy_ != nullptr, "RegisterProxies()");
}

}  // namespace orvik
