/*
 * Ties the library's init and term calls to one handle and remembers the component's parameters
 * and state, so that the component can be ended or made anew.
 */
#include "bus/source/bus_session.h"

namespace orvik {

BusSession::BusSession() { ovdbus_init(&handle_); }

BusSession::~BusSession() { ovdbus_term(handle_); }

bool BusSession::Connect(const char* name, const OVDBusClientCallbacks& callbacks, OVDBusBusType bus_type) {
  const OVDBusParams params{.client_callbacks = callbacks, .bus_type = bus_type, .name = name};
  return ovdbus_init_dbus_client(handle_, &params);
}

bool BusSession::Register(const OVDBusComponentParams& params) {
  component_params_ = params;
  return Reregister();
}

bool BusSession::Reregister() {
  // Ends the old component first. If the new one fails, registered_ is false and a later
  // Unregister does nothing.
  Unregister();
  registered_ = component_params_ && ovdbus_init_component(handle_, &*component_params_);
  return registered_;
}

void BusSession::Unregister() {
  if (registered_) ovdbus_term_component(handle_);
  registered_ = false;
}

std::optional<std::string> BusSession::ReadText(TextGetter getter, size_t buffer_size) const {
  std::string buffer(buffer_size, '\0');
  if (!getter(handle_, buffer.size(), buffer.data())) return std::nullopt;
  // c_str() cuts at the first NUL; the buffer itself would keep its zero padding.
  return std::string(buffer.c_str());
}

}  // namespace orvik
