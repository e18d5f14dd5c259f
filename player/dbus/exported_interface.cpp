#include "player/dbus/exported_interface.h"

#include "utility/expect.h"

namespace orvik {

void Reply::Send(GDBusMethodInvocation* invocation) const {
  if (error_) {
    g_dbus_method_invocation_return_gerror(invocation, error_.get());
  } else {
    g_dbus_method_invocation_return_value(invocation, values_.get());
  }
}

ExportedInterface::ExportedInterface(gpointer skeleton, GDBusConnection* connection, const std::string& path)
    : skeleton_(G_DBUS_INTERFACE_SKELETON(skeleton)),
      exported_(
          OVK_EXPECT(g_dbus_interface_skeleton_export(skeleton_.get(), connection, path.c_str(), nullptr))) {}

ExportedInterface::~ExportedInterface() {
  if (exported_) g_dbus_interface_skeleton_unexport(skeleton_.get());
}

}  // namespace orvik
