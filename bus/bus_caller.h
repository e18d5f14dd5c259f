#pragma once

#include <gio/gio.h>

#include "bus/codegen/bus_names.h"
#include "utility/glib_ptr.h"

namespace orvik {

// Makes synchronous bus calls with the default time-out, and logs their errors under its owner's name.
// A failed call gives a null reply. Parameters are floating, or null for none.
class BusCaller {
 public:
  explicit constexpr BusCaller(const char* owner) : owner_(owner) {}

  // True when there is no error; otherwise logs and clears it.
  bool CheckAndFreeError(GPtr<GError>& error) const;

  // `reply_type` may be null when the reply is not read.
  GPtr<GVariant> Call(GDBusConnection* connection, const bus_names::Endpoint& endpoint, const char* method,
                      GVariant* parameters, const char* reply_type) const;

  // Through a generated proxy, which checks the reply against its interface.
  GPtr<GVariant> Call(gpointer proxy, const char* method, GVariant* parameters = nullptr) const;

  // `create` is one of the generated _new_sync functions, called without flags.
  template <typename Proxy, typename Flags>
  GPtr<Proxy> NewProxy(Proxy* (*create)(GDBusConnection*, Flags, const char*, const char*, GCancellable*,
                                        GError**),
                       GDBusConnection* connection, const char* name, const char* path) const {
    GPtr<GError> error;
    auto proxy = Adopt(create(connection, Flags{}, name, path, nullptr, Out(error)));
    CheckAndFreeError(error);
    return proxy;
  }

 private:
  const char* owner_;
};

}  // namespace orvik
