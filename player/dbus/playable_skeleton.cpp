#include "player/dbus/playable_skeleton.h"

#include "utility/glib_ptr.h"

namespace orvik {
namespace {

const GDBusInterfaceVTable* GeneratedVTable(gpointer skeleton) {
  return G_DBUS_INTERFACE_SKELETON_CLASS(g_type_class_peek(ovkdbus_playable_skeleton_get_type()))
      ->get_vtable(G_DBUS_INTERFACE_SKELETON(skeleton));
}

// The interface has no methods, so every call is a "Set" whose property and type GDBus has checked.
void OnSet(GDBusConnection* connection, const char* sender, const char* path, const char*, const char*,
           GVariant* arguments, GDBusMethodInvocation* invocation, gpointer skeleton) {
  const char* interface = nullptr;
  const char* property = nullptr;
  GPtr<GVariant> value;
  g_variant_get(arguments, "(&s&sv)", &interface, &property, static_cast<GVariant**>(Out(value)));

  GPtr<GError> error;
  const auto set_property = GeneratedVTable(skeleton)->set_property;
  if (set_property(connection, sender, path, interface, property, value.get(), Out(error), skeleton)) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_gerror(invocation, error.get());
  }
}

GDBusInterfaceVTable* VTable(GDBusInterfaceSkeleton* skeleton) {
  static GDBusInterfaceVTable vtable{OnSet, GeneratedVTable(skeleton)->get_property, nullptr, {}};
  return &vtable;
}

void InitClass(gpointer type_class, gpointer) {
  G_DBUS_INTERFACE_SKELETON_CLASS(type_class)->get_vtable = VTable;
}

}  // namespace

OVKDBusPlayable* NewPlayableSkeleton() {
  static const GType type = g_type_register_static_simple(
      ovkdbus_playable_skeleton_get_type(), "OVKPublishedPlayable", sizeof(OVKDBusPlayableSkeletonClass),
      InitClass, sizeof(OVKDBusPlayableSkeleton), nullptr, GTypeFlags{});
  return static_cast<OVKDBusPlayable*>(g_object_new(type, nullptr));
}

}  // namespace orvik
