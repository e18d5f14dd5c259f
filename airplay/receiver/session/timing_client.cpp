#include "airplay/receiver/session/timing_client.h"

#include <sys/socket.h>

#include <random>
#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/base/ticks.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;

constexpr int kResponsesToNegotiate = 3;
constexpr int kMaxFailures = 64;
constexpr auto kResponseTimeout = 500ms;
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

// One round: a request, then up to half a second for its answer. A stale answer is followed by a drain of
// what else has queued up, which ends after half a second of quiet or, at the first datagram past it, at
// once.
class TimingClient::Negotiation {
 public:
  Negotiation(TimingClient& owner, SerialQueueRef queue, SenderWaitDone done)
      : owner_(owner), queue_(std::move(queue)), end_(queue_, std::move(done)) {}

  OSStatus Start() {
    AP_RETURN_IF_ERROR(WatchSenderSocket(
        *queue_, owner_.sock_.fd(), [this] { OnReadable(); }, watch_));
    watch_.Suspend();
    NextRound();
    return kNoErr;
  }

  void Post(OSStatus status) { end_.Post(status); }

 private:
  enum class Phase { kSending, kAwaitingAnswer, kDraining };

  void NextRound() {
    if (good_ >= kResponsesToNegotiate) return Finish(owner_.StartThread());
    if (const int failed = receiveErrors_ + timeouts_; failed >= kMaxFailures) {
      AP_LOG(gCoreLog, kLogLevelWarning, "Too many time negotiate failures: G=%d B=%d R=%d T=%d\n", good_,
             failed, receiveErrors_, timeouts_);
      return Finish(kTimeoutErr);
    }
    sendAttempts_ = 0;
    lastSendError_ = kNoErr;
    Send();
  }

  void Send() {
    Wait(Phase::kSending, {});
    const OSStatus err = owner_.SendRequest();
    if (!err) return Wait(Phase::kAwaitingAnswer, kResponseTimeout);
    AP_LOG(gCoreLog, kLogLevelWarning, "### Time sync send error: %#m\n", err);
    timer_ = queue_->After(kPauseAfterSendError, [this, err] {
      if (std::exchange(lastSendError_, err) != err) {
        AP_LOG(gCoreLog, kLogLevelWarning, "Time negotiate send error: %d\n", err);
      }
      if (++sendAttempts_ < kMaxFailures) return Send();
      AP_LOG(gCoreLog, kLogLevelWarning, "Too many time negotiate send failures: %d\n", lastSendError_);
      Finish(lastSendError_);
    });
  }

  void Wait(Phase phase, std::chrono::nanoseconds timeout) {
    const bool watching = phase_ != Phase::kSending;
    phase_ = phase;
    timer_.Cancel();
    if (phase == Phase::kSending) {
      if (watching) watch_.Suspend();
      return;
    }
    if (!watching) watch_.Resume();
    timer_ = queue_->After(timeout, [this] { OnTimeout(); });
  }

  void OnTimeout() {
    if (phase_ == Phase::kAwaitingAnswer) {
      ++timeouts_;
      AP_LOG(gCoreLog, kLogLevelWarning, "### Time sync select() error: %#m\n", kTimeoutErr);
    }
    NextRound();
  }

  void OnReadable() {
    if (phase_ == Phase::kDraining) return Drain();
    const OSStatus err = owner_.ReceiveResponse();
    if (err == ECONNREFUSED) return Finish(err);
    if (!err) {
      ++good_;
      return NextRound();
    }
    ++receiveErrors_;
    AP_LOG(gCoreLog, kLogLevelWarning, "### Time sync receive error: %#m\n", err);
    if (std::exchange(lastReceiveError_, err) != err) {
      AP_LOG(gCoreLog, kLogLevelWarning, "Time negotiate receive error: %d\n", err);
    }
    // A late answer would otherwise keep every later one a round behind.
    if (err != kDuplicateErr) return NextRound();
    drainDeadline_ = UpTicks() + NanosecondsToUpTicks(std::chrono::nanoseconds(kResponseTimeout).count());
    Wait(Phase::kDraining, kResponseTimeout);
  }

  void Drain() {
    uint8_t discarded[32];
    TEMP_FAILURE_RETRY(recv(owner_.sock_.fd(), discarded, sizeof discarded, MSG_DONTWAIT));
    if (UpTicks() >= drainDeadline_) return NextRound();
    timer_ = queue_->After(kResponseTimeout, [this] { OnTimeout(); });
  }

  // Destroys this.
  void Finish(OSStatus status) {
    watch_.Cancel();
    timer_.Cancel();
    owner_.EndNegotiation(status);
  }

  TimingClient& owner_;
  const SerialQueueRef queue_;
  SenderWaitEnd end_;
  QueueSource watch_;
  QueueSource timer_;
  Phase phase_ = Phase::kSending;
  int good_ = 0, receiveErrors_ = 0, timeouts_ = 0, sendAttempts_ = 0;
  OSStatus lastReceiveError_ = kNoErr, lastSendError_ = kNoErr;
  uint64_t drainDeadline_ = 0;
};

TimingClient::~TimingClient() { Finalize(); }

void TimingClient::Negotiate(SerialQueueRef queue, SenderWaitDone done) {
  auto negotiation = std::make_unique<Negotiation>(*this, std::move(queue), std::move(done));
  if (IsRunning() || negotiation_) return negotiation->Post(kAlreadyInitializedErr);
  negotiation_ = std::move(negotiation);
  if (const OSStatus err = negotiation_->Start()) EndNegotiation(err);
}

void TimingClient::EndNegotiation(OSStatus status) {
  const std::unique_ptr<Negotiation> ended = std::move(negotiation_);
  ended->Post(status);
}

OSStatus TimingClient::StartThread() {
  AP_RETURN_IF_ERROR(thread_.Start("AirPlayTimeSyncClient", [this] { TimingThread(); }));
  AP_LOG(gCoreLog, kLogLevelTrace, "Timing started\n");
  return kNoErr;
}

void TimingClient::Finalize() {
  negotiation_.reset();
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
