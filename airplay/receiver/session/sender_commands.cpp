#include "airplay/receiver/session/sender_commands.h"

#include <future>
#include <utility>

#include "airplay/receiver/log_categories.h"

namespace airplay {
namespace {

constexpr std::chrono::milliseconds kCancelCheckInterval{250};

OSStatus Await(std::future<OSStatus> answer, const SessionHost& server) {
  const auto deadline = std::chrono::steady_clock::now() + server.timeoutDataSecs;
  while (answer.wait_for(kCancelCheckInterval) != std::future_status::ready) {
    if (server.stopping) return kCanceledErr;
    if (std::chrono::steady_clock::now() >= deadline) return kTimeoutErr;
  }
  return answer.get();
}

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

OSStatus AirPlayReceiverSessionCreateRemoteControlSessionOnSender(AirPlayReceiverSession& session,
                                                                  const RemoteControlStream& stream,
                                                                  uint64_t& streamID) {
  streamID = ++session.streamIDGenerator;
  // Senders know the request by this spelling.
  const Dictionary request = {{"type", "remoteConrolSessionCreate"},
                              {"streamID", streamID},
                              {"clientTypeUUID", stream.clientTypeUUID},
                              {"clientUUID", stream.clientUUID}};

  // Shared with the completion, which may come long after the wait has been given up.
  const auto answer = std::make_shared<std::promise<OSStatus>>();
  std::future<OSStatus> status = answer->get_future();
  const auto responseArrived = [answer](OSStatus result, DictionaryView response) {
    if (response) AP_LOG(gCoreLog, kLogLevelInfo, "RCS creation response: %@ \n", response);
    answer->set_value(result);
    AP_LOG(gCoreLog, kLogLevelVerbose, "Signalling complete\n");
  };
  AP_RETURN_IF_ERROR(AirPlayReceiverSessionSendCommand(session, request, responseArrived));

  const OSStatus err = Await(std::move(status), session.server);
  AP_LOG(gCoreLog, kLogLevelNotice, "RCS creation status: %d\n", err);
  if (!err) session.remoteControlSessions[streamID] = stream;
  return err;
}

}  // namespace airplay
