/*
 * Listens for network changes and hands them to one handler in coalesced form, all on the
 * listener's queue. The public start and stop calls only post work there. Start opens a netlink
 * watch, its read source runs ReadChanges, and a timer set there delivers the changed event. A
 * watch that fails to open or to drain ends in Stop, the same path as a requested stop.
 */
#include "airplay/support/net/network_change_listener.h"

#include "airplay/support/log/log.h"
#include "utility/netlink_watch.h"

namespace airplay {
namespace {

constexpr std::chrono::seconds kCoalesceDelay{1};

constinit LogCategory gLogCategory_NetworkChanges{"NetworkChanges", "NetworkChanges"};

void Report(const NetworkChangeListener& listener, NetworkChangeEvent event) {
  // A copy, since the handler may replace itself.
  if (const NetworkChangeHandlerFunc handler = listener.handlerFunc) handler(event);
}

void Stop(NetworkChangeListener& listener) {
  listener.coalesceTimer.Cancel();
  listener.routingSource.Cancel();
  Report(listener, kNetworkEvent_Stopped);
}

void ReadChanges(const NetworkChangeListenerRef& listener, orvik::NetlinkWatch& watch) {
  const auto result = watch.Drain();
  if (result == orvik::NetlinkWatch::Result::kFailed) {
    // Taken before logging, which could change errno.
    const OSStatus status = ErrnoStatus();
    AP_LOG(gLogCategory_NetworkChanges, kLogLevelWarning, "### Network change handling failed: %#m\n",
           status);
    return Stop(*listener);
  }
  // The data is drained even when a timer is pending, and that timer is not pushed back: changes
  // at 0, 0.3 and 0.9 seconds give one event at about 1 second.
  if (result == orvik::NetlinkWatch::Result::kQuiet || listener->coalesceTimer) return;
  listener->coalesceTimer = listener->queue->After(kCoalesceDelay, [listener] {
    // Cleared before the report, because ReadChanges arms no new timer while this one is set.
    listener->coalesceTimer.Cancel();
    Report(*listener, kNetworkEvent_Changed);
  });
}

void Start(const NetworkChangeListenerRef& listener) {
  auto opened = orvik::NetlinkWatch::Open();
  if (!opened) return Stop(*listener);
  // Shared with the read handler, so the watch and its descriptor last as long as that handler
  // does.
  const auto watch = std::make_shared<orvik::NetlinkWatch>(std::move(*opened));
  listener->routingSource =
      listener->queue->WatchRead(watch->fd(), [listener, watch] { ReadChanges(listener, *watch); });
}

}  // namespace

NetworkChangeListenerRef NetworkChangeListenerCreate() { return std::make_shared<NetworkChangeListener>(); }

void NetworkChangeListenerSetDispatchQueue(NetworkChangeListener& listener, SerialQueueRef queue) {
  listener.queue = SerialQueue::OrMain(std::move(queue));
}

void NetworkChangeListenerSetHandler(NetworkChangeListener& listener, NetworkChangeHandlerFunc handler) {
  listener.handlerFunc = std::move(handler);
}

void NetworkChangeListenerStart(NetworkChangeListener& listener) {
  listener.queue->Async([self = listener.shared_from_this()] { Start(self); });
}

void NetworkChangeListenerStop(NetworkChangeListener& listener) {
  listener.queue->Async([self = listener.shared_from_this()] { Stop(*self); });
}

}  // namespace airplay
