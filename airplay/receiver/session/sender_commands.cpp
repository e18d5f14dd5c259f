#include "airplay/receiver/session/sender_commands.h"

#include <utility>

#include "airplay/receiver/log_categories.h"

namespace airplay {
namespace {

// The answer may come after the wait has been given up, or not at all.
class RemoteControlSessionWait : public SenderRequestWait::State,
                                 public std::enable_shared_from_this<RemoteControlSessionWait> {
 public:
  RemoteControlSessionWait(AirPlayReceiverSession& session, uint64_t streamID, RemoteControlStream stream,
                           RemoteControlSessionDone done)
      : session_(session.weak_from_this()),
        queue_(session.params.requestQueue),
        streamID_(streamID),
        stream_(std::move(stream)),
        end_(queue_, [streamID, done = std::move(done)](OSStatus status) { done(status, streamID); }) {}

  void GiveUpAfter(std::chrono::seconds timeout) {
    timer_ = queue_->After(timeout, [weak = weak_from_this()] {
      if (const auto wait = weak.lock()) wait->Finish(kTimeoutErr);
    });
  }

  // Runs on the event channel's queue.
  AirPlayReceiverSessionCommandCompletion Completion() {
    return [weak = weak_from_this(), queue = queue_](OSStatus result, DictionaryView response) {
      if (response) AP_LOG(gCoreLog, kLogLevelInfo, "RCS creation response: %@ \n", response);
      queue->Async([weak, result] {
        if (const auto wait = weak.lock()) wait->Finish(result);
      });
      AP_LOG(gCoreLog, kLogLevelVerbose, "Signalling complete\n");
    };
  }

  void Fail(OSStatus status) { end_.Post(status); }

 private:
  void Finish(OSStatus status) {
    if (std::exchange(finished_, true)) return;
    timer_.Cancel();
    AP_LOG(gCoreLog, kLogLevelNotice, "RCS creation status: %d\n", status);
    const AirPlayReceiverSessionRef session = session_.lock();
    if (!status && !session) status = kCanceledErr;
    if (!status) session->remoteControlSessions[streamID_] = stream_;
    end_.Post(status);
  }

  const std::weak_ptr<AirPlayReceiverSession> session_;
  const SerialQueueRef queue_;
  const uint64_t streamID_;
  const RemoteControlStream stream_;
  SenderWaitEnd end_;
  QueueSource timer_;
  bool finished_ = false;
};

}  // namespace

OSStatus AirPlayReceiverSessionSendCommandForObject(AirPlayReceiverSession& session,
                                                    std::optional<uint64_t> streamID,
                                                    const Dictionary& request,
                                                    AirPlayReceiverSessionCommandCompletion completion) {
  if (!session.sessionStarted) return kStateErr;
  return session.events.Send(streamID, request, std::move(completion));
}

OSStatus AirPlayReceiverSessionSendCommand(AirPlayReceiverSession& session, const Dictionary& request,
                                           AirPlayReceiverSessionCommandCompletion completion) {
  return AirPlayReceiverSessionSendCommandForObject(session, std::nullopt, request, std::move(completion));
}

SenderRequestWait AirPlayReceiverSessionCreateRemoteControlSessionOnSender(AirPlayReceiverSession& session,
                                                                           const RemoteControlStream& stream,
                                                                           RemoteControlSessionDone done) {
  const uint64_t streamID = ++session.streamIDGenerator;
  // Senders know the request by this spelling.
  const Dictionary request = {{"type", "remoteConrolSessionCreate"},
                              {"streamID", streamID},
                              {"clientTypeUUID", stream.clientTypeUUID},
                              {"clientUUID", stream.clientUUID}};

  const auto wait = std::make_shared<RemoteControlSessionWait>(session, streamID, stream, std::move(done));
  if (const OSStatus err = AirPlayReceiverSessionSendCommand(session, request, wait->Completion())) {
    wait->Fail(err);
    return {};
  }
  wait->GiveUpAfter(session.server.timeoutDataSecs);
  return SenderRequestWait(wait);
}

}  // namespace airplay
