#include "airplay/receiver/server/connection.h"

#include <net/if.h>

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/requests/dispatcher.h"
#include "utility/utf8.h"

namespace airplay {
namespace {

using ConnectionRef = std::shared_ptr<AirPlayReceiverConnection>;

constexpr int kKeepAliveIdleSeconds = 6;
constexpr int kKeepAliveMaxProbes = 5;
constexpr size_t kMaxClientNameSize = 128;

void HandleClose(AirPlayReceiverConnection& connection) {
  if (const AirPlayReceiverSessionRef& session = connection.session) {
    const bool cutOff = connection.didAnnounce && session->audioReceiver;
    AirPlayReceiverSessionTearDown(*session, nullptr, cutOff ? kConnectionErr : kNoErr);
  }
  ReleaseSession(connection);
}

bool IsInterfaceUsable(const std::string& name) {
  NetInterfaceInfo info;
  if (const OSStatus err = SocketGetInterfaceInfo(-1, name, info)) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Can't get interface's %s info: err = %d; killing session.\n",
           name, err);
  } else if (!(info.flags & IFF_RUNNING)) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Interface %s is not running; killing session.\n", name);
  } else if (info.otherFlags & kNetInterfaceFlag_Inactive) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Interface %s is inactive; killing session.\n", name);
  } else {
    return true;
  }
  return false;
}

// A copy, because closing a connection takes it off the server's list.
std::vector<HTTPConnectionRef> Connections(const AirPlayReceiverServer& server) {
  return server.httpServer ? server.httpServer->connections : std::vector<HTTPConnectionRef>();
}

}  // namespace

void AttachReceiverConnection(AirPlayReceiverServer& server, HTTPConnection& http) {
  const auto record = std::make_shared<AirPlayReceiverConnection>(AirPlayReceiverConnection{server, http});
  http.context = record;
  HTTPConnectionSetDelegate(http, {.initialize_f =
                                       [](HTTPConnection& accepted) {
                                         SocketSetKeepAlive(accepted.sock.get(), kKeepAliveIdleSeconds,
                                                            kKeepAliveMaxProbes);
                                         return kNoErr;
                                       },
                                   .close_f = [record](HTTPConnection&) { HandleClose(*record); },
                                   .handleMessage_f =
                                       [record](HTTPConnection&, HTTPMessage& request) {
                                         return HandleHTTPConnectionMessage(*record, request);
                                       }});
}

void SetClientName(AirPlayReceiverConnection& connection, std::string_view name) {
  connection.clientName = orvik::Utf8Prefix(name, kMaxClientNameSize);
}

OSStatus CreateSession(AirPlayReceiverConnection& connection, bool useEvents, bool isRemoteControlSession) {
  const HTTPConnection& http = connection.httpCnx;
  AP_RETURN_IF_ERROR(AirPlayReceiverSessionCreate(connection.session, connection.server,
                                                  {.requestQueue = http.queue,
                                                   .connectionSock = http.sock.get(),
                                                   .transportType = http.transportType,
                                                   .peerAddr = http.peerAddr,
                                                   .selfAddr = http.selfAddr,
                                                   .ifName = http.ifName,
                                                   .clientDeviceID = connection.clientDeviceID,
                                                   .clientIfMACAddr = connection.clientInterfaceMACAddress,
                                                   .clientSessionID = connection.clientSessionID,
                                                   .clientVersion = connection.clientVersion,
                                                   .useEvents = useEvents,
                                                   .isRemoteControlSession = isRemoteControlSession}));
  connection.server.sessionMgr.AddSession(connection.session);
  return kNoErr;
}

void ReleaseSession(AirPlayReceiverConnection& connection) {
  connection.didAnnounce = connection.didAudioSetup = connection.didRecord = false;
  if (const auto listener = std::exchange(connection.networkChangeListener, nullptr)) {
    NetworkChangeListenerStop(*listener);
  }
  const AirPlayReceiverSessionRef session = std::exchange(connection.session, nullptr);
  if (!session) return;

  // A session whose SETUP failed is not hijacked, and must not take its successor's group with it.
  AirPlayReceiverServer& server = connection.server;
  const bool wasMaster = session == server.sessionMgr.CopyMasterSession();
  server.sessionMgr.RemoveSession(session);
  if (!wasMaster) return;
  server.SetGroup(std::nullopt);
  AirPlayReceiverServerSetProperty(server, "playing", false);
}

void WatchInterface(AirPlayReceiverConnection& connection) {
  if (connection.networkChangeListener) return;
  NetworkChangeListener& listener = *(connection.networkChangeListener = NetworkChangeListenerCreate());
  NetworkChangeListenerSetDispatchQueue(listener, connection.server.queue);
  NetworkChangeListenerSetHandler(listener,
                                  [&server = connection.server, name = connection.httpCnx.ifName,
                                   session = connection.session->weak_from_this()](NetworkChangeEvent event) {
                                    if (event == kNetworkEvent_Changed && !IsInterfaceUsable(name)) {
                                      server.SessionDied(session);
                                    }
                                  });
  NetworkChangeListenerStart(listener);
}

void AirPlayReceiverServerHijackConnection(AirPlayReceiverConnection& hijacker) {
  for (const HTTPConnectionRef& http : Connections(hijacker.server)) {
    const ConnectionRef& other = std::any_cast<const ConnectionRef&>(http->context);
    if (http.get() == &hijacker.httpCnx || !(other->didAnnounce || other->setupWaiting)) continue;
    AP_LOG(gServerLog, kLogLevelNotice, "*** Hijacking connection %##a for %##a\n", &http->peerAddr,
           &hijacker.httpCnx.peerAddr);
    HTTPServerCloseConnection(*hijacker.server.httpServer, *http);
  }
}

void RemoveAllConnections(AirPlayReceiverServer& server) {
  for (const HTTPConnectionRef& http : Connections(server)) {
    HTTPServerCloseConnection(*server.httpServer, *http);
  }
}

}  // namespace airplay
