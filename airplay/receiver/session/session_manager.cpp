#include "airplay/receiver/session/session_manager.h"

#include <algorithm>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/sender_commands.h"
#include "airplay/receiver/session/session.h"

namespace airplay {
namespace {

constexpr size_t kMaxRemoteSessions = 25;

}  // namespace

AirPlaySessionManager::AirPlaySessionManager() {
  AP_LOG(gSessionManagerLog, kLogLevelInfo, "Receiver Session Manager %p created\n", this);
}

AirPlaySessionManager::~AirPlaySessionManager() {
  AP_LOG(gSessionManagerLog, kLogLevelVerbose, "sessionManagerRef %p finalized\n", this);
}

void AirPlaySessionManager::AddSession(const AirPlayReceiverSessionRef& session) {
  if (session->params.isRemoteControlSession) {
    AddRemoteSession(session);
  } else if (session != masterSession_) {
    AP_LOG(gSessionManagerLog, kLogLevelInfo, "Replacing master:%p with %p\n", masterSession_.get(),
           session.get());
    masterSession_ = session;
  }
  AP_LOG(gSessionManagerLog, kLogLevelVerbose, "%s:%p sessionCount will be %d\n", __func__, session.get(),
         remoteSessions_.size() + (masterSession_ ? 1 : 0));
}

void AirPlaySessionManager::RemoveSession(const AirPlayReceiverSessionRef& session) {
  AP_LOG(gSessionManagerLog, kLogLevelInfo, "%s:%p\n", __func__, session.get());
  if (session == masterSession_) {
    AP_LOG(gSessionManagerLog, kLogLevelInfo, "Releasing master session:%p\n", session.get());
    masterSession_.reset();
  } else if (std::erase(remoteSessions_, session) > 0) {
    AP_LOG(gSessionManagerLog, kLogLevelInfo, "Removing remote session:%p\n", session.get());
    AP_LOG(gSessionManagerLog, kLogLevelVerbose, "Removed entry from Remote Control Array. %p (%d)\n",
           session.get(), session.use_count());
  }
}

SenderRequestWait AirPlaySessionManager::RegisterNewRoute(AirPlayReceiverSession& remote, uint64_t streamID,
                                                          const RemoteControlStream& stream, RouteDone done) {
  if (stream.controlType != kAirPlayRemoteControlSessionControlType_Relay || !masterSession_ ||
      masterSession_.get() == &remote) {
    done(kParamErr, 0);
    return {};
  }
  RemoteControlStream relayed = stream;
  relayed.token = ++tokenCounter_;
  AP_LOG(gSessionManagerLog, kLogLevelInfo, "Creating relay\n");

  auto created = [this, master = std::weak_ptr(masterSession_), remote = remote.weak_from_this(), streamID,
                  token = relayed.token, done = std::move(done)](OSStatus err, uint64_t masterStreamID) {
    if (!err) {
      routes_[token] = {{master, masterStreamID}, {remote, streamID}};
      AP_LOG(gSessionManagerLog, kLogLevelVerbose,
             "Session manager routing information after adding new route: %zu\n", routes_.size());
    }
    done(err, token);
  };
  return AirPlayReceiverSessionCreateRemoteControlSessionOnSender(*masterSession_, relayed,
                                                                  std::move(created));
}

OSStatus AirPlaySessionManager::UnregisterRoute(uint32_t token) {
  const auto route = routes_.extract(token);
  if (!route) return kStateErr;
  const Endpoint& end = route.mapped().master;
  if (const AirPlayReceiverSessionRef master = end.session.lock()) {
    AirPlayReceiverSessionDeleteAndUnregisterRemoteControlSession(*master, end.streamID);
  }
  AP_LOG(gSessionManagerLog, kLogLevelVerbose,
         "Session manager routing information after deleting route: %zu\n", routes_.size());
  return kNoErr;
}

OSStatus AirPlaySessionManager::RouteMessage(AirPlayReceiverSession& from, uint64_t streamID,
                                             const RemoteControlStream& stream, const Value& params) {
  if (!masterSession_) return kParamErr;
  const auto found = routes_.find(stream.token);
  if (found == routes_.end()) return kStateErr;

  const Route& route = found->second;
  const auto isSource = [&](const Endpoint& end) {
    return end.streamID == streamID && end.session.lock().get() == &from;
  };
  if (!isSource(route.master) && !isSource(route.remote)) return kStateErr;
  const Endpoint& to = isSource(route.master) ? route.remote : route.master;
  const AirPlayReceiverSessionRef destination = to.session.lock();
  if (!destination) return kStateErr;

  AP_LOG(gSessionManagerLog, kLogLevelTrace, "Relaying a message from [%p, %@] to [%p, %@]\n", &from,
         Value(streamID), destination.get(), Value(to.streamID));
  return AirPlayReceiverSessionSendCommandForObject(*destination, to.streamID, {{"params", params}});
}

void AirPlaySessionManager::AddRemoteSession(const AirPlayReceiverSessionRef& session) {
  AP_LOG(gSessionManagerLog, kLogLevelInfo, "Adding to Remote Control\n");
  const auto listed = std::find(remoteSessions_.begin(), remoteSessions_.end(), session);
  if (listed != remoteSessions_.end()) {
    AP_LOG(gSessionManagerLog, kLogLevelInfo, "Session %p already at index:%d...\n", session.get(),
           listed - remoteSessions_.begin());
    return;
  }
  AP_LOG(gSessionManagerLog, kLogLevelInfo, "Appending session...\n");
  remoteSessions_.push_back(session);
  if (remoteSessions_.size() <= kMaxRemoteSessions) return;

  // It stays listed until its connection closes.
  AirPlayReceiverSession& oldest = *remoteSessions_.front();
  AP_LOG(gSessionManagerLog, kLogLevelNotice, "%s:%p sessionCount:%d\n", "removeOldestRemoteSession", &oldest,
         remoteSessions_.size());
  AirPlayReceiverSessionTearDown(oldest, nullptr, kNoResourcesErr);
}

}  // namespace airplay
