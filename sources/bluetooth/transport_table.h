#pragma once

#include <map>
#include <string>

#include "sources/bluetooth/transport.h"

namespace orvik::bluetooth {

// The configured transports by object path, and through them the phones. Belongs to the main loop.
class TransportTable {
 public:
  TransportTable(GDBusConnection* connection, TransportObserver& observer)
      : connection_(connection), observer_(observer) {}

  // Each takes BlueZ's a{sv}, and logs why it refuses it.
  bool Configure(const std::string& path, GVariant* properties);
  void ApplyChanges(const std::string& path, GVariant* properties);

  void transport_free(const std::string& path);
  // When BlueZ has gone without clearing its transports.
  void FreeAll();

 private:
  std::shared_ptr<const bt_device> device_get(const std::string& path) const;

  GDBusConnection* const connection_;
  TransportObserver& observer_;
  std::map<std::string, bt_transport> transports_;
};

}  // namespace orvik::bluetooth
