#pragma once

#include <functional>

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/value/value.h"

namespace airplay {

enum NetworkChangeEvent : uint32_t { kNetworkEvent_Stopped = 1, kNetworkEvent_Changed = 2 };
using NetworkChangeHandlerFunc = std::function<void(NetworkChangeEvent event)>;

// Reports changes of links and IPv4 addresses, one event a second after the first change of each burst.
// Lives on its queue, and keeps itself alive while started.
struct NetworkChangeListener : std::enable_shared_from_this<NetworkChangeListener> {
  SerialQueueRef queue = SerialQueue::Main();
  QueueSource routingSource;
  QueueSource coalesceTimer;
  NetworkChangeHandlerFunc handlerFunc;
};
using NetworkChangeListenerRef = std::shared_ptr<NetworkChangeListener>;

NetworkChangeListenerRef NetworkChangeListenerCreate();
constexpr CFTypeID NetworkChangeListenerGetTypeID() { return CFTypeID::kNetworkChangeListener; }

// Before starting; the handler may also be changed on the queue.
void NetworkChangeListenerSetDispatchQueue(NetworkChangeListener& listener, SerialQueueRef queue);
void NetworkChangeListenerSetHandler(NetworkChangeListener& listener, NetworkChangeHandlerFunc handler);

// From any thread; both only post. A failure is reported as kNetworkEvent_Stopped.
void NetworkChangeListenerStart(NetworkChangeListener& listener);
void NetworkChangeListenerStop(NetworkChangeListener& listener);

}  // namespace airplay
