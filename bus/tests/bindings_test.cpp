// Each generated skeleton talks to its proxy. It needs a bus, so a scenario runs it.

#include <gtest/gtest.h>

#include <cstring>

#include "bus/codegen/ovkdbus_codegen_action.h"
#include "bus/component/player_proxies.h"
#include "utility/gdbus.h"
#include "utility/glib_source.h"

namespace orvik {
namespace {

constexpr char kPath[] = "/test";

// One interface to test. The three functions give its generated types and description; a null
// `method` or `property` skips that check.
struct Binding {
  GType (*skeleton)();
  GType (*proxy)();
  GDBusInterfaceInfo* (*info)();
  const char* method;     // one without arguments, or null
  const char* property;   // one annotated "const", or null
  const char* new_value;  // in GVariant's text form
};

// Fills the first three members of a Binding: BINDING(action) gives
// ovkdbus_action_skeleton_get_type, ovkdbus_action_proxy_get_type and
// ovkdbus_action_interface_info.
#define BINDING(name) \
  ovkdbus_##name##_skeleton_get_type, ovkdbus_##name##_proxy_get_type, ovkdbus_##name##_interface_info
// Members left out at the end are null, so component_control and the like test a call alone, while
// playable, with nullptr for its method, tests a property alone.
const Binding kBindings[] = {
    {BINDING(component), "GetRegistered", "CurrentMaster", "objectpath '/a'"},
    {BINDING(component_control), "Next"},
    {BINDING(component_playback), "QueueClear"},
    {BINDING(playable), nullptr, "TrackName", "'One'"},
    {BINDING(player_queue), "GetQueueSize", "size", "uint32 3"},
    {BINDING(player_state), "GetState", "State", "uint32 2"},
    {BINDING(action), "UnmountAll"},
};

bool RunUntil(const std::function<bool()>& done) {
  // The empty timer does more than set the limit: the iteration below blocks until some source is
  // ready, so without it a missing event would hang the test.
  const auto deadline = RunAfter(std::chrono::seconds(30), [] {});
  while (!done() && deadline.IsPending()) g_main_context_iteration(nullptr, TRUE);
  // Asks once more, since the event may have come in the same iteration as the deadline.
  return done();
}

// The skeleton's handlers are not connected, so it is the skeleton itself that answers.
void ExpectSkeletonAnswers(GDBusProxy* proxy, const char* method) {
  GPtr<GError> error;
  // Asynchronous because the skeleton answers from this same thread, which a synchronous call
  // would block. The timeout of -1 means GDBus's default of 25 seconds, less than the 30 that
  // RunUntil waits.
  g_dbus_proxy_call(
      proxy, method, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer slot) {
        // A call that succeeds leaves `error` null, so the wait below then runs out and the test
        // fails.
        g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, Out(*static_cast<GPtr<GError>*>(slot)));
      },
      &error);
  ASSERT_TRUE(RunUntil([&] { return error != nullptr; }));
  // This text comes from the generated handler. An unknown object or interface would give another
  // error, so it shows that the call reached the right skeleton.
  EXPECT_TRUE(std::strstr(error->message, "is not implemented on interface")) << error->message;
}

void ExpectChangeAnnounced(const Binding& binding, GDBusInterfaceSkeleton* skeleton, GDBusProxy* proxy) {
  const GDBusPropertyInfo* property = g_dbus_interface_info_lookup_property(binding.info(), binding.property);
  EXPECT_STREQ(g_dbus_annotation_info_lookup(property->annotations,
                                             "org.freedesktop.DBus.Property.EmitsChangedSignal"),
               "const");

  const auto value = Retain(g_variant_new_parsed(binding.new_value));
  // Sets the property through the skeleton's own table, with the skeleton as user data, so no
  // write access over the bus is needed.
  g_dbus_interface_skeleton_get_vtable(skeleton)->set_property(
      nullptr, nullptr, kPath, binding.info()->name, binding.property, value.get(), nullptr, skeleton);
  // The proxy may already hold an older value, so wait for the new one and not just for any value.
  EXPECT_TRUE(RunUntil([&] {
    const auto cached = Adopt(g_dbus_proxy_get_cached_property(proxy, binding.property));
    return cached && g_variant_equal(cached.get(), value.get());
  }));
}

TEST(Bindings, SkeletonsReachTheirProxiesEvenWithConstProperties) {
  const auto bus = Adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  ASSERT_TRUE(bus);
  for (const Binding& binding : kBindings) {
    SCOPED_TRACE(binding.info()->name);
    const auto skeleton = Adopt(G_DBUS_INTERFACE_SKELETON(g_object_new(binding.skeleton(), nullptr)));
    ASSERT_TRUE(g_dbus_interface_skeleton_export(skeleton.get(), bus.get(), kPath, nullptr));

    // Made asynchronously, since this thread also serves the skeleton.
    GPtr<GDBusProxy> proxy;
    // The name is this connection's own unique name, so the proxy talks back to the skeleton
    // exported above, through the bus.
    g_async_initable_new_async(
        binding.proxy(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer slot) {
          static_cast<GPtr<GDBusProxy>*>(slot)->reset(
              G_DBUS_PROXY(g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, nullptr)));
        },
        &proxy, "g-connection", bus.get(), "g-name", g_dbus_connection_get_unique_name(bus.get()),
        "g-object-path", kPath, "g-interface-name", binding.info()->name, nullptr);
    ASSERT_TRUE(RunUntil([&] { return proxy != nullptr; }));

    if (binding.method) ExpectSkeletonAnswers(proxy.get(), binding.method);
    if (binding.property) ExpectChangeAnnounced(binding, skeleton.get(), proxy.get());
    g_dbus_interface_skeleton_unexport(skeleton.get());
  }
}

}  // namespace
}  // namespace orvik
