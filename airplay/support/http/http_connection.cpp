#include "airplay/support/http/http_connection.h"

#include <utility>

#include "airplay/support/http/http_log.h"
#include "airplay/support/http/http_server.h"
#include "airplay/support/text/cursor.h"

namespace airplay {

constinit LogCategory gLogCategory_HTTPServerCore{"HTTPServerCore", "HTTPServer"};

namespace {

// The steps of the state machine return 0 to go on, this to wait, or an error to close.
constexpr OSStatus kWait = kAsyncNoErr;

// A peer that never stops sending requests must not keep the queue to itself.
constexpr int kMaxStepsPerTurn = 48;

void Log(const HTTPConnection& connection, const HTTPMessage& message) {
  LogHTTP(connection.ucat, connection.ucat, message.header.Text(), message.Body());
}

// The peer has done its turn; the next one is timed afresh.
void EndPeerWait(HTTPConnection& connection) {
  connection.peerWait = HTTPPeerWait::kNothing;
  connection.peerDeadline.Cancel();
}

OSStatus Write(HTTPConnection& connection, HTTPMessage& message) {
  const OSStatus status = HTTPMessageWriteMessage(message, *connection.transportDelegate);
  return connection.pump.WaitIfBlocked(status, SocketPump::Direction::kWrite) ? kWait : status;
}

OSStatus ReadRequest(HTTPConnection& connection) {
  if (connection.inputTainted) return kSecurityRequiredErr;
  HTTPMessage& request = *connection.requestMsg;
  const OSStatus status = HTTPMessageReadMessage(request, *connection.transportDelegate);
  AP_RETURN_IF_ERROR(connection.pump.WaitIfBlocked(status, SocketPump::Direction::kRead) ? kWait : status);
  Log(connection, request);
  EndPeerWait(connection);
  connection.state = kHTTPConnectionStateProcessingRequest;
  const auto handle = connection.delegate.handleMessage_f;
  return handle ? handle(connection, request) : kNotHandledErr;
}

OSStatus WriteResponse(HTTPConnection& connection) {
  AP_RETURN_IF_ERROR(Write(connection, *connection.responseMsg));
  EndPeerWait(connection);
  HTTPMessageComplete(*connection.responseMsg);
  if (!connection.requestMsg->header.persistent || connection.detachHandler_f) return kEndingErr;
  HTTPMessageReset(*connection.requestMsg);
  HTTPMessageReset(*connection.responseMsg);
  connection.state = kHTTPConnectionStatePreparingEvent;
  return kNoErr;
}

OSStatus PrepareEvent(HTTPConnection& connection) {
  if (!connection.eventList.empty()) Log(connection, *connection.eventList.front());
  connection.state =
      connection.eventList.empty() ? kHTTPConnectionStateReadingRequest : kHTTPConnectionStateWritingEvent;
  return kNoErr;
}

OSStatus WriteEvent(HTTPConnection& connection) {
  const HTTPMessageRef event = connection.eventList.front();
  AP_RETURN_IF_ERROR(Write(connection, *event));
  EndPeerWait(connection);
  connection.eventList.pop_front();
  HTTPMessageComplete(*event);
  HTTPMessageReset(*event);
  connection.state = kHTTPConnectionStatePreparingEvent;
  return kNoErr;
}

OSStatus Step(HTTPConnection& connection) {
  switch (connection.state) {
    case kHTTPConnectionStateReadingRequest:
      return ReadRequest(connection);
    case kHTTPConnectionStateProcessingRequest:
      return kWait;
    case kHTTPConnectionStateWritingResponse:
      return WriteResponse(connection);
    case kHTTPConnectionStatePreparingEvent:
      return PrepareEvent(connection);
    case kHTTPConnectionStateWritingEvent:
      return WriteEvent(connection);
  }
  return kStateErr;
}

HTTPPeerWait PeerWait(const HTTPConnection& connection) {
  const HTTPMessage& request = *connection.requestMsg;
  switch (connection.state) {
    case kHTTPConnectionStateReadingRequest:
      if (request.headerRead) return HTTPPeerWait::kRequestBody;
      if (connection.idleTimeout > connection.peerTimeout && request.header.len == 0 &&
          !connection.transportDelegate->HasPartialInput())
        return HTTPPeerWait::kNextRequest;
      return HTTPPeerWait::kRequestHeader;
    case kHTTPConnectionStateWritingResponse:
    case kHTTPConnectionStateWritingEvent:
      return HTTPPeerWait::kTakingOutput;
    case kHTTPConnectionStateProcessingRequest:
    case kHTTPConnectionStatePreparingEvent:
      break;
  }
  return HTTPPeerWait::kNothing;
}

constexpr const char* kPeerWaitNames[] = {"", "next request", "request header", "request body", "output"};

// Each wait for the peer gets its own time, counted from its start: a trickle of bytes does not extend it.
void UpdatePeerDeadline(HTTPConnection& connection) {
  const HTTPPeerWait wait = PeerWait(connection);
  if (std::exchange(connection.peerWait, wait) == wait) return;
  const auto timeout = wait == HTTPPeerWait::kNextRequest ? connection.idleTimeout : connection.peerTimeout;
  if (wait == HTTPPeerWait::kNothing || timeout == kHTTPConnectionIdleForever)
    return connection.peerDeadline.Cancel();
  connection.peerDeadline =
      connection.queue->After(timeout, [weak = connection.weak_from_this(), wait, timeout] {
        const HTTPConnectionRef late = weak.lock();
        if (!late || !late->pump.IsRunning()) return;
        AP_LOG(*late->ucat, kLogLevelNotice, "### Closing connection from %##a: no %s within %lld s\n",
               &late->peerAddr, kPeerWaitNames[static_cast<int>(wait)],
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        HTTPConnectionClose(*late);
      });
}

void RunStateMachine(HTTPConnection& connection) {
  if (connection.running) return;
  const HTTPConnectionRef keepAlive = connection.shared_from_this();
  connection.running = true;
  OSStatus status = kNoErr;
  for (int steps = 0; steps < kMaxStepsPerTurn && status == kNoErr && connection.pump.IsRunning(); ++steps)
    status = Step(connection);
  connection.running = false;
  if (status == kNoErr && connection.pump.IsRunning())
    connection.queue->Async([keepAlive] { RunStateMachine(*keepAlive); });
  if (status == kNoErr || status == kWait) {
    if (connection.pump.IsRunning()) UpdatePeerDeadline(connection);
    return;
  }
  HTTPConnectionClose(connection);
}

OSStatus PrepareSocket(HTTPConnection& connection) {
  const SocketRef sock = connection.sock.get();
  AP_RETURN_IF_ERROR(SocketSetNonBlocking(sock, true));
  socklen_t selfSize = sizeof connection.selfAddr;
  socklen_t peerSize = sizeof connection.peerAddr;
  if (getsockname(sock, &connection.selfAddr.sa, &selfSize) != 0 ||
      getpeername(sock, &connection.peerAddr.sa, &peerSize) != 0)
    return ErrnoStatus();

  if (NetInterfaceInfo interface; SocketGetInterfaceInfo(sock, {}, interface) == kNoErr) {
    connection.ifName = interface.name;
    connection.transportType = interface.transportType;
  }
  if (connection.transportType != kNetTransportType_P2P) SocketSetP2P(sock, false);
  AP_RETURN_IF_ERROR(SocketSetNoDelay(sock));
  return connection.transportDelegate->Initialize(sock);
}

}  // namespace

HTTPConnection::~HTTPConnection() {
  if (delegate.finalize_f) delegate.finalize_f(*this);
  transportDelegate.reset();
  if (detachHandler_f) detachHandler_f(std::move(sock));
}

OSStatus HTTPConnectionCreate(HTTPConnectionRef& connection, const HTTPConnectionDelegate& delegate,
                              orvik::UniqueFd sock, std::shared_ptr<HTTPServer> server) {
  auto created = std::make_shared<HTTPConnection>();
  HTTPConnectionSetDelegate(*created, delegate);
  created->sock = std::move(sock);
  created->server = server;
  if (server) {
    created->ucat = server->ucat;
    if (server->delegate.connectionCreated_f) server->delegate.connectionCreated_f(*server, *created);
  }
  if (const auto initialize = created->delegate.initialize_f) AP_RETURN_IF_ERROR(initialize(*created));
  connection = std::move(created);
  return kNoErr;
}

void HTTPConnectionSetDelegate(HTTPConnection& connection, HTTPConnectionDelegate delegate) {
  if (delegate.httpProtocol.empty()) delegate.httpProtocol = kHTTPProtocol;
  connection.delegate = std::move(delegate);
}

void HTTPConnectionSetDispatchQueue(HTTPConnection& connection, SerialQueueRef queue) {
  connection.queue = SerialQueue::OrMain(std::move(queue));
}

OSStatus HTTPConnectionStart(HTTPConnection& connection) {
  AP_RETURN_IF_ERROR(PrepareSocket(connection));
  connection.pump.Start(*connection.queue, connection.sock.get(),
                        [self = connection.shared_from_this()] { RunStateMachine(*self); });
  UpdatePeerDeadline(connection);
  return kNoErr;
}

void HTTPConnectionStop(HTTPConnection& connection) {
  const HTTPConnectionRef keepAlive = connection.shared_from_this();
  const bool wasRunning = connection.pump.IsRunning();
  if (connection.sock && !connection.detachHandler_f) shutdown(connection.sock.get(), SHUT_WR);
  connection.pump.Stop();
  EndPeerWait(connection);
  if (wasRunning && connection.delegate.close_f) connection.delegate.close_f(connection);
  connection.responseMsg->completion = nullptr;  // It will never run, and may hold the connection.
}

void HTTPConnectionClose(HTTPConnection& connection) {
  HTTPConnectionStop(connection);
  if (connection.close_f) connection.close_f(connection);
}

OSStatus HTTPConnectionSendResponse(HTTPConnection& connection) {
  AP_RETURN_IF_ERROR(HTTPMessagePrepareToWrite(*connection.responseMsg));
  Log(connection, *connection.responseMsg);
  if (std::exchange(connection.state, kHTTPConnectionStateWritingResponse) ==
      kHTTPConnectionStateProcessingRequest)
    RunStateMachine(connection);
  return kNoErr;
}

OSStatus HTTPConnectionEnqueueEvent(HTTPConnection& connection, HTTPMessageRef event) {
  AP_RETURN_IF_ERROR(HTTPMessagePrepareToWrite(*event));
  connection.eventList.push_back(std::move(event));
  return kNoErr;
}

void HTTPConnectionSetTransportDelegate(HTTPConnection& connection, NetTransportRef transport) {
  const HTTPMessage& request = *connection.requestMsg;
  const bool midRequest = connection.state == kHTTPConnectionStateReadingRequest && request.header.len > 0;
  if (midRequest || request.header.extraDataLen > 0 || connection.transportDelegate->HasBufferedInput())
    connection.inputTainted = true;
  connection.transportDelegate = std::move(transport);
  if (connection.sock) connection.transportDelegate->Initialize(connection.sock.get());
}

OSStatus HTTPConnectionDetach(HTTPConnection& connection, HTTPDetachHandler handler) {
  if (connection.detachHandler_f) return kAlreadyInUseErr;
  connection.detachHandler_f = std::move(handler);
  AP_LOG(*connection.ucat, kLogLevelTrace, "Detaching connection %##a -> %##a\n", &connection.peerAddr,
         &connection.selfAddr);
  return kNoErr;
}

OSStatus HTTPConnectionInitResponse(HTTPConnection& connection, HTTPStatus status) {
  HTTPMessage& response = *connection.responseMsg;
  AP_RETURN_IF_ERROR(HTTPHeader_InitResponse(response.header, connection.delegate.httpProtocol, status));
  AP_RETURN_IF_ERROR(HTTPHeader_AddField(response.header, "Date", HTTPMakeDateString(time(nullptr))));
  if (connection.delegate.initResponse_f)
    AP_RETURN_IF_ERROR(connection.delegate.initResponse_f(connection, response));
  return HTTPMessageSetBodyLength(response, 0);
}

OSStatus HTTPConnectionSendSimpleResponse(HTTPConnection& connection, HTTPStatus httpStatus,
                                          std::string_view contentType, ByteView body) {
  OSStatus status = HTTPConnectionInitResponse(connection, httpStatus);
  if (status == kNoErr) status = HTTPMessageSetBody(*connection.responseMsg, contentType, body);
  if (status == kNoErr) status = HTTPConnectionSendResponse(connection);
  if (status != kNoErr) AP_LOG(*connection.ucat, kLogLevelWarning, "### Response failed: %#m\n", status);
  return status;
}

bool HTTPConnectionGetNextURLSegment(std::string_view& path, std::string_view& segment) {
  TakeChar(path, '/');
  if (path.empty()) return false;
  segment = TakeUntil(path, "/");
  return true;
}

}  // namespace airplay
