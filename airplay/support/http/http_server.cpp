#include "airplay/support/http/http_server.h"

#include <algorithm>
#include <utility>

#include "airplay/support/base/status_or.h"
#include "airplay/support/net/server_socket.h"

namespace airplay {
namespace {

size_t ConnectionsFrom(const HTTPServer& server, const sockaddr_ip& peer) {
  return std::ranges::count_if(server.connections, [&peer](const HTTPConnectionRef& connection) {
    return SockAddrCompareAddr(connection->peerAddr, peer) == 0;
  });
}

// Whether a connection from `peer` would be one too many; then says so, at most once a second.
bool Refuse(HTTPServer& server, const sockaddr_ip& peer) {
  const size_t fromPeer = ConnectionsFrom(server, peer);
  if (server.connections.size() < server.maxConnections && fromPeer < server.maxConnectionsPerAddress)
    return false;
  if (const auto heldBack = server.refusalLog.Take()) {
    AP_LOG(
        *server.ucat, kLogLevelWarning,
        "### Refused connection from %##a: %zu open, %zu of them from there (%llu more refused unlogged)\n",
        &peer, server.connections.size(), fromPeer, static_cast<unsigned long long>(*heldBack));
  }
  return true;
}

OSStatus AcceptConnection(HTTPServer& server, SocketRef listener) {
  sockaddr_ip peer;
  socklen_t peerSize = sizeof peer;
  orvik::UniqueFd sock(accept4(listener, &peer.sa, &peerSize, SOCK_CLOEXEC));
  if (!sock) return ErrnoStatus();
  if (Refuse(server, peer)) return kNoErr;
  HTTPConnectionRef connection;
  AP_RETURN_IF_ERROR(HTTPConnectionCreate(connection, server.delegate.connection, std::move(sock),
                                          server.shared_from_this()));
  connection->close_f = [&server](HTTPConnection& closed) { HTTPServerCloseConnection(server, closed); };
  connection->peerTimeout = server.peerTimeout;
  HTTPConnectionSetDispatchQueue(*connection, server.queue);
  server.connections.insert(server.connections.begin(), connection);

  if (const OSStatus status = HTTPConnectionStart(*connection)) {
    HTTPServerCloseConnection(server, *connection);
    return status;
  }
  AP_LOG(*server.ucat, kLogLevelTrace, "Accepted connection from %##a to %##a\n", &connection->peerAddr,
         &connection->selfAddr);
  return kNoErr;
}

void Listen(HTTPServer& server, orvik::UniqueFd opened, QueueSource& listener) {
  if (!opened) return;
  if (server.allowP2P) SocketSetP2P(opened.get(), true);
  const auto sock = std::make_shared<orvik::UniqueFd>(std::move(opened));
  const auto pause = std::make_shared<QueueSource>();
  listener = server.queue->WatchRead(sock->get(), [self = server.shared_from_this(), sock, pause, &listener] {
    const OSStatus status = AcceptConnection(*self, sock->get());
    if (status == kNoErr) return;
    if (self->acceptFailureLog.Take())
      AP_LOG(*self->ucat, kLogLevelWarning, "### Accept connection failed: %#m\n", status);
    if (status != EMFILE && status != ENFILE) return;
    // The connection stays pending until a descriptor is free; do not spin on it.
    listener.Suspend();
    *pause = self->queue->After(std::chrono::milliseconds(100), [self, &listener] { listener.Resume(); });
  });
}

OSStatus CallControl(HTTPServer& server, std::string_view command) {
  return server.delegate.control_f ? server.delegate.control_f(kCFObjectFlags_None, command, {}, {}, nullptr)
                                   : kNoErr;
}

void Stop(HTTPServer& server) {
  server.listenerV4.Cancel();
  server.listenerV6.Cancel();
  while (!server.connections.empty()) HTTPServerCloseConnection(server, *server.connections.front());
  if (std::exchange(server.started, false)) CallControl(server, kHTTPServerCommand_StopServer);
}

OSStatus Start(HTTPServer& server) {
  orvik::UniqueFd sockV4, sockV6;
  AP_RETURN_IF_ERROR(ServerSocketPairOpen(SOCK_STREAM, IPPROTO_TCP, server.listenPort, &server.listeningPort,
                                          kSocketBufferSize_DontSet, sockV4, sockV6));
  Listen(server, std::move(sockV4), server.listenerV4);
  Listen(server, std::move(sockV6), server.listenerV6);
  AP_RETURN_IF_ERROR(CallControl(server, kHTTPServerCommand_StartServer));
  server.started = true;
  AP_LOG(*server.ucat, kLogLevelTrace, "Listening on port %d\n", server.listeningPort);
  return kNoErr;
}

std::optional<std::string>* TextProperty(HTTPServer& server, std::string_view property) {
  return property == "password" ? &server.password : property == "realm" ? &server.realm : nullptr;
}

}  // namespace

HTTPServer::~HTTPServer() {
  if (delegate.finalizeServer_f) delegate.finalizeServer_f(*this);
}

OSStatus HTTPServerCreate(HTTPServerRef& server, HTTPServerDelegate delegate) {
  auto created = std::make_shared<HTTPServer>();
  created->delegate = std::move(delegate);
  if (created->delegate.initializeServer_f)
    AP_RETURN_IF_ERROR(created->delegate.initializeServer_f(*created));
  server = std::move(created);
  return kNoErr;
}

void HTTPServerSetDispatchQueue(HTTPServer& server, SerialQueueRef queue) {
  server.queue = SerialQueue::OrMain(std::move(queue));
}
void HTTPServerSetLogging(HTTPServer& server, LogCategory& category) { server.ucat = &category; }

OSStatus _HTTPServerControl(HTTPServer& server, CFObjectFlags flags, std::string_view command,
                            ValueView qualifier, DictionaryView params, std::optional<Dictionary>* response) {
  if (command == kHTTPServerCommand_StartServer) {
    const OSStatus status = Start(server);
    if (status != kNoErr) Stop(server);
    return status;
  }
  if (command == kHTTPServerCommand_StopServer) {
    Stop(server);
    return kNoErr;
  }
  return server.delegate.control_f ? server.delegate.control_f(flags, command, qualifier, params, response)
                                   : kNotHandledErr;
}

std::optional<Value> _HTTPServerCopyProperty(HTTPServer& server, CFObjectFlags flags,
                                             std::string_view property, ValueView qualifier, OSStatus* err) {
  if (property == "p2p") return WithStatus(err, kNoErr, int{server.allowP2P});
  if (const auto* text = TextProperty(server, property)) return WithStatus(err, kNoErr, *text);
  if (!server.delegate.copyProperty_f) return WithStatus(err, kNotHandledErr, std::nullopt);
  return server.delegate.copyProperty_f(flags, property, qualifier, err);
}

OSStatus _HTTPServerSetProperty(HTTPServer& server, CFObjectFlags flags, std::string_view property,
                                ValueView qualifier, ValueView value) {
  if (property == "p2p") {
    server.allowP2P = CFGetInt64(value) != 0;
    return kNoErr;
  }
  if (auto* text = TextProperty(server, property)) {
    if (value && !value.As<std::string>()) return kTypeErr;
    *text = CFCopyCString(value);
    return kNoErr;
  }
  return server.delegate.setProperty_f ? server.delegate.setProperty_f(flags, property, qualifier, value)
                                       : kNotHandledErr;
}

void HTTPServerCloseConnection(HTTPServer& server, HTTPConnection& connection) {
  const HTTPConnectionRef keepAlive = connection.shared_from_this();
  const bool wasListed = std::erase(server.connections, keepAlive) > 0;
  HTTPConnectionStop(connection);
  if (wasListed && !connection.detachHandler_f) {
    AP_LOG(*server.ucat, kLogLevelTrace, "Closing  connection from %##a to %##a\n", &connection.peerAddr,
           &connection.selfAddr);
  }
}

}  // namespace airplay
