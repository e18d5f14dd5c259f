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

  int error = AVAHI_OK;
  client_.reset(avahi_client_new(avahi_threaded_poll_get(poll_.get()), {}, OnClientState, this, &error));
  if (!client_) return FromAvahiError(error);
  on_state_ = std::move(on_state);
  return Error::kNone;
}

Error AvahiConnection::LastError() const {
  return client_ ? FromAvahiError(avahi_client_errno(client_.get())) : Error::kServiceNotRunning;
}

bool AvahiConnection::DaemonHasGone() const {
  return client_ && avahi_client_errno(client_.get()) == AVAHI_ERR_DISCONNECTED;
}

void AvahiConnection::ReconnectLater() {
  const AvahiPoll* poll = avahi_threaded_poll_get(poll_.get());
  const auto reconnect = [](AvahiTimeout*, void* self) { static_cast<AvahiConnection*>(self)->Reconnect(); };
  constexpr timeval kAtOnce{};  // a moment long past
  if (reconnection_) {
    poll->timeout_update(reconnection_, &kAtOnce);
  } else {
    reconnection_ = poll->timeout_new(poll, &kAtOnce, reconnect, this);
  }
}

void AvahiConnection::Reconnect() {
  const AvahiPoll* poll = avahi_threaded_poll_get(poll_.get());
  poll->timeout_update(reconnection_, nullptr);
  client_.reset();
  int error = AVAHI_OK;
  client_.reset(avahi_client_new(poll, AVAHI_CLIENT_NO_FAIL, OnClientState, this, &error));
  // The state may have changed while the client was being made, when nobody heard it.
  if (on_state_) on_state_(client_ ? avahi_client_get_state(client_.get()) : AVAHI_CLIENT_FAILURE);
}

void AvahiConnection::OnClientState(AvahiClient*, AvahiClientState state, void* self) {
  const auto& connection = *static_cast<AvahiConnection*>(self);
  // A client that is still being made is asked for its state once it exists.
  if (connection.client_ && connection.on_state_) connection.on_state_(state);
}

Error AvahiConnection::StartThread() {
  return avahi_threaded_poll_start(poll_.get()) == 0 ? Error::kNone : Error::kUnknown;
}

}  // namespace orvik::dns_sd
