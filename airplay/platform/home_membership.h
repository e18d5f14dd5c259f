#pragma once

#include "airplay/platform/commanded_server.h"
#include "airplay/platform/ovkdbus_codegen_airplay.h"
#include "utility/glib_ptr.h"
#include "utility/glib_signal.h"

namespace airplay {

// The bus object com.vantrell.airplay, which tells other programs whether the receiver belongs to a home.
// It answers on the "loop" thread.
class HomeMembership {
 public:
  explicit HomeMembership(CommandedServer& server) : server_(server) {}
  ~HomeMembership();

  // Logs what fails.
  bool Export();

  // Queues the signal HomeMembershipChanged. Any thread may call it.
  void orvik_set_home_access_control_enabled(bool enabled);

 private:
  gboolean handle_is_home_member(GDBusMethodInvocation* invocation);

  CommandedServer& server_;
  orvik::GPtr<GDBusConnection> dbus_connection_;
  orvik::GPtr<OVKDBusAirplay> dbus_skeleton_;  // Set once it is exported.
  orvik::SignalConnection handler_;
};

}  // namespace airplay
