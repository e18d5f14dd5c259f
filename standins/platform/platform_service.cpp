/*
 * Puts the device's interfaces and a control interface on the bus and answers their calls from one
 * PlatformState. Calls to the device's interfaces are recorded and then handed to the state, whose
 * changes come back through a callback as signals. Control calls go another way and leave no
 * record: they overwrite a stored value, send a signal of the caller's choice or list the recorded
 * calls.
 */
#include "standins/platform/platform_service.h"

#include "bus/codegen/bus_names.h"
#include "standins/platform/interfaces.h"
#include "utility/expect.h"

namespace orvik::standin {
namespace {

using namespace bus_names;

constexpr Endpoint kControl = {kPlatform.name, kPlatform.path, "com.vantrell.standin"};
constexpr size_t kRecordedCalls = 4096;

}  // namespace

PlatformService::PlatformService(GDBusConnection* connection)
    : connection_(connection), state_([this](const char* signal, GVariant* parameters) {
        Emit(kPlatform.path, kPlatform.interface, signal, parameters);
      }) {
  static constexpr GDBusInterfaceVTable kHandlers = {
      .method_call = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                        GDBusMethodInvocation* invocation,
                        gpointer self) { static_cast<PlatformService*>(self)->OnCall(invocation); }};
  const auto node = Adopt(g_dbus_node_info_new_for_xml(kInterfaces, nullptr));
  // All the objects share one handler and get `this` as user data; OnCall tells them apart by
  // interface name. Each registration takes its own reference to the interface description, so the
  // node can go when the constructor ends.
  for (const Endpoint& endpoint :
       {kPlatform, kSpeakerConfig, kSpeakerProperties, kFirmwareInfo, kBluetoothService, kControl}) {
    GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node.get(), endpoint.interface);
    const guint id = g_dbus_connection_register_object(connection, endpoint.path, interface, &kHandlers, this,
                                                       nullptr, nullptr);
    OVK_ASSERT(id != 0);
  }
}

void PlatformService::OnCall(GDBusMethodInvocation* invocation) {
  const std::string_view interface = g_dbus_method_invocation_get_interface_name(invocation);
  const char* method = g_dbus_method_invocation_get_method_name(invocation);
  GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
  if (interface == kControl.interface) return OnControlCall(method, parameters, invocation);

  // Dropping the oldest first keeps the record at 4096 calls at most. The parameters belong to the
  // invocation, which is used up by the reply, so the record needs its own hold on them.
  if (calls_.size() == kRecordedCalls) calls_.pop_front();
  calls_.push_back({method, Retain(parameters)});
  // The state runs before the reply is sent, so a signal that a setter causes goes out ahead of
  // that setter's reply. A null result becomes an empty reply.
  g_dbus_method_invocation_return_value(
      invocation, interface == kSpeakerProperties.interface ? state_.CallSpeaker(method, parameters)
                                                            : state_.CallDevice(method, parameters));
}

void PlatformService::OnControlCall(std::string_view method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation) {
  if (method == "Calls") return g_dbus_method_invocation_return_value(invocation, ListCalls());

  GPtr<GVariant> value;
  bool accepted = false;
  if (method == "Store") {
    const char* key = nullptr;
    // The "&" strings are borrowed from the parameters and last only until the invocation is
    // answered; the variant is a new reference, which `value` owns.
    g_variant_get(parameters, "(&sv)", &key, static_cast<GVariant**>(Out(value)));
    accepted = state_.Store(key, value.get());
  } else {
    const char *path = nullptr, *interface = nullptr, *member = nullptr;
    g_variant_get(parameters, "(&o&s&sv)", &path, &interface, &member, static_cast<GVariant**>(Out(value)));
    // The body of a D-Bus signal is a tuple, so a bare value such as <5> is refused, while <(5,)>
    // is sent.
    accepted = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_TUPLE);
    if (accepted) Emit(path, interface, member, value.get());
  }
  if (accepted) return g_dbus_method_invocation_return_value(invocation, nullptr);
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                "Unknown key or wrong type");
}

GVariant* PlatformService::ListCalls() const {
  GVariantBuilder calls;
  g_variant_builder_init(&calls, G_VARIANT_TYPE("a(sav)"));
  for (const RecordedCall& call : calls_) {
    // A list, since the bus cannot carry an empty tuple.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
    ForEachChild(call.parameters.get(),
                 [&](GVariant* argument) { g_variant_builder_add(&arguments, "v", argument); });
    // Adding the entry also ends the inner builder. SetVolume(40, "app") is listed as
    // ("SetVolume", [<40>, <"app">]), and GetVolume() as ("GetVolume", []).
    g_variant_builder_add(&calls, "(sav)", call.member.c_str(), &arguments);
  }
  return g_variant_new("(a(sav))", &calls);
}

void PlatformService::Emit(const char* path, const char* interface, const char* member,
                           GVariant* parameters) {
  // With a null destination the signal is broadcast. Floating parameters are consumed here.
  OVK_EXPECT(
      g_dbus_connection_emit_signal(connection_, nullptr, path, interface, member, parameters, nullptr));
}

}  // namespace orvik::standin
