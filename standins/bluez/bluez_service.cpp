/*
 * Plays BlueZ's media service on a D-Bus connection. Filter catches method calls on GDBus's worker
 * thread and posts them to the main thread, where Serve picks the action and the reply is sent
 * once it returns. An endpoint has to register first; ConnectPhone then creates the phone and
 * offers its transport to that endpoint, Acquire hands out the stream's descriptor and starts the
 * sound, and LeavePhone takes it all back. The handlers share the endpoint's address, transport_,
 * state_ and phone_, which say how far this has come.
 */
#include "standins/bluez/bluez_service.h"

#include <gio/gunixfdlist.h>

#include <string_view>
#include <vector>

#include "utility/debug_log.h"
#include "utility/file.h"
#include "utility/glib_source.h"

namespace orvik::standin {
namespace {

constexpr char kTransportInterface[] = "org.bluez.MediaTransport1";
constexpr char kEndpointInterface[] = "org.bluez.MediaEndpoint1";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kA2dpSink[] = "0000110b-0000-1000-8000-00805f9b34fb";
// Appended to the adapter's path, so it starts with a slash.
constexpr char kPhoneDevice[] = "/dev_00_11_22_33_44_01";
constexpr uint8_t kSbc = 0;
// The top of BlueZ's volume scale, which runs from 0 to 127.
constexpr uint16_t kFullVolume = 127;
constexpr int kCallTimeoutMs = 25'000;
// Anybody may call BlueZ's name, so the stand-in, which runs as root, reads no file that a caller names.
constexpr char kPhoneSound[] = "/run/bluez-standin/phone.sbc";

}  // namespace

BluezService::BluezService(GDBusConnection* connection)
    : connection_(Retain(connection)),
      filter_(g_dbus_connection_add_filter(connection, &BluezService::Filter, this, nullptr)) {}

BluezService::~BluezService() { g_dbus_connection_remove_filter(connection_.get(), filter_); }

// On GDBus's worker thread: takes every call away from GDBus, which would refuse those to unexported
// objects, and serves it on the main thread.
GDBusMessage* BluezService::Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, void* self) {
  // Signals, outgoing messages and replies go on to GDBus. The replies have to, or the
  // SetConfiguration call in ConnectPhone would never finish.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  // A filter owns the message it is given. Returning null keeps it from GDBus, and the posted
  // function adopts that reference and releases it when done.
  PostToContext([service = static_cast<BluezService*>(self), message] {
    const auto call = Adopt(message);
    // The empty reply is made beforehand, so a call that Serve does not know is still answered and
    // its caller does not wait for a timeout.
    auto reply = Adopt(g_dbus_message_new_method_reply(call.get()));
    service->Serve(call.get(), reply);
    g_dbus_connection_send_message(service->connection_.get(), reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                   nullptr, nullptr);
  });
  return nullptr;
}

void BluezService::Serve(GDBusMessage* call, GPtr<GDBusMessage>& reply) {
  const std::string_view member = g_dbus_message_get_member(call);
  // D-Bus requires a member and a path in a method call but leaves the interface optional, so this
  // one may be null.
  const char* interface = g_dbus_message_get_interface(call);
  const char* path = g_dbus_message_get_path(call);
  GVariant* body = g_dbus_message_get_body(call);
  const bool ours = interface && std::string_view(interface) == kStandinInterface;
  // The type is checked first because g_variant_get requires a body that matches its format.
  if (member == "RegisterEndpoint" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(oa{sv})"))) {
    const char* endpoint = nullptr;
    g_variant_get(body, "(&o@a{sv})", &endpoint, nullptr);
    // The sender is the address ConnectPhone calls later. A new registration replaces the one
    // before.
    endpoint_owner_ = g_dbus_message_get_sender(call);
    endpoint_path_ = endpoint;
    adapter_path_ = path;
    DebugLog::Output(DebugLog::INFO, "Endpoint %s of %s registered on %s\n", endpoint,
                     endpoint_owner_.c_str(), path);
  } else if (member == "GetManagedObjects") {
    // A null in place of the array makes an empty one.
    g_dbus_message_set_body(reply.get(), g_variant_new("(a{oa{sa{sv}}})", nullptr));
  } else if (member == "Get" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
    const char* name = nullptr;
    g_variant_get(body, "(&s&s)", nullptr, &name);
    const auto properties = Retain(TransportProperties());
    // With no phone, transport_ is empty and matches no object path, since those start with a
    // slash. An unknown property or path gives an empty string, not an error.
    auto value =
        Adopt(path == transport_ ? g_variant_lookup_value(properties.get(), name, nullptr) : nullptr);
    g_dbus_message_set_body(reply.get(),
                            g_variant_new("(v)", value ? value.get() : g_variant_new_string("")));
  } else if (member == "GetAll") {
    g_dbus_message_set_body(reply.get(),
                            g_variant_new("(@a{sv})", path == transport_ ? TransportProperties()
                                                                         : g_variant_new("a{sv}", nullptr)));
  } else if (member == "Acquire" || member == "TryAcquire") {
    Acquire(call, reply);
  } else if (ours && member == "ConnectPhone") {
    ConnectPhone(call, reply);
  } else if (ours && member == "LeavePhone") {
    LeavePhone();
  }
}

void BluezService::ConnectPhone(GDBusMessage* call, GPtr<GDBusMessage>& reply) {
  const auto file = ReadFile(kPhoneSound);
  std::vector<uint8_t> sbc = file ? std::vector<uint8_t>(file->begin(), file->end()) : std::vector<uint8_t>();
  // The first reason that applies is reported. A file that cannot be read counts as empty, so it
  // ends up as "the file holds no sound".
  const char* refused = endpoint_path_.empty() ? "no endpoint has registered"
                        : adapter_path_ != g_dbus_message_get_path(call)
                            ? "the endpoint is on another adapter"
                        : phone_      ? "a phone is connected"
                        : sbc.empty() ? "the file holds no sound"
                                      : nullptr;
  if (refused) {
    reply = Adopt(g_dbus_message_new_method_error_literal(call, "org.bluez.Error.Failed", refused));
    return;
  }
  phone_ = std::make_unique<Phone>(std::move(sbc));
  // For an adapter at /org/bluez/hci0 this gives /org/bluez/hci0/dev_00_11_22_33_44_01/fd0.
  transport_ = adapter_path_ + kPhoneDevice + "/fd0";
  // An earlier phone may have left another state here. It is reset before TransportProperties puts
  // it into the configuration.
  state_ = "idle";
  // Does not block: the caller of ConnectPhone gets its reply without waiting for the endpoint's
  // answer, so that reply does not mean the endpoint has accepted.
  g_dbus_connection_call(
      connection_.get(), endpoint_owner_.c_str(), endpoint_path_.c_str(), kEndpointInterface,
      "SetConfiguration", g_variant_new("(o@a{sv})", transport_.c_str(), TransportProperties()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      [](GObject* connection, GAsyncResult* result, void* self) {
        GPtr<GError> error;
        auto answer = Adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, Out(error)));
        // The phone stays connected when the endpoint refuses, so another ConnectPhone fails until
        // LeavePhone is called.
        if (error) {
          DebugLog::Output(DebugLog::ERROR, "SetConfiguration: %s\n", error->message);
          return;
        }
        // The state is reported only after the endpoint has accepted the configuration and so
        // knows the transport.
        static_cast<BluezService*>(self)->ReportState("pending");
      },
      this);
}

void BluezService::LeavePhone() {
  // Leaving twice is harmless: the second call finds no phone and sends nothing.
  if (!phone_) return;
  phone_.reset();
  // As BlueZ does, it waits for no answer.
  auto clear = Adopt(g_dbus_message_new_method_call(endpoint_owner_.c_str(), endpoint_path_.c_str(),
                                                    kEndpointInterface, "ClearConfiguration"));
  g_dbus_message_set_body(clear.get(), g_variant_new("(o)", transport_.c_str()));
  g_dbus_message_set_flags(clear.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(connection_.get(), clear.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  // Cleared last because the message above still names the transport. From here on the old path is
  // answered like any unknown one.
  transport_.clear();
}

// TryAcquire comes here too and succeeds whatever the state, as long as the path is that of the
// connected phone's transport.
void BluezService::Acquire(GDBusMessage* call, GPtr<GDBusMessage>& reply) {
  if (!phone_ || g_dbus_message_get_path(call) != transport_) {
    reply =
        Adopt(g_dbus_message_new_method_error_literal(call, "org.bluez.Error.NotAvailable", "no transport"));
    return;
  }
  auto descriptors = Adopt(g_unix_fd_list_new());
  // The list duplicates the descriptor, so the phone keeps its own. What goes into the body as "h"
  // is the index in the list, not the descriptor's number.
  const int index = g_unix_fd_list_append(descriptors.get(), phone_->link(), nullptr);
  g_dbus_message_set_body(reply.get(), g_variant_new("(hqq)", index, Phone::kMtu, Phone::kMtu));
  g_dbus_message_set_unix_fd_list(reply.get(), descriptors.get());
  // The signal is sent here and the reply only after Serve returns, so the client is told "active"
  // before it gets the descriptor.
  ReportState("active");
  phone_->Play();
}

// Stores the state before sending the signal, so that a Get made in response agrees with it.
// transport_ must be set, as it is the path the signal comes from.
void BluezService::ReportState(const char* state) {
  state_ = state;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_string(state));
  g_dbus_connection_emit_signal(connection_.get(), nullptr, transport_.c_str(), kProperties,
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kTransportInterface, &changed, nullptr), nullptr);
}

// Built anew on each call, so State is current. The result is a floating reference, which the
// g_variant_new calls take over when they put it into a message.
GVariant* BluezService::TransportProperties() const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // Get builds this even before an endpoint has registered; the path is then the phone's part
  // alone, which is still a valid object path.
  const std::string device = adapter_path_ + kPhoneDevice;
  g_variant_builder_add(&properties, "{sv}", "Device", g_variant_new_object_path(device.c_str()));
  g_variant_builder_add(&properties, "{sv}", "UUID", g_variant_new_string(kA2dpSink));
  g_variant_builder_add(&properties, "{sv}", "Codec", g_variant_new_byte(kSbc));
  g_variant_builder_add(
      &properties, "{sv}", "Configuration",
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, Phone::kConfiguration, sizeof Phone::kConfiguration, 1));
  g_variant_builder_add(&properties, "{sv}", "State", g_variant_new_string(state_.c_str()));
  g_variant_builder_add(&properties, "{sv}", "Volume", g_variant_new_uint16(kFullVolume));
  return g_variant_builder_end(&properties);
}

}  // namespace orvik::standin
