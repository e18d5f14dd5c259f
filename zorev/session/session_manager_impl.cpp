#include "zorev/session/session_manager_impl.h"

#include "zorev/common/log.h"
#include "zorev/common/mask.h"
#include "zorev/common/protocol.h"
#include "zorev/framework/weak_singleton.h"

namespace quarn {
namespace {

constexpr char kJsonJoined[] = "joined";
constexpr char kJsonRequestedCommand[] = "requestedCommand";
constexpr char kJsonStopCasting[] = "stopCasting";
constexpr char kJsonSuspended[] = "suspended";

const char* nameOf(common::SessionState state) {
  constexpr const char* kNames[] = {"IDLE", "STARTING", "CASTING", "SWITCHING", "CANCELING"};
  return kNames[static_cast<size_t>(state)];
}

}  // namespace

std::shared_ptr<SessionManager> SessionManager::getInstance() { return weakSingleton<SessionManagerImpl>(); }

void SessionManagerImpl::finish() {
  Service::finish();
  state_ = State::IDLE;
}

std::string SessionManagerImpl::dump(const std::string& target) const {
  if (!target.empty() && target != "state") return "";
  return session_ ? session_->dump() : "no session...";
}

void SessionManagerImpl::handleMessage(MessageId id, const Json& data) {
  switch (id) {
    case kMsgSessionStartSession:
      return procStartSession(data);
    case kMsgSessionEndSession:
      return procEndSession(data);
    case kMsgSessionResumeSession:
      return procResumeSession(data);
    case kMsgSessionGrantResources:
      return procGrantResources(data);
    case kMsgSessionRevokeResources:
      return procRevokeResources(data);
    case kMsgSessionLostConnection:
      return procLostConnection(data);
    default:
      QUARN_ASSERT(0);
  }
}

void SessionManagerImpl::procStartSession(const Json& data) {
  const SocketId socket = socketIdOf(data);
  const Json& packet = data[kJsonPacket];
  const AppInfo app{packet[kJsonAppId].asString(), packet[kJsonAppName].asString(),
                    packet[kJsonSessionCredential].asString()};
  QUARN_LOG_INFO("{}: {}, aid={}, sc={}", socket, kCmdStartSession, app.app_id, mask(app.credential));

  if (state_ == State::IDLE) {
    sessionStart(app, socket);
  } else if (state_ != State::CASTING) {
    rejectInThisState(socket, kCmdStartSession);
  } else if (app.credential == session_->getAppInfo().credential) {
    sessionJoin(socket);
  } else {
    sessionSwitch(app, socket);
  }
}

void SessionManagerImpl::procEndSession(const Json& data) {
  const SocketId socket = socketIdOf(data);
  const std::string& session_id = data[kJsonPacket][kJsonSessionId].asString();
  const bool stop = data[kJsonPacket][kJsonStopCasting].asBool();
  QUARN_LOG_INFO("{}: {}, sid={}, stop={}", socket, kCmdEndSession, session_id, stop);

  switch (state_) {
    case State::IDLE:
      QUARN_LOG_WARN("No Session");
      return notifyErrorAndClose(socket, kCmdEndSession, kResultNoSession);
    case State::STARTING:
      return sessionCancelStart(socket);
    case State::CASTING:
      if (!verifySessionId(socket, kCmdEndSession, session_id)) return;
      return stop ? sessionEnd() : sessionLeave(socket);
    case State::CANCELING:
      return rejectInThisState(socket, kCmdEndSession);
    case State::SWITCHING:
      QUARN_ASSERT(0);
  }
}

void SessionManagerImpl::procResumeSession(const Json& data) {
  const SocketId socket = socketIdOf(data);
  const std::string& session_id = data[kJsonPacket][kJsonSessionId].asString();
  QUARN_LOG_INFO("{}: {}, sid={}", socket, kCmdResumeSession, session_id);

  if (state_ == State::IDLE) {
    QUARN_LOG_WARN("No Session: {}", nameOf(state_));
    notifyErrorAndClose(socket, kCmdResumeSession, kResultNoSession);
  } else if (state_ != State::CASTING) {
    rejectInThisState(socket, kCmdResumeSession);
  } else if (verifySessionId(socket, kCmdResumeSession, session_id)) {
    sessionResume(socket);
  }
}

void SessionManagerImpl::procGrantResources(const Json& data) {
  const int32_t request_id = requestIdOf(data);
  QUARN_LOG_INFO("{}, {}", kCmdGrantResources, request_id);
  speakerNotifyRequestResult(request_id, kResultSuccess);

  switch (state_) {
    case State::STARTING:
      return sessionStartCasting();
    case State::CANCELING:
      return sessionCancelEnd();
    case State::IDLE:
    case State::CASTING:
      QUARN_LOG_WARN("Illegal State: {}", nameOf(state_));
      return;
    case State::SWITCHING:
      QUARN_ASSERT(0);
  }
}

void SessionManagerImpl::procRevokeResources(const Json& data) {
  const int32_t request_id = requestIdOf(data);
  QUARN_LOG_INFO("{}, {}", kCmdRevokeResources, request_id);

  switch (state_) {
    case State::CASTING:
      sessionEnd();
      return speakerNotifyRequestResult(request_id, kResultSuccess);
    case State::IDLE:
    case State::CANCELING:
      QUARN_LOG_WARN("Illegal State: {}", nameOf(state_));
      return speakerNotifyRequestResult(request_id, kResultIllegalState);
    case State::STARTING:
      // The bridge answers every release with a revoke, which can arrive after the next session has begun.
      QUARN_LOG_ERROR("Illegal State: {}", nameOf(state_));
      [[fallthrough]];
    case State::SWITCHING:
      QUARN_ASSERT(0);
  }
}

void SessionManagerImpl::procLostConnection(const Json& data) {
  const SocketId socket = socketIdOf(data);
  QUARN_LOG_INFO("{}: {}", socket, "lostConnection");
  // The session outlives its last connection: an app may resume it.
  if (state_ == State::CASTING) session_->unbindSocket(socket);
  if (state_ == State::CANCELING) setState(State::CANCELING);
}

void SessionManagerImpl::sessionStart(const AppInfo& app, SocketId socket) {
  setState(State::STARTING, app);
  session_.emplace(app).bindSocket(socket);
  speakerRequestResources();
}

void SessionManagerImpl::sessionStartCasting() {
  const SocketId socket = session_->getSocketList().front();
  notifyStarted(socket, false);
  setState(State::CASTING, session_->getAppInfo());
  multiRequestStatusNotification({kServiceSpeaker}, socket);
}

void SessionManagerImpl::sessionJoin(SocketId socket) {
  session_->bindSocket(socket);
  notifyStarted(socket, true);
  multiRequestStatusNotification({kServiceQueue, kServiceSpeaker}, socket);
}

void SessionManagerImpl::sessionSwitch(const AppInfo& app, SocketId socket) {
  setState(State::SWITCHING, app);
  dismissSession();
  session_.emplace(app).bindSocket(socket);
  notifyStarted(socket, false);
  setState(State::CASTING, app);
}

void SessionManagerImpl::sessionResume(SocketId socket) {
  session_->bindSocket(socket);
  notifyResumed(socket);
  multiRequestStatusNotification({kServiceQueue, kServiceSpeaker}, socket);
}

void SessionManagerImpl::sessionLeave(SocketId socket) {
  session_->unbindSocket(socket);
  notifyEndedAndClose(socket, true);
}

void SessionManagerImpl::sessionEnd() {
  dismissSession();
  speakerReleaseResources();
  setState(State::IDLE);
}

void SessionManagerImpl::sessionCancelStart(SocketId socket) {
  setState(State::CANCELING);
  clientcommUnblock(socket);
  notifyEndedAndClose(socket, false);
  session_.reset();
}

void SessionManagerImpl::sessionCancelEnd() {
  speakerReleaseResources();
  setState(State::IDLE);
}

void SessionManagerImpl::dismissSession() {
  sendMessage(kServiceQueue, kMsgQueuePurgeQueue);
  for (const SocketId socket : session_->getSocketList()) notifyEndedAndClose(socket, false);
  session_.reset();
}

bool SessionManagerImpl::verifySessionId(SocketId socket, const char* command,
                                         const std::string& session_id) {
  if (session_id == session_->getId()) return true;
  QUARN_LOG_WARN("Invalid SessionId: {} != {}(current)", session_id, session_->getId());
  notifyErrorAndClose(socket, command, kResultInvalidSessionId);
  return false;
}

void SessionManagerImpl::rejectInThisState(SocketId socket, const char* command) {
  QUARN_LOG_WARN("Illegal State: {}", nameOf(state_));
  notifyErrorAndClose(socket, command, kResultIllegalState);
}

void SessionManagerImpl::setState(State state, const AppInfo& app) {
  QUARN_LOG_INFO("state: {} -> {}", nameOf(state_), nameOf(state));
  state_ = state;
  Json::Object packet{{kJsonCommand, kCmdNotifySessionState}, {kJsonState, static_cast<int32_t>(state)}};
  if (!app.app_id.empty()) {
    packet[kJsonAppInfo] = Json::Object{
        {kJsonAppId, app.app_id}, {kJsonAppName, app.app_name}, {kJsonSessionCredential, app.credential}};
  }
  const std::vector<std::string> listeners{kServicePlayback, kServiceSpeaker};
  sendMessage(listeners, kMsgNotifySessionState, std::move(packet));
}

void SessionManagerImpl::notifyStarted(SocketId socket, bool joined) {
  clientcommUnblock(socket);
  const std::string& id = session_->getId();
  QUARN_LOG_INFO("{}: {}, sid={}, join={}", socket, kCmdNotifySessionStarted, id, joined);
  appSendPacket(socket, kCmdNotifySessionStarted, {{kJsonSessionId, id}, {kJsonJoined, joined}});
}

void SessionManagerImpl::notifyResumed(SocketId socket) {
  clientcommUnblock(socket);
  const std::string& id = session_->getId();
  QUARN_LOG_INFO("{}: {}, sid={}", socket, kCmdNotifySessionResumed, id);
  appSendPacket(socket, kCmdNotifySessionResumed, {{kJsonSessionId, id}});
}

void SessionManagerImpl::notifyEndedAndClose(SocketId socket, bool suspended) {
  const std::string& id = session_->getId();
  QUARN_LOG_INFO("{}: {}, sid={}, sus={}", socket, kCmdNotifySessionEnded, id, suspended);
  appSendPacket(socket, kCmdNotifySessionEnded, {{kJsonSessionId, id}, {kJsonSuspended, suspended}});
  sendMessage(kServiceClientcomm, kMsgClientcommCloseSocket, socketBody(socket));
}

void SessionManagerImpl::notifyErrorAndClose(SocketId socket, const char* command, int error_code) {
  QUARN_LOG_INFO("{}: {}, com={}, err={}", socket, kCmdNotifySessionError, command, error_code);
  appSendPacket(socket, kCmdNotifySessionError,
                {{kJsonRequestedCommand, command}, {kJsonErrorCode, error_code}});
  sendMessage(kServiceClientcomm, kMsgClientcommCloseSocket, socketBody(socket));
}

void SessionManagerImpl::appSendPacket(SocketId socket, const char* command, Json::Object members) {
  sendMessage(kServiceClientcomm, kMsgSendPacket,
              packetBody(socket, commandPacket(command, std::move(members))));
}

void SessionManagerImpl::clientcommUnblock(SocketId socket) {
  sendMessage(kServiceClientcomm, kMsgClientcommBlockPacket,
              Json::Object{{kJsonSocketId, socketIdToJson(socket)}, {kJsonEnable, false}});
}

void SessionManagerImpl::speakerRequestResources() {
  sendMessage(kServiceSpeaker, kMsgSpeakerRequestResources, commandPacket(kCmdRequestResources));
}

void SessionManagerImpl::speakerReleaseResources() {
  sendMessage(kServiceSpeaker, kMsgSpeakerReleaseResources, commandPacket(kCmdReleaseResources));
}

void SessionManagerImpl::speakerNotifyRequestResult(int32_t request_id, int result_code) {
  sendMessage(kServiceSpeaker, kMsgSendPacket, broadcastBody(requestResultPacket(request_id, result_code)));
}

void SessionManagerImpl::multiRequestStatusNotification(const std::vector<std::string>& services,
                                                        SocketId socket) {
  sendMessage(services, kMsgRequestStatusNotification, socketBody(socket));
}

}  // namespace quarn
