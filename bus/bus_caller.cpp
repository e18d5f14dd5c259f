/*
 * Wraps GLib's blocking calls, either on a bare connection or through a proxy. Both forms collect
 * the error, pass it to CheckAndFreeError and return the reply as it is, so callers test the reply
 * for null.
 */
#include "bus/bus_caller.h"

#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

// GLib reads -1 as its default: the connection's in one form, the proxy's in the other.
constexpr int kDefaultTimeout = -1;

}  // namespace

bool BusCaller::CheckAndFreeError(GPtr<GError>& error) const {
  if (!error) return true;
  DebugLog::Output(DebugLog::ERROR, "%s: Error: %s\n", owner_, error->message);
  // The message belongs to the error, so it is logged before this frees it.
  error.reset();
  return OVK_EXPECT_AS(false, "CheckAndFreeError(&error)");
}

GPtr<GVariant> BusCaller::Call(GDBusConnection* connection, const bus_names::Endpoint& endpoint,
                               const char* method, GVariant* parameters, const char* reply_type) const {
  GPtr<GError> error;
  auto reply =
      Adopt(g_dbus_connection_call_sync(connection, endpoint.name, endpoint.path, endpoint.interface, method,
                                        parameters, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, kDefaultTimeout, nullptr, Out(error)));
  CheckAndFreeError(error);
  return reply;
}

GPtr<GVariant> BusCaller::Call(gpointer proxy, const char* method, GVariant* parameters) const {
  GPtr<GError> error;
  auto reply = Adopt(g_dbus_proxy_call_sync(G_DBUS_PROXY(proxy), method, parameters, G_DBUS_CALL_FLAGS_NONE,
                                            kDefaultTimeout, nullptr, Out(error)));
  CheckAndFreeError(error);
  return reply;
}

}  // namespace orvik
