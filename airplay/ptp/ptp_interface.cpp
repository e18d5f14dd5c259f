/*
 * Keeps one port running from two sides under a single lock. A datagram from the receive thread is
 * processed at once and may move the port's next trigger time, so it wakes the timer thread, which
 * otherwise sleeps until that time and then runs what is due. Each peer is also admitted as a
 * source at the shared context, and dropped there when it is removed or the instance ends.
 */
#include "airplay/ptp/ptp_interface.h"

#include "airplay/ptp/log.h"
#include "utility/thread.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kIdleWait(100);

}  // namespace

PTPInterface::PTPInterface(std::shared_ptr<NetworkAccessContext> context, uint8_t priority1,
                           uint8_t priority2)
    : context_(std::move(context)), port_(context_->network(), snapshot_, priority1, priority2) {
  // Needs no lock, as the timer thread and the listener come after it.
  port_.ProcessEvent(evInitializing);
  timerThread_ = std::jthread([this](const std::stop_token& stop) { RunTimers(stop); });
  context_->AddListener(*this);
}

PTPInterface::~PTPInterface() {
  context_->RemoveListener(*this);
  for (const LinkLayerAddress& peer : port_.link().peers()) context_->DropSource(peer);
}

void PTPInterface::AddPeer(const std::string& host) {
  const std::lock_guard lock(processingLock_);
  if (const auto added = port_.link().AddUnicastSendNode(host)) context_->AdmitSource(*added);
}

void PTPInterface::RemovePeer(const std::string& host) {
  const std::lock_guard lock(processingLock_);
  if (const auto removed = port_.link().DeleteUnicastSendNode(host)) context_->DropSource(*removed);
}

void PTPInterface::OnDatagram(const NetIf::Datagram* datagram) {
  const std::lock_guard lock(processingLock_);
  if (!datagram) {
    PTP_LOG(ERROR, "read from network interface failed");
    port_.ProcessEvent(evFailed);
    return;
  }
  const auto source = LinkLayerAddress::FromSocketAddress(datagram->source);
  if (source) port_.ProcessMessage(*source, datagram->bytes(), datagram->ingress);
  timersChanged_.notify_one();
}

void PTPInterface::RunTimers(const std::stop_token& stop) {
  orvik::SetThreadName("ptp-timers");
  std::unique_lock lock(processingLock_);
  while (!stop.stop_requested()) {
    port_.RunDueTimers();
    const auto next = port_.NextTriggerTime();
    const Nanoseconds wait = next ? *next - context_->network().Now() : kIdleWait;
    // The wait gives up the lock, so datagrams and peer changes get in. A wake-up that leaves the
    // trigger time as it was goes back to sleep, and a trigger time already past ends the wait at
    // once.
    const bool changed =
        timersChanged_.wait_for(lock, stop, wait, [&] { return port_.NextTriggerTime() != next; });
    if (!changed && !stop.stop_requested()) {
      PTP_LOG(VERBOSE, "cond timed out after %d.%03d s", wait / 1s, wait % 1s / 1ms);
    }
  }
}

}  // namespace airplay::ptp
