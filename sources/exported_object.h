#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "utility/gdbus.h"

namespace orvik {

// An object on a bus connection whose one interface has methods only. Belongs to the main loop.
class ExportedObject {
 public:
  // The arguments fit the method's signature. The handler owns the call: it answers it or releases it, and
  // may destroy this object as the last thing it does.
  using Handler =
      std::function<void(std::string_view method, GVariant* arguments, GDBusMethodInvocation* call)>;

  // `xml` is the introspection of a node with that one interface. Null, with `error` set, on failure.
  static std::unique_ptr<ExportedObject> Export(GDBusConnection* connection, const char* path,
                                                const char* xml, Handler handler, GPtr<GError>& error);
  ~ExportedObject();

 private:
  ExportedObject(GDBusConnection* connection, Handler handler)
      : connection_(Retain(connection)), handler_(std::move(handler)) {}

  const GPtr<GDBusConnection> connection_;
  const Handler handler_;
  unsigned id_ = 0;
};

}  // namespace orvik
