#pragma once

#include "sources/bluetooth/transport_table.h"
#include "sources/exported_object.h"

namespace orvik::bluetooth {

// The SBC sink endpoint, through which BlueZ negotiates the codec and announces transports. It serves BlueZ
// and nobody else. Belongs to the main loop.
class MediaEndpoint {
 public:
  MediaEndpoint(GDBusConnection* connection, TransportTable& transports)
      : connection_(connection), transports_(transports) {}

  // `adapter` is a name such as "hci0". A failure is logged and leaves no endpoint.
  void bluez_register_a2dp(const std::string& adapter);
  // For a BlueZ that has started anew, and knows nothing of the endpoint.
  void RegisterAgain(const std::string& adapter);

 private:
  bool IsBluez(const char* sender);
  void OnCall(std::string_view method, GVariant* arguments, GDBusMethodInvocation* call);
  void SelectConfiguration(GVariant* arguments, GDBusMethodInvocation* call);
  void SetConfiguration(GVariant* arguments, GDBusMethodInvocation* call);
  void ClearConfiguration(GVariant* arguments);
  void Release();

  GDBusConnection* const connection_;
  TransportTable& transports_;
  std::unique_ptr<ExportedObject> object_;
  std::string dbus_owner_;  // BlueZ's unique name, when it was last seen
};

}  // namespace orvik::bluetooth
