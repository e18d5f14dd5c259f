#include "airplay/platform/home_membership.h"

#include "airplay/receiver/server/server.h"
#include "utility/glib_source.h"

namespace airplay {
namespace {

constexpr char kObjectPath[] = "/com/vantrell/airplay";

}  // namespace

HomeMembership::~HomeMembership() {
  if (dbus_skeleton_) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(dbus_skeleton_.get()));
}

bool HomeMembership::Export() {
  dbus_connection_ = orvik::Adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  if (!dbus_connection_) {
    ovdbus_log(OVDBUS_CRITICAL, "Failed to get dbus connection\n");
    return false;
  }
  g_dbus_connection_set_exit_on_close(dbus_connection_.get(), false);

  auto skeleton = orvik::Adopt(ovkdbus_airplay_skeleton_new());
  handler_ =
      orvik::ConnectSignal(skeleton.get(), "handle-is-home-member",
                           [this](GDBusMethodInvocation* call) { return handle_is_home_member(call); });
  if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton.get()), dbus_connection_.get(),
                                        kObjectPath, nullptr)) {
    ovdbus_log(OVDBUS_CRITICAL, "Failed to export dbus skeleton\n");
    return false;
  }
  dbus_skeleton_ = std::move(skeleton);
  return true;
}

void HomeMembership::orvik_set_home_access_control_enabled(bool enabled) {
  orvik::PostToContext([this, enabled] {
    ovdbus_log(OVDBUS_VERBOSE, "player_command_home_access_control: %d\n", enabled);
    ovkdbus_airplay_emit_home_membership_changed(dbus_skeleton_.get(), enabled);
  });
}

gboolean HomeMembership::handle_is_home_member(GDBusMethodInvocation* invocation) {
  bool member = false;
  const bool asked = server_.Command([&member](AirPlayReceiverServer& server) {
    member = AirPlayReceiverServerIsHomeAccessControlEnabled(server);
  });
  if (asked) {
    ovdbus_log(OVDBUS_VERBOSE, "handle_is_home_member: result: %d\n", member);
  } else {
    ovdbus_log(OVDBUS_ERROR, "handle_is_home_member: no server reference\n");
  }
  ovkdbus_airplay_complete_is_home_member(dbus_skeleton_.get(), invocation, member);
  return true;
}

}  // namespace airplay
