#pragma once

// Owners for what a program holds on a GDBus connection. Callbacks run on the main context that was the
// thread's default when the owner was made.

#include <gio/gio.h>

#include <functional>
#include <string_view>

#include "utility/glib_ptr.h"

namespace orvik {

OVK_DEFINE_COUNTED(GDBusNodeInfo, g_dbus_node_info_ref, g_dbus_node_info_unref);

// Asks for a well-known name, neither replacing an owner nor allowing replacement, and gives it up at the
// end.
class OwnedBusName {
 public:
  using Callback = std::function<void(GDBusConnection* connection, const char* name)>;

  OwnedBusName(GDBusConnection* connection, const char* name, Callback acquired, Callback lost);
  OwnedBusName(const OwnedBusName&) = delete;
  OwnedBusName& operator=(const OwnedBusName&) = delete;
  ~OwnedBusName() { g_bus_unown_name(id_); }

  unsigned id() const { return id_; }

 private:
  unsigned id_;
};

// A subscription to a bus signal. A delivery that has begun on another thread may outlast it.
class BusSubscription {
 public:
  // Null matches anything.
  struct Match {
    const char* sender = nullptr;
    const char* interface = nullptr;
    const char* member = nullptr;
    const char* path = nullptr;
    const char* arg0 = nullptr;
    GDBusSignalFlags flags = G_DBUS_SIGNAL_FLAGS_NONE;
  };
  struct Signal {
    const char* sender;
    const char* path;
    GVariant* parameters;
  };
  using Callback = std::function<void(const Signal&)>;

  BusSubscription(GDBusConnection* connection, const Match& match, Callback callback);
  BusSubscription(BusSubscription&&) = default;
  ~BusSubscription();

 private:
  GPtr<GDBusConnection> connection_;
  unsigned id_;
};

// Calls `visit` for each child of a tuple or array.
void ForEachChild(GVariant* container, const std::function<void(GVariant* child)>& visit);

// Calls `visit` for each entry of an a{sv}, with the value unwrapped.
void ForEachEntry(GVariant* dictionary, const std::function<void(const char* key, GVariant* value)>& visit);

// A floating string variant of text from outside, repaired where it is not UTF-8.
GVariant* NewTextVariant(std::string_view text);

}  // namespace orvik
