/*
 * Offers an SBC sink endpoint to BlueZ and answers the calls BlueZ makes to it. Registration
 * exports the object first and then tells BlueZ its path; object_ is set just while the endpoint
 * counts as registered. Calls arrive in OnCall, which checks the sender and hands them to one
 * method each. Choosing a configuration touches no state, whereas setting and clearing one go to
 * the transport table.
 */
#include "sources/bluetooth/media_endpoint.h"

#include <functional>

#include "bus/ovdbus.h"
#include "sources/bluetooth/bluez.h"

namespace orvik::bluetooth {
namespace {

constexpr char kEndpointPath[] = "/A2DP/SBC/Sink/1";
constexpr char kA2dpSinkUuid[] = "0000110B-0000-1000-8000-00805F9B34FB";
// The handlers below read their arguments by position and by these types without checking them, so
// a change here has to be matched there.
constexpr char kInterface[] = R"(
  <node><interface name="org.bluez.MediaEndpoint1">
    <method name="SelectConfiguration">
      <arg name="capabilities" type="ay" direction="in"/>
      <arg name="capabilities" type="ay" direction="out"/>
    </method>
    <method name="SetConfiguration">
      <arg name="transport" type="o" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
    </method>
    <method name="ClearConfiguration"><arg name="transport" type="o" direction="in"/></method>
    <method name="Release"/>
  </interface></node>)";

// The result has a floating reference, which the "@ay" in the callers' format strings takes over;
// nobody else has to free it.
GVariant* ToVariant(const SbcElement& element) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, element.data(), element.size(), 1);
}

GPtr<GVariant> Argument(GVariant* arguments, size_t index) {
  return Adopt(g_variant_get_child_value(arguments, index));
}

// The temporary from Argument lives to the end of the statement, long enough for the string to be
// copied out of it.
std::string TransportPath(GVariant* arguments) {
  return g_variant_get_string(Argument(arguments, 0).get(), nullptr);
}

// Answering uses up the invocation, so callers return at once and do not touch it again.
void Refuse(GDBusMethodInvocation* call, GDBusError code, const char* text) {
  g_dbus_method_invocation_return_error_literal(call, G_DBUS_ERROR, code, text);
}

}  // namespace

void MediaEndpoint::bluez_register_a2dp(const std::string& adapter) {
  if (object_) return ovdbus_log(OVDBUS_INFO, "Endpoint already registered: %s\n", kEndpointPath);
  ovdbus_log(OVDBUS_INFO, "Registering endpoint: %s\n", kEndpointPath);

  GPtr<GError> error;
  // The object has to exist before BlueZ is told of its path, since BlueZ may call it as soon as
  // it knows it.
  object_ = ExportedObject::Export(connection_, kEndpointPath, kInterface,
                                   std::bind_front(&MediaEndpoint::OnCall, this), error);
  if (object_) {
    GVariant* arguments =
        g_variant_new_parsed("(%o, {'UUID': <%s>, 'Codec': <%y>, 'Capabilities': <%@ay>})", kEndpointPath,
                             kA2dpSinkUuid, kSbcCodec, ToVariant(kSbcCapabilities));
    // For the adapter "hci0" this calls the object /org/bluez/hci0. The reply is of no interest; a
    // failure shows in error.
    CallBluez(connection_, "/org/bluez/" + adapter, "org.bluez.Media1", "RegisterEndpoint", arguments, error);
  }
  // Covers both steps, the export and the call to BlueZ. Dropping the object matters after the
  // second, or the check at the top would take the endpoint for registered and block another
  // attempt.
  if (error) {
    object_.reset();
    ovdbus_log(OVDBUS_WARNING, "Couldn't register endpoint: %s\n", error->message);
  }
}

void MediaEndpoint::RegisterAgain(const std::string& adapter) {
  // Without this, bluez_register_a2dp would find the old object and return without telling the new
  // BlueZ anything.
  object_.reset();
  bluez_register_a2dp(adapter);
}

// Asks the bus anew on each call, and waits for it, because the owner changes when BlueZ restarts.
// With no owner, the last one seen still counts: if ":1.5" sent ClearConfiguration and left the
// bus, its call is accepted, until a new owner such as ":1.9" has been seen.
bool MediaEndpoint::IsBluez(const char* sender) {
  // BlueZ clears its transports as it exits, and may be gone before those calls are read.
  if (auto owner = BluezOwner(connection_)) dbus_owner_ = std::move(*owner);
  return dbus_owner_ == sender;
}

void MediaEndpoint::OnCall(std::string_view method, GVariant* arguments, GDBusMethodInvocation* call) {
  ovdbus_log(OVDBUS_INFO, "Endpoint method call: %s.%s()\n",
             g_dbus_method_invocation_get_interface_name(call),
             g_dbus_method_invocation_get_method_name(call));
  if (!IsBluez(g_dbus_method_invocation_get_sender(call))) {
    return Refuse(call, G_DBUS_ERROR_ACCESS_DENIED, "Only BlueZ may call the endpoint");
  }
  // These two take over the invocation and must answer it exactly once, with a value or through
  // Refuse.
  if (method == "SelectConfiguration") return SelectConfiguration(arguments, call);
  if (method == "SetConfiguration") return SetConfiguration(arguments, call);

  // BlueZ waits for no answer to the other two.
  const auto unanswered = Adopt(call);
  if (method == "ClearConfiguration") return ClearConfiguration(arguments);
  // Reached by whatever is left of the four methods in kInterface, which is Release. A method
  // added there needs its own test above, or it would release the endpoint.
  Release();
}

void MediaEndpoint::SelectConfiguration(GVariant* arguments, GDBusMethodInvocation* call) {
  // BytesOf only borrows the bytes, so the selection happens within the same statement that keeps
  // the argument alive.
  const auto chosen = SelectSbcConfiguration(BytesOf(Argument(arguments, 0).get()));
  if (!chosen) return Refuse(call, G_DBUS_ERROR_INVALID_ARGS, "Invalid capabilities");
  // A D-Bus reply is a tuple even for one value, hence the parentheses around the array.
  g_dbus_method_invocation_return_value(call, g_variant_new("(@ay)", ToVariant(*chosen)));
}

void MediaEndpoint::SetConfiguration(GVariant* arguments, GDBusMethodInvocation* call) {
  if (!transports_.Configure(TransportPath(arguments), Argument(arguments, 1).get())) {
    return Refuse(call, G_DBUS_ERROR_INVALID_ARGS, "Unable to set configuration");
  }
  // Null stands for an empty reply, as SetConfiguration has no output.
  g_dbus_method_invocation_return_value(call, nullptr);
}

void MediaEndpoint::ClearConfiguration(GVariant* arguments) {
  transports_.transport_free(TransportPath(arguments));
}

void MediaEndpoint::Release() {
  ovdbus_log(OVDBUS_INFO, "Releasing endpoint: %s\n", kEndpointPath);
  // Leaves the transports alone, and lets a later bluez_register_a2dp export the endpoint afresh.
  object_.reset();
}

}  // namespace orvik::bluetooth
