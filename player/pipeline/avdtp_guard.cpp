#include "player/pipeline/avdtp_guard.h"

#include <gio/gio.h>

#include <mutex>

#include "utility/glib_ptr.h"

namespace orvik {
namespace {

gboolean OnPropertiesChanged(GSignalInvocationHint*, guint, const GValue* arguments, gpointer) {
  auto* proxy = G_DBUS_PROXY(g_value_get_object(&arguments[0]));
  if (g_str_equal(g_dbus_proxy_get_interface_name(proxy), "org.bluez.MediaTransport1") &&
      !Adopt(g_dbus_proxy_get_cached_property(proxy, "State"))) {
    g_dbus_proxy_set_cached_property(proxy, "State", g_variant_new_string("idle"));
  }
  return TRUE;  // keeps the hook
}

// The element does not give its proxy out, but a hook sees every proxy, and before the element does.
void InstallHook() {
  g_type_class_ref(G_TYPE_DBUS_PROXY);  // a signal exists only once its class does
  g_signal_add_emission_hook(g_signal_lookup("g-properties-changed", G_TYPE_DBUS_PROXY), 0,
                             OnPropertiesChanged, nullptr, nullptr);
}

}  // namespace

void GuardAvdtpSourcesAgainstLossOfBluez() {
  static std::once_flag installed;
  std::call_once(installed, InstallHook);
}

}  // namespace orvik
