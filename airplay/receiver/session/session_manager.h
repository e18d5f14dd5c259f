#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "airplay/receiver/session/sender_wait.h"
#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

struct AirPlayReceiverSession;
using AirPlayReceiverSessionRef = std::shared_ptr<AirPlayReceiverSession>;

// The client type whose data is relayed.
inline constexpr char kMediaRemoteClientTypeUUID[] = "1910A70F-DBC0-4242-AF95-115DB30604E1";

enum AirPlayRemoteControlSessionControlType : int64_t {
  kAirPlayRemoteControlSessionControlType_Relay = 1,
  kAirPlayRemoteControlSessionControlType_Direct = 2,
};

// One end of a relay, as its session keeps it.
struct RemoteControlStream {
  std::string clientTypeUUID;
  std::string clientUUID;
  int64_t controlType = kAirPlayRemoteControlSessionControlType_Relay;
  uint32_t token = 0;  // Names the route at the session manager.
};

// The sessions of one server: the master, whose sender plays the audio, and those of senders that only
// want to steer it. It relays between the two kinds. It lives on the server's HTTP queue.
class AirPlaySessionManager {
 public:
  AirPlaySessionManager();
  ~AirPlaySessionManager();

  // An audio session becomes the master. Too many remote-control sessions cost the oldest its streams.
  void AddSession(const AirPlayReceiverSessionRef& session);
  void RemoveSession(const AirPlayReceiverSessionRef& session);

  bool IsMasterSessionActive() const { return masterSession_ != nullptr; }
  AirPlayReceiverSessionRef CopyMasterSession() const { return masterSession_; }
  std::vector<AirPlayReceiverSessionRef> RemoteSessions() const { return remoteSessions_; }

  // Has the master's sender open its end of a relay for the remote session's stream. `done` hears how that
  // went, with the route's token, on the request queue, which serves others while the sender takes its time;
  // kParamErr comes at once without a master to relay to.
  using RouteDone = std::function<void(OSStatus status, uint32_t token)>;
  [[nodiscard]] SenderRequestWait RegisterNewRoute(AirPlayReceiverSession& remote, uint64_t streamID,
                                                   const RemoteControlStream& stream, RouteDone done);
  OSStatus UnregisterRoute(uint32_t token);

  // Passes `params` on to the other end of the stream's route.
  OSStatus RouteMessage(AirPlayReceiverSession& from, uint64_t streamID, const RemoteControlStream& stream,
                        const Value& params);

 private:
  struct Endpoint {
    std::weak_ptr<AirPlayReceiverSession> session;
    uint64_t streamID = 0;
  };

  struct Route {
    Endpoint master;
    Endpoint remote;
  };

  void AddRemoteSession(const AirPlayReceiverSessionRef& session);

  AirPlayReceiverSessionRef masterSession_;
  std::vector<AirPlayReceiverSessionRef> remoteSessions_;  // Oldest first.
  std::map<uint32_t, Route> routes_;
  uint32_t tokenCounter_ = 0;
};

}  // namespace airplay
