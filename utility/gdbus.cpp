#include "utility/gdbus.h"

#include "utility/utf8.h"

namespace orvik {
namespace {

template <typename T>
void Delete(gpointer data) {
  delete static_cast<T*>(data);
}

struct NameCallbacks {
  OwnedBusName::Callback acquired;
  OwnedBusName::Callback lost;
};

template <OwnedBusName::Callback NameCallbacks::*Member>
void OnName(GDBusConnection* connection, const char* name, gpointer data) {
  if (const auto& callback = static_cast<NameCallbacks*>(data)->*Member) callback(connection, name);
}

void OnSignal(GDBusConnection*, const char* sender, const char* path, const char*, const char*,
              GVariant* parameters, gpointer data) {
  (*static_cast<BusSubscription::Callback*>(data))({sender, path, parameters});
}

}  // namespace

OwnedBusName::OwnedBusName(GDBusConnection* connection, const char* name, Callback acquired, Callback lost)
    : id_(g_bus_own_name_on_connection(connection, name, G_BUS_NAME_OWNER_FLAGS_NONE,
                                       OnName<&NameCallbacks::acquired>, OnName<&NameCallbacks::lost>,
                                       new NameCallbacks{std::move(acquired), std::move(lost)},
                                       Delete<NameCallbacks>)) {}

BusSubscription::BusSubscription(GDBusConnection* connection, const Match& match, Callback callback)
    : connection_(Retain(connection)),
      id_(g_dbus_connection_signal_subscribe(connection, match.sender, match.interface, match.member,
                                             match.path, match.arg0, match.flags, OnSignal,
                                             new Callback(std::move(callback)), Delete<Callback>)) {}

BusSubscription::~BusSubscription() {
  if (connection_) g_dbus_connection_signal_unsubscribe(connection_.get(), id_);
}

void ForEachChild(GVariant* container, const std::function<void(GVariant*)>& visit) {
  for (gsize i = 0, count = g_variant_n_children(container); i < count; ++i) {
    visit(Adopt(g_variant_get_child_value(container, i)).get());
  }
}

void ForEachEntry(GVariant* dictionary, const std::function<void(const char*, GVariant*)>& visit) {
  ForEachChild(dictionary, [&](GVariant* entry) {
    const auto key = Adopt(g_variant_get_child_value(entry, 0));
    const auto boxed = Adopt(g_variant_get_child_value(entry, 1));
    visit(g_variant_get_string(key.get(), nullptr), Adopt(g_variant_get_variant(boxed.get())).get());
  });
}

GVariant* NewTextVariant(std::string_view text) { return g_variant_new_string(RepairUtf8(text).c_str()); }

}  // namespace orvik
