#include "airplay/receiver/session/timing_client.h"

#include <poll.h>

#include <random>
#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/base/ticks.h"
#include "airplay/support/net/socket_io.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;

constexpr int kResponsesToNegotiate = 3;
constexpr int kMaxFailures = 64;
constexpr int kResponseTimeoutMs = 500;
constexpr auto kPauseAfterSendError = 100ms;
constexpr auto kRequestInterval = 2s;
constexpr int kRequestSpreadMicroseconds = 999'999;  // Keeps a group of receivers from asking in step.
constexpr int kThreadPriority = 62;

}  // namespace

TimingClient::TimingClient(std::shared_ptr<AirTunesClock> clock, const sockaddr_ip& sender, int senderPort)
    : clock_(std::move(clock)), sender_(sender), senderPort_(senderPort) {}

OSStatus TimingClient::Initialize() {
  if (const OSStatus err = sock_.Open(sender_, kSocketBufferSize_DontSet, kSocketQoS_NTP)) {
    AP_LOG(gCoreLog, kLogLevelWarning, "### Timing setup failed: %#m\n", err);
    Finalize();
    return err;
  }
  sock_.ConnectTo(senderPort_);
  AP_LOG(gCoreLog, kLogLevelTrace, "Timing set up on port %d to port %d\n", port(), senderPort_);
  return kNoErr;
}

OSStatus TimingClient::Negotiate(const std::atomic<bool>& cancelled) {
  if (IsRunning()) return kAlreadyInitializedErr;
  int good = 0, receiveErrors = 0, timeouts = 0;
  OSStatus lastError = kNoErr;
  while (good < kResponsesToNegotiate) {
    if (const int failed = receiveErrors + timeouts; failed >= kMaxFailures) {
      AP_LOG(gCoreLog, kLogLevelWarning, "Too many time negotiate failures: G=%d B=%d R=%d T=%d\n", good,
             failed, receiveErrors, timeouts);
      return kTimeoutErr;
    }
    AP_RETURN_IF_ERROR(SendRequestPersistently(cancelled));

    if (const OSStatus err =
            SocketWait(sock_.fd(), POLLIN, UpTicks() + MillisecondsToUpTicks(kResponseTimeoutMs))) {
      ++timeouts;
      AP_LOG(gCoreLog, kLogLevelWarning, "### Time sync select() error: %#m\n", err);
      continue;
    }
    const OSStatus err = ReceiveResponse();
    if (err == ECONNREFUSED) return err;
    if (!err) {
      ++good;
      continue;
    }
    ++receiveErrors;
    AP_LOG(gCoreLog, kLogLevelWarning, "### Time sync receive error: %#m\n", err);
    if (std::exchange(lastError, err) != err) {
      AP_LOG(gCoreLog, kLogLevelWarning, "Time negotiate receive error: %d\n", err);
    }
    // A late answer would otherwise keep every later one a round behind.
    if (err == kDuplicateErr) DrainUDPSocket(sock_.fd(), kResponseTimeoutMs);
  }

  AP_RETURN_IF_ERROR(thread_.Start("AirPlayTimeSyncClient", [this] { TimingThread(); }));
  AP_LOG(gCoreLog, kLogLevelTrace, "Timing started\n");
  return kNoErr;
}

void TimingClient::Finalize() {
  thread_.Stop();
  if (IsOpen()) AP_LOG(gCoreLog, kLogLevelTrace, "Timing finalized\n");
  sock_.Close();
}

OSStatus TimingClient::ProcessResponse(const RTCPTimeSyncPacket& response, uint64_t arrivalTicks) {
  const std::lock_guard lock(filterMutex_);
  return filter_.ProcessResponse(response, clock_->UpTicksToNetworkTime(arrivalTicks), *clock_);
}

TimingStatistics TimingClient::statistics() const {
  const std::lock_guard lock(filterMutex_);
  return filter_.statistics();
}

OSStatus TimingClient::SendRequest() {
  std::unique_lock lock(filterMutex_);
  const auto request = filter_.MakeRequest(clock_->GetNetworkTime());
  lock.unlock();
  const OSStatus err = sock_.Send(request);
  if (err) AP_LOG(gCoreLog, kLogLevelWarning, "### NTP send request failed: %#m\n", err);
  return err;
}

OSStatus TimingClient::SendRequestPersistently(const std::atomic<bool>& cancelled) {
  OSStatus lastError = kNoErr;
  for (int attempt = 0; attempt < kMaxFailures; ++attempt) {
    if (cancelled) return kCanceledErr;
    const OSStatus err = SendRequest();
    if (!err) return kNoErr;
    AP_LOG(gCoreLog, kLogLevelWarning, "### Time sync send error: %#m\n", err);
    std::this_thread::sleep_for(kPauseAfterSendError);
    if (std::exchange(lastError, err) != err) {
      AP_LOG(gCoreLog, kLogLevelWarning, "Time negotiate send error: %d\n", err);
    }
  }
  AP_LOG(gCoreLog, kLogLevelWarning, "Too many time negotiate send failures: %d\n", lastError);
  return lastError;
}

OSStatus TimingClient::ReceiveResponse() {
  uint8_t buffer[1444];
  ReceivedDatagram received;
  AP_RETURN_IF_ERROR(sock_.Receive(buffer, received));
  const RTCPPacket packet = ParseRTCPPacket(ByteView(buffer, received.length));
  if (const auto* response = std::get_if<RTCPTimeSyncPacket>(&packet)) {
    return ProcessResponse(*response, received.arrivalTicks);
  }
  const auto* refusal = std::get_if<RTCPRefusal>(&packet);
  return refusal && refusal->status != kUnsupportedErr ? refusal->status : kTypeErr;
}

void TimingClient::TimingThread() {
  SetCurrentThreadPriority(kThreadPriority);
  AP_LOG(gCoreLog, kLogLevelTrace, "Timing thread starting\n");
  std::minstd_rand random(static_cast<uint32_t>(UpTicks()));
  std::uniform_int_distribution spread(0, kRequestSpreadMicroseconds);
  while (const auto readable =
             thread_.Wait(sock_.fd(), -1, kRequestInterval + std::chrono::microseconds(spread(random)))) {
    if (readable->first) {
      ReceiveResponse();
    } else {
      SendRequest();
    }
  }
  AP_LOG(gCoreLog, kLogLevelTrace, "Timing thread exit\n");
}

}  // namespace airplay
