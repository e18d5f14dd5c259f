#include "airplay/support/http/http_client.h"

#include <algorithm>
#include <functional>
#include <future>
#include <utility>

#include "airplay/support/http/http_log.h"
#include "airplay/support/net/async_connection.h"
#include "airplay/support/text/compare.h"

namespace airplay {
namespace {

constinit LogCategory gLogCategory_HTTPClientCore{"HTTPClientCore", "HTTPClient"};

enum HTTPClientState {
  kHTTPClientStateIdle,
  kHTTPClientStateConnecting,
  kHTTPClientStatePreparingRequest,
  kHTTPClientStateWritingRequest,
  kHTTPClientStateReadingResponse,
  kHTTPClientStateWaitingForClose,
  kHTTPClientStateFinishingMesssage,
  kHTTPClientStatePreparingForEvent,
  kHTTPClientStateReadingEvent,
  kHTTPClientStateError,
};

// The steps of the state machine return 0 to go on, this to wait, or an error to end the client.
constexpr OSStatus kWait = kAsyncNoErr;

AsyncConnectionFlags ConnectionFlags(HTTPClientFlags flags) { return (flags & 0x0F) | (flags & 0x160) >> 1; }

}  // namespace

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
 public:
  // Set before the first message.
  SerialQueueRef queue = SerialQueue::Main();
  HTTPClientDelegate delegate;
  HTTPClientDebugDelegate debugDelegate;
  std::string destination;
  int defaultPort = 0;
  HTTPClientFlags flags = 0;
  LogCategory* ucat = &gLogCategory_HTTPClientCore;
  LogCategory* connectionUcat = nullptr;
  int keepAliveIdleSecs = 0;
  int keepAliveMaxUnansweredProbes = 0;
  int timeoutSecs = 0;
  orvik::UniqueFd sock;
  NetTransportRef transport = std::make_unique<SocketTransport>();
  std::atomic<bool> detachRequested = false;

  void Enqueue(HTTPMessageRef message) {
    messages_.push_back(std::move(message));
    Run();
  }

  void Detach(HTTPDetachHandler handler) {
    detachHandler_ = std::move(handler);
    Run();
  }

  void End(OSStatus reason) {
    if (reason != kNoErr && reason != kEndingErr && reason != kCanceledErr)
      AP_LOG(*ucat, kLogLevelInfo, "### HTTP client to %s error: %#m\n", destination, reason);
    state_ = kHTTPClientStateError;
    AsyncConnection_Release(std::move(connector_));
    pump_.Stop();
    ReleaseSocket();
    timer_.Cancel();
    while (!messages_.empty()) CompleteMessage(reason);
    if (const auto invalidated = std::exchange(delegate.invalidated_f, nullptr)) invalidated(reason);
  }

 private:
  bool InEventMode() const { return flags & kHTTPClientFlag_Events; }
  HTTPMessage& Current() const { return *messages_.front(); }

  OSStatus GoTo(HTTPClientState state) {
    state_ = state;
    return kNoErr;
  }

  void Run() {
    OSStatus status = kNoErr;
    while (status == kNoErr) status = Step();
    if (status != kWait) End(status);
  }

  OSStatus Step() {
    switch (state_) {
      case kHTTPClientStateIdle:
        return LeaveIdle();
      case kHTTPClientStateConnecting:
        return kWait;
      case kHTTPClientStatePreparingRequest:
        return PrepareRequest();
      case kHTTPClientStateWritingRequest:
        return WriteRequest();
      case kHTTPClientStateReadingResponse:
        return ReadResponse();
      case kHTTPClientStateFinishingMesssage:
        return FinishMessage();
      case kHTTPClientStateWaitingForClose:
        return WaitForClose();
      case kHTTPClientStatePreparingForEvent:
        ArmTimer(timeoutSecs);
        return GoTo(kHTTPClientStateReadingEvent);
      case kHTTPClientStateReadingEvent:
        return ReadEvent();
      case kHTTPClientStateError:
        AP_LOG(*ucat, kLogLevelWarning, "### Running HTTP client in error state for %s\n", destination);
        return kStateErr;
    }
    AP_LOG(*ucat, kLogLevelWarning, "### Bad HTTP client state %u for %s\n", state_, destination);
    return kInternalErr;
  }

  void OnSocketReady() {
    if (state_ == kHTTPClientStateIdle && InEventMode()) state_ = kHTTPClientStatePreparingForEvent;
    if (!messages_.empty() && Current().dataTimeoutSecs > 0) ArmTimer(Current().dataTimeoutSecs);
    Run();
  }

  OSStatus LeaveIdle() {
    if (!messages_.empty())
      return !sock ? Connect() : !pump_.IsRunning() ? UseSocket() : GoTo(kHTTPClientStatePreparingRequest);
    if (detachHandler_) return kCanceledErr;
    if (!InEventMode()) return kWait;
    if (!leftover_.empty() || transport->HasBufferedInput()) return GoTo(kHTTPClientStatePreparingForEvent);
    pump_.WaitForInput();
    return kWait;
  }

  OSStatus Connect() {
    uint64_t timeout = Current().timeoutNanos;
    if (timeout == kUpTicksForever)
      timeout = SecondsToUpTicks(Current().connectTimeoutSecs > 0 ? Current().connectTimeoutSecs
                                                                  : std::max(timeoutSecs, 0));
    state_ = kHTTPClientStateConnecting;
    const auto onConnected = [self = shared_from_this()](orvik::UniqueFd connected, OSStatus status) {
      self->OnConnected(std::move(connected), status);
    };
    return AsyncConnection_ConnectEx(connector_, {.destination = destination,
                                                  .defaultPort = defaultPort,
                                                  .flags = ConnectionFlags(flags),
                                                  .timeoutNanos = timeout,
                                                  .handlerFunc = onConnected,
                                                  .handlerQueue = queue,
                                                  .logCategory = connectionUcat});
  }

  void OnConnected(orvik::UniqueFd connected, OSStatus status) {
    connector_.reset();
    if (status == kNoErr && messages_.empty()) status = kAlreadyCanceledErr;
    if (status != kNoErr) {
      AP_LOG(*ucat, kLogLevelInfo, "### HTTP connect to %s failed: %#m\n", destination, status);
      return End(status);
    }
    sock = std::move(connected);
    state_ = kHTTPClientStateIdle;
    Run();
  }

  OSStatus UseSocket() {
    AP_RETURN_IF_ERROR(SocketSetNonBlocking(sock.get(), true));
    AP_RETURN_IF_ERROR(transport->Initialize(sock.get()));
    if (keepAliveIdleSecs > 0 && keepAliveMaxUnansweredProbes > 0)
      SocketSetKeepAlive(sock.get(), keepAliveIdleSecs, keepAliveMaxUnansweredProbes);
    pump_.Start(*queue, sock.get(), [self = shared_from_this()] { self->OnSocketReady(); });
    return GoTo(kHTTPClientStatePreparingRequest);
  }

  // Posted, so that it happens after the queue has let go of the socket.
  void ReleaseSocket() {
    leftover_.clear();
    if (!sock) return;
    queue->Async([released = std::make_shared<orvik::UniqueFd>(std::move(sock)), handler = detachHandler_] {
      if (handler) handler(std::move(*released));
    });
  }

  OSStatus PrepareRequest() {
    timer_.Cancel();
    if (Current().header.len == 0) {
      Current().header.statusCode = kHTTPStatus_OK;
      CompleteMessage(kNoErr);
      return GoTo(kHTTPClientStateIdle);
    }
    ArmTimer(Current().dataTimeoutSecs > 0 ? Current().dataTimeoutSecs : timeoutSecs);
    return GoTo(kHTTPClientStateWritingRequest);
  }

  OSStatus WriteRequest() {
    const OSStatus status = HTTPMessageWriteMessage(Current(), *transport);
    AP_RETURN_IF_ERROR(pump_.WaitIfBlocked(status, SocketPump::Direction::kWrite) ? kWait : status);
    Trace(Current(), debugDelegate.sendMessage_f);
    HTTPMessageReset(Current());
    return GoTo(kHTTPClientStateReadingResponse);
  }

  OSStatus Read(HTTPMessage& message) {
    HTTPHeader& header = message.header;
    if (!leftover_.empty()) {
      std::ranges::copy(leftover_, header.extraData.begin());
      header.extraDataLen = std::exchange(leftover_, {}).size();
    }
    const OSStatus status = HTTPMessageReadMessage(message, *transport);
    AP_RETURN_IF_ERROR(pump_.WaitIfBlocked(status, SocketPump::Direction::kRead) ? kWait : status);
    leftover_ = ToBytes(header.ExtraData());
    header.extraDataLen = 0;
    Trace(message, debugDelegate.receiveMessage_f);
    return kNoErr;
  }

  OSStatus ReadResponse() {
    AP_RETURN_IF_ERROR(Read(Current()));
    if (!InEventMode() || !EqualsIgnoringCase(Current().header.Protocol(), "EVENT/1.0"))
      return GoTo(kHTTPClientStateFinishingMesssage);
    DeliverEvent(Current());
    return kNoErr;
  }

  OSStatus FinishMessage() {
    if (Current().closeAfterRequest) {
      shutdown(sock.get(), SHUT_WR);
      return GoTo(kHTTPClientStateWaitingForClose);
    }
    CompleteMessage(kNoErr);
    timer_.Cancel();
    return GoTo(kHTTPClientStateIdle);
  }

  OSStatus WaitForClose() {
    std::array<uint8_t, 16> stray;
    size_t length = 0;
    const OSStatus status = transport->Read(stray, length);
    if (pump_.WaitIfBlocked(status, SocketPump::Direction::kRead)) return kWait;
    if (status == kNoErr) {
      AP_LOG(*ucat, kLogLevelNotice, "### Read %zu bytes after connection close\n", length);
    } else if (status != kConnectionErr) {
      AP_LOG(*ucat, kLogLevelNotice, "### Error on wait for close: %#m\n", status);
    }
    CompleteMessage(kNoErr);
    End(kEndingErr);
    state_ = kHTTPClientStateIdle;  // The next message connects anew.
    return kWait;
  }

  OSStatus ReadEvent() {
    const OSStatus status = Read(event_);
    if (status == kWait && event_.header.len == 0) {
      AP_LOG(*ucat, kLogLevelInfo, "### Ignoring spurious readability notification\n");
    } else {
      AP_RETURN_IF_ERROR(status);
      DeliverEvent(event_);
    }
    timer_.Cancel();
    return GoTo(kHTTPClientStateIdle);
  }

  void DeliverEvent(HTTPMessage& event) const {
    if (delegate.handleEvent_f) delegate.handleEvent_f(event);
    HTTPMessageReset(event);
  }

  void CompleteMessage(OSStatus status) {
    const HTTPMessageRef message = std::move(messages_.front());
    messages_.pop_front();
    message->status = status;
    HTTPMessageComplete(*message);
  }

  void ArmTimer(int seconds) {
    timer_.Cancel();
    if (seconds <= 0) return;
    timer_ = queue->After(std::chrono::seconds(seconds), [self = shared_from_this()] {
      AP_LOG(*self->ucat, kLogLevelNotice, "### Timeout on HTTP connection to %s\n", self->destination);
      self->End(kTimeoutErr);
    });
  }

  void Trace(const HTTPMessage& message, const std::function<void(std::string_view, ByteView)>& hook) const {
    LogHTTP(ucat, ucat, message.header.Text(), message.Body());
    if (hook) hook(message.header.Text(), message.Body());
  }

  HTTPClientState state_ = kHTTPClientStateIdle;
  std::deque<HTTPMessageRef> messages_;  // The first is the one in progress.
  AsyncConnectionRef connector_;
  SocketPump pump_;
  QueueSource timer_;
  Bytes leftover_;  // Read behind the last message.
  HTTPMessage event_;
  HTTPDetachHandler detachHandler_;
};

HTTPClientRef HTTPClientCreate() { return std::make_shared<HTTPClient>(); }

HTTPClientRef HTTPClientCreateWithSocket(orvik::UniqueFd sock) {
  HTTPClientRef client = HTTPClientCreate();
  client->sock = std::move(sock);
  return client;
}

void HTTPClientSetDestination(HTTPClient& client, std::string_view destination, int defaultPort) {
  client.destination = destination;
  client.defaultPort = defaultPort;
}

void HTTPClientSetKeepAlive(HTTPClient& client, int idleSeconds, int maxProbes) {
  client.keepAliveIdleSecs = idleSeconds;
  client.keepAliveMaxUnansweredProbes = maxProbes;
}

void HTTPClientSetTransportDelegate(HTTPClient& client, NetTransportRef transport) {
  client.transport = std::move(transport);
  if (client.sock) client.transport->Initialize(client.sock.get());
}

void HTTPClientSetDispatchQueue(HTTPClient& client, SerialQueueRef queue) {
  client.queue = SerialQueue::OrMain(std::move(queue));
}
void HTTPClientSetFlags(HTTPClient& client, HTTPClientFlags flags, HTTPClientFlags mask) {
  client.flags = (client.flags & ~mask) | (flags & mask);
}
void HTTPClientSetTimeout(HTTPClient& client, int seconds) { client.timeoutSecs = seconds; }
void HTTPClientSetLogging(HTTPClient& client, LogCategory& category) { client.ucat = &category; }
void HTTPClientSetConnectionLogging(HTTPClient& client, LogCategory& category) {
  client.connectionUcat = &category;
}
void HTTPClientSetDelegate(HTTPClient& client, HTTPClientDelegate delegate) {
  client.delegate = std::move(delegate);
}
void HTTPClientSetDebugDelegate(HTTPClient& client, HTTPClientDebugDelegate delegate) {
  client.debugDelegate = std::move(delegate);
}
const std::any& HTTPClientGetDelegateContext(const HTTPClient& client) { return client.delegate.context; }

OSStatus HTTPClientGetPeerAddress(HTTPClient& client, sockaddr_ip& address) {
  return client.queue->Sync([&] {
    socklen_t size = sizeof address;
    return getpeername(client.sock.get(), &address.sa, &size) == 0 ? kNoErr : ErrnoStatus();
  });
}

OSStatus HTTPClientSendMessage(HTTPClient& client, HTTPMessageRef message) {
  if (message->header.len > 0) {
    if (message->closeAfterRequest) HTTPHeader_SetField(message->header, "Connection", "close");
    AP_RETURN_IF_ERROR(HTTPMessagePrepareToWrite(*message));
  }
  client.queue->Async(
      [self = client.shared_from_this(), message = std::move(message)] { self->Enqueue(message); });
  return kNoErr;
}

OSStatus HTTPClientSendMessageSync(HTTPClient& client, HTTPMessageRef message) {
  const auto promise = std::make_shared<std::promise<void>>();
  const std::future<void> done = promise->get_future();
  message->completion = [promise](HTTPMessage&) { promise->set_value(); };
  AP_RETURN_IF_ERROR(HTTPClientSendMessage(client, message));
  done.wait();
  AP_RETURN_IF_ERROR(message->status);
  return IsHTTPStatusSuccess(message->header.statusCode) ? kNoErr
                                                         : kHTTPStatusErrorBase + message->header.statusCode;
}

OSStatus HTTPClientDetach(HTTPClient& client, HTTPDetachHandler handler) {
  if (client.detachRequested.exchange(true)) return kAlreadyInUseErr;
  AP_LOG(*client.ucat, kLogLevelTrace, "Detaching client for %s\n", client.destination);
  client.queue->Async(
      [self = client.shared_from_this(), handler = std::move(handler)] { self->Detach(handler); });
  return kNoErr;
}

void HTTPClientInvalidate(HTTPClient& client) {
  client.queue->Async([self = client.shared_from_this()] { self->End(kCanceledErr); });
}

}  // namespace airplay
