#pragma once

// Private to the implementation of dns_sd.h.

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include <functional>

#include "utility/c_ptr.h"
#include "utility/dns_sd.h"

namespace orvik::dns_sd {

Error FromAvahiError(int error);
AvahiIfIndex ToAvahiInterface(uint32_t interface_index);

// A client of the daemon with the thread that runs its callbacks. Entry groups and browsers made on the
// client are freed with it. Once the thread runs, other threads must lock the connection to use the client.
class AvahiConnection {
 public:
  AvahiConnection() = default;
  AvahiConnection(const AvahiConnection&) = delete;
  AvahiConnection& operator=(const AvahiConnection&) = delete;
  ~AvahiConnection();

  // `on_state` hears the changes after this call.
  Error Open(std::function<void(AvahiClientState)> on_state);
  Error StartThread();

  // Null after a Reconnect that failed.
  AvahiClient* client() const { return client_.get(); }
  Error LastError() const;
  // For a state handler that hears AVAHI_CLIENT_FAILURE.
  bool DaemonHasGone() const;

  // After the daemon has gone, a client must be made anew. Once the handler has returned, this frees the
  // client with its entry groups and browsers, and makes one that waits for a daemon to come; the handler
  // then hears the new client's state, and its changes after that. On the thread, with the connection locked.
  void ReconnectLater();

  void lock() { avahi_threaded_poll_lock(poll_.get()); }
  void unlock() { avahi_threaded_poll_unlock(poll_.get()); }

 private:
  static void OnClientState(AvahiClient* client, AvahiClientState state, void* self);
  void Reconnect();

  std::function<void(AvahiClientState)> on_state_;
  CPtr<AvahiThreadedPoll, avahi_threaded_poll_free> poll_;  // frees the timeout too
  AvahiTimeout* reconnection_ = nullptr;
  CPtr<AvahiClient, avahi_client_free> client_;
};

}  // namespace orvik::dns_sd
