#pragma once

#include <any>
#include <chrono>
#include <deque>
#include <functional>

#include "airplay/support/http/http_message.h"
#include "airplay/support/log/log.h"
#include "airplay/support/net/interfaces.h"
#include "airplay/support/net/socket_pump.h"

namespace airplay {

struct HTTPServer;
struct HTTPConnection;
using HTTPConnectionRef = std::shared_ptr<HTTPConnection>;

extern LogCategory gLogCategory_HTTPServerCore;

// The owner's hooks, all optional and all called on the connection's queue.
struct HTTPConnectionDelegate {
  std::string httpProtocol;  // "HTTP/1.1" if empty.
  std::function<OSStatus(HTTPConnection&)> initialize_f;
  std::function<void(HTTPConnection&)> finalize_f;  // From the destructor.
  std::function<void(HTTPConnection&)> close_f;     // When a running connection stops.
  std::function<bool(HTTPConnection&, HTTPMessage& request)>
      requiresAuth_f;  // Kept for the owner; never called here.

  // Answers, now or later, through HTTPConnectionSendResponse. An error closes the connection.
  std::function<OSStatus(HTTPConnection&, HTTPMessage& request)> handleMessage_f;
  std::function<OSStatus(HTTPConnection&, HTTPMessage& response)> initResponse_f;
};

enum HTTPConnectionState {
  kHTTPConnectionStateReadingRequest,
  kHTTPConnectionStateProcessingRequest,
  kHTTPConnectionStateWritingResponse,
  kHTTPConnectionStatePreparingEvent,
  kHTTPConnectionStateWritingEvent,
};

// How long a peer may take to send a request's header, then its body, and to take a response or event.
constexpr std::chrono::nanoseconds kHTTPConnectionPeerTimeout = std::chrono::seconds(10);
// For `idleTimeout`: no limit.
constexpr std::chrono::nanoseconds kHTTPConnectionIdleForever = std::chrono::nanoseconds::max();

// What a connection waits for from its peer, each in its own time.
enum class HTTPPeerWait { kNothing, kNextRequest, kRequestHeader, kRequestBody, kTakingOutput };

// Receives the socket of a detached connection or client.
using HTTPDetachHandler = std::function<void(orvik::UniqueFd sock)>;

// The server's end of one connection: reads a request, waits for the owner's response, writes it, then writes
// queued events. Lives on its queue, and keeps itself alive from start to stop, so a hook may stop it.
// A peer that is slower than `peerTimeout` at any of its turns (`idleTimeout` for the one before a request),
// trickling or silent, is closed: a connection costs a descriptor and a place in the server, which nobody
// may hold without speaking the protocol.
struct HTTPConnection : std::enable_shared_from_this<HTTPConnection> {
  ~HTTPConnection();

  std::shared_ptr<HTTPServer> server;
  HTTPConnectionDelegate delegate;
  std::any context;                              // The owner's record.
  std::function<void(HTTPConnection&)> close_f;  // The server's hook, which unlinks the connection.
  SerialQueueRef queue = SerialQueue::Main();
  LogCategory* ucat = &gLogCategory_HTTPServerCore;

  orvik::UniqueFd sock;
  sockaddr_ip selfAddr;
  sockaddr_ip peerAddr;
  std::string ifName;
  NetTransportType transportType = 0;
  NetTransportRef transportDelegate = std::make_unique<SocketTransport>();
  SocketPump pump;
  HTTPDetachHandler detachHandler_f;

  HTTPConnectionState state = kHTTPConnectionStateReadingRequest;
  const HTTPMessageRef requestMsg = HTTPMessageCreate();
  const HTTPMessageRef responseMsg = HTTPMessageCreate();
  std::deque<HTTPMessageRef> eventList;
  bool running = false;       // The state machine is on the stack.
  bool inputTainted = false;  // Input of an earlier transport is pending: no further request may be read.

  std::chrono::nanoseconds peerTimeout = kHTTPConnectionPeerTimeout;
  // How long the connection may wait for the first byte of its next request, which the owner may lengthen
  // after an answer (a sender's session lives on the connection, or its user is asked for a password). With
  // the default, the header's time counts from the answer; with more, from its first byte.
  std::chrono::nanoseconds idleTimeout = kHTTPConnectionPeerTimeout;
  HTTPPeerWait peerWait = HTTPPeerWait::kNothing;  // What `peerDeadline` times.
  QueueSource peerDeadline;
};

// `server` may be null. On failure the socket is closed.
OSStatus HTTPConnectionCreate(HTTPConnectionRef& connection, const HTTPConnectionDelegate& delegate,
                              orvik::UniqueFd sock, std::shared_ptr<HTTPServer> server);
void HTTPConnectionSetDelegate(HTTPConnection& connection, HTTPConnectionDelegate delegate);
void HTTPConnectionSetDispatchQueue(HTTPConnection& connection, SerialQueueRef queue);

OSStatus HTTPConnectionStart(HTTPConnection& connection);

// Ends the traffic but leaves the connection in its server's list.
void HTTPConnectionStop(HTTPConnection& connection);

// Stops the connection and has its server close it, as an error of the state machine does.
void HTTPConnectionClose(HTTPConnection& connection);

// Commits and sends `responseMsg`.
OSStatus HTTPConnectionSendResponse(HTTPConnection& connection);

// Commits `event` and sends it after the current or next response.
OSStatus HTTPConnectionEnqueueEvent(HTTPConnection& connection, HTTPMessageRef event);

// If bytes behind the current request were already read, they did not pass through the new transport and
// cannot be trusted: the connection then closes instead of reading another request.
void HTTPConnectionSetTransportDelegate(HTTPConnection& connection, NetTransportRef transport);

// Ends the connection after the current response and gives the open socket to `handler`.
OSStatus HTTPConnectionDetach(HTTPConnection& connection, HTTPDetachHandler handler);

OSStatus HTTPConnectionInitResponse(HTTPConnection& connection, HTTPStatus status);
OSStatus HTTPConnectionSendSimpleResponse(HTTPConnection& connection, HTTPStatus status,
                                          std::string_view contentType = {}, ByteView body = {});

// Takes the next segment off `path` (at first the request's Path()) and decodes nothing. False at the end.
bool HTTPConnectionGetNextURLSegment(std::string_view& path, std::string_view& segment);

}  // namespace airplay
