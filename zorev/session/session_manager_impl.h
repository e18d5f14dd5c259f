#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zorev/session/session.h"
#include "zorev/session/session_manager.h"

namespace quarn {

// Keeps the one casting session. A start asks the speaker controller for the speaker and admits the app once
// it is granted. The same credential joins the session; another takes it over, for there is no login.
//
// It has no timers and lives on the service thread.
class SessionManagerImpl : public SessionManager {
 public:
  void finish() override;
  void handleMessage(MessageId id, const Json& data) override;
  std::string dump(const std::string& target) const override;

 private:
  using State = common::SessionState;

  void procStartSession(const Json& data);
  void procEndSession(const Json& data);
  void procResumeSession(const Json& data);
  void procGrantResources(const Json& data);
  void procRevokeResources(const Json& data);
  void procLostConnection(const Json& data);

  void sessionStart(const AppInfo& app, SocketId socket);
  void sessionStartCasting();
  void sessionJoin(SocketId socket);
  void sessionSwitch(const AppInfo& app, SocketId socket);
  void sessionResume(SocketId socket);
  void sessionLeave(SocketId socket);
  void sessionEnd();
  void sessionCancelStart(SocketId socket);
  void sessionCancelEnd();
  // Purges the queue and lets every connection of the session go.
  void dismissSession();

  // These two answer the app with an error and close its connection; the first only if the id is wrong.
  bool verifySessionId(SocketId socket, const char* command, const std::string& session_id);
  void rejectInThisState(SocketId socket, const char* command);

  // Tells playback and the speaker, also when the state is the same as before.
  void setState(State state, const AppInfo& app = {});

  void notifyStarted(SocketId socket, bool joined);
  void notifyResumed(SocketId socket);
  void notifyEndedAndClose(SocketId socket, bool suspended);
  void notifyErrorAndClose(SocketId socket, const char* command, int error_code);
  void appSendPacket(SocketId socket, const char* command, Json::Object members);
  void clientcommUnblock(SocketId socket);
  void speakerRequestResources();
  void speakerReleaseResources();
  void speakerNotifyRequestResult(int32_t request_id, int result_code);
  void multiRequestStatusNotification(const std::vector<std::string>& services, SocketId socket);

  State state_ = State::IDLE;
  std::optional<Session> session_;  // always there in STARTING and CASTING
};

}  // namespace quarn
