#pragma once

#include <optional>
#include <string>

#include "bus/ovdbus.h"

namespace orvik {

// Owns a source's libovdbus handle, and with it the client, component and socket. Connect, Register and
// Reregister belong to the thread that runs the bus callbacks; the handle may be used from any.
class BusSession {
 public:
  BusSession();
  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;
  ~BusSession();

  OVDBusHandle handle() const { return handle_; }

  bool Connect(const char* name, const OVDBusClientCallbacks& callbacks = {},
               OVDBusBusType bus_type = OVDBUS_BUS_TYPE_SYSTEM);

  // Fails while the player is not on the bus; the parameters are kept all the same.
  bool Register(const OVDBusComponentParams& params);
  // For on_playerrestarted: makes the component anew with the kept parameters.
  bool Reregister();
  void Unregister();

  // Calls one of the library's text getters:  session.ReadText(ovdbus_get_model)
  using TextGetter = bool (*)(OVDBusHandle, size_t, char*);
  std::optional<std::string> ReadText(TextGetter getter, size_t buffer_size = 256) const;

 private:
  OVDBusHandle handle_ = 0;
  std::optional<OVDBusComponentParams> component_params_;
  bool registered_ = false;
};

}  // namespace orvik
