#include "utility/avahi_connection.h"

#include <avahi-common/error.h>

namespace orvik::dns_sd {

Error FromAvahiError(int error) {
  switch (error) {
    case AVAHI_OK:
      return Error::kNone;
    case AVAHI_ERR_NO_DAEMON:
    case AVAHI_ERR_DISCONNECTED:
      return Error::kServiceNotRunning;
    case AVAHI_ERR_INVALID_SERVICE_NAME:
    case AVAHI_ERR_INVALID_SERVICE_TYPE:
    case AVAHI_ERR_INVALID_DOMAIN_NAME:
    case AVAHI_ERR_INVALID_INTERFACE:
    case AVAHI_ERR_INVALID_KEY:
    case AVAHI_ERR_INVALID_RECORD:
      return Error::kBadParam;
    default:
      return Error::kUnknown;
  }
}

AvahiIfIndex ToAvahiInterface(uint32_t interface_index) {
  return interface_index == kAllInterfaces ? AVAHI_IF_UNSPEC : static_cast<AvahiIfIndex>(interface_index);
}

AvahiConnection::~AvahiConnection() {
  if (poll_) avahi_threaded_poll_stop(poll_.get());
}

Error AvahiConnection::Open(std::function<void(AvahiClientState)> on_state) {
  poll_.reset(avahi_threaded_poll_new());
  if (!poll_) return Error::kUnknown;

  const auto forward = [](AvahiClient*, AvahiClientState state, void* self) {
    if (const auto& handler = static_cast<AvahiConnection*>(self)->on_state_) handler(state);
  };
  int error = AVAHI_OK;
  client_.reset(avahi_client_new(avahi_threaded_poll_get(poll_.get()), {}, forward, this, &error));
  if (!client_) return FromAvahiError(error);
  on_state_ = std::move(on_state);
  return Error::kNone;
}

Error AvahiConnection::StartThread() {
  return avahi_threaded_poll_start(poll_.get()) == 0 ? Error::kNone : Error::kUnknown;
}

}  // namespace orvik::dns_sd
