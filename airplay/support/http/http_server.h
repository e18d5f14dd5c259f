#pragma once

#include <functional>

#include "airplay/support/http/http_connection.h"
#include "airplay/support/value/object_properties.h"
#include "utility/once_per_interval.h"

namespace airplay {

constexpr std::string_view kHTTPServerCommand_StartServer = "startServer";
constexpr std::string_view kHTTPServerCommand_StopServer = "stopServer";

// The owner's hooks, all optional.
struct HTTPServerDelegate {
  std::function<OSStatus(HTTPServer&)> initializeServer_f;
  std::function<void(HTTPServer&)> finalizeServer_f;
  CFObjectControlFunc control_f;
  CFObjectCopyPropertyFunc copyProperty_f;
  CFObjectSetPropertyFunc setProperty_f;

  // May set the connection's context and delegate, before its initialize_f runs.
  std::function<void(HTTPServer&, HTTPConnection&)> connectionCreated_f;

  // What each new connection's delegate starts as.
  HTTPConnectionDelegate connection;
};

// How many connections a server keeps open, in all and from one address; one more is closed as it is
// accepted, so that no single peer can take every place or descriptor.
constexpr size_t kHTTPServerMaxConnections = 32;
constexpr size_t kHTTPServerMaxConnectionsPerAddress = 8;

// Listens for HTTP or RTSP on one port, over IPv4 and IPv6. It and its connections live on `queue`.
// A started server keeps itself alive until "stopServer".
struct HTTPServer : std::enable_shared_from_this<HTTPServer> {
  ~HTTPServer();

  HTTPServerDelegate delegate;
  SerialQueueRef queue = SerialQueue::Main();
  LogCategory* ucat = &gLogCategory_HTTPServerCore;

  int listenPort = 0;  // 0 for any; negative for that port if free, else any.
  int listeningPort = 0;
  bool allowP2P = false;
  std::optional<std::string> password;
  std::optional<std::string> realm;

  size_t maxConnections = kHTTPServerMaxConnections;
  size_t maxConnectionsPerAddress = kHTTPServerMaxConnectionsPerAddress;
  std::chrono::nanoseconds peerTimeout = kHTTPConnectionPeerTimeout;  // Of each new connection.

  bool started = false;
  QueueSource listenerV4;
  QueueSource listenerV6;
  std::vector<HTTPConnectionRef> connections;  // Newest first. Walk a copy when closing some.

  // A peer can make either happen as often as it likes.
  orvik::OncePerInterval refusalLog;
  orvik::OncePerInterval acceptFailureLog;
};
using HTTPServerRef = std::shared_ptr<HTTPServer>;

OSStatus HTTPServerCreate(HTTPServerRef& server, HTTPServerDelegate delegate);
void HTTPServerSetDispatchQueue(HTTPServer& server, SerialQueueRef queue);
void HTTPServerSetLogging(HTTPServer& server, LogCategory& category);

// The rest is called on the server's queue.

OSStatus _HTTPServerControl(HTTPServer& server, CFObjectFlags flags, std::string_view command,
                            ValueView qualifier = {}, DictionaryView params = {},
                            std::optional<Dictionary>* response = nullptr);

// "p2p", "password" and "realm"; others go to the delegate.
std::optional<Value> _HTTPServerCopyProperty(HTTPServer& server, CFObjectFlags flags,
                                             std::string_view property, ValueView qualifier, OSStatus* err);
OSStatus _HTTPServerSetProperty(HTTPServer& server, CFObjectFlags flags, std::string_view property,
                                ValueView qualifier, ValueView value);

// Unlinks and stops a connection, and logs that.
void HTTPServerCloseConnection(HTTPServer& server, HTTPConnection& connection);

}  // namespace airplay
