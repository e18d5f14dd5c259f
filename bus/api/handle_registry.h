#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bus/client/ovdbus_client.h"
#include "bus/component/ovdbus_component.h"
#include "bus/socket/ovdbus_socket.h"

namespace orvik {

// What one handle holds. The objects know their adapters only weakly, so dropping an adapter silences its
// object even while a call on another thread keeps the object alive.
struct OVDBusState {
  std::shared_ptr<OVDBusClient> ovdbus_client;
  std::shared_ptr<OVDBusComponent> ovdbus_component;
  std::unique_ptr<OVDBusSocket> ovdbus_socket;
  GDBusConnection* connection = nullptr;  // the client's
  std::string name;
  std::shared_ptr<OVDBusSocketProducer> socket_producer;
  std::shared_ptr<OVDBusClientObserver> client_observer;
  std::shared_ptr<OVDBusComponentObserver> component_observer;
};

// Every live handle of the process, under one mutex.
class HandleRegistry {
 public:
  // One handle's state with the mutex held; false for an unknown handle, which is logged.
  class LockedState {
   public:
    explicit operator bool() const { return state_ != nullptr; }
    OVDBusState* operator->() const { return state_; }

   private:
    friend class HandleRegistry;
    std::unique_lock<std::mutex> lock_;
    OVDBusState* state_ = nullptr;
  };

  static HandleRegistry& Instance();

  OVDBusHandle Create();
  LockedState Lock(OVDBusHandle handle);
  // Ends the handle's socket, component and client, in that order.
  bool Destroy(OVDBusHandle handle);

  // Null when the handle lacks the object, which is logged.
  std::shared_ptr<OVDBusClient> GetClient(OVDBusHandle handle);
  std::shared_ptr<OVDBusComponent> GetComponent(OVDBusHandle handle);

 private:
  std::mutex mutex_;
  std::map<OVDBusHandle, OVDBusState> state_map_;
  OVDBusHandle next_handle_ = 1;
};

}  // namespace orvik
