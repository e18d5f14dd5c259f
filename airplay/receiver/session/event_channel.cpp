#include "airplay/receiver/session/event_channel.h"

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/pairing_transport.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {
namespace {

constexpr int kAcceptTimeoutSeconds = 10;
constexpr ChannelKeyLabels kEventKeys = {"Events-Salt", "Events-Read-Encryption-Key",
                                         "Events-Write-Encryption-Key"};

void CompleteCommand(const HTTPMessage& message, const AirPlayReceiverSessionCommandCompletion& completion) {
  OSStatus status = message.status;
  if (!status && !IsHTTPStatusSuccess(message.header.statusCode)) {
    status = kHTTPStatusErrorBase + message.header.statusCode;
  }
  std::optional<Value> response;
  if (!status) response = CFCreateWithPlistBytes(message.Body(), CFTypeID::kDictionary, &status);
  if (!status) status = static_cast<OSStatus>(CFDictionaryGetInt64(response, "status"));
  completion(status, status ? DictionaryView() : DictionaryView(response));
}

}  // namespace

OSStatus EventChannel::Listen(const sockaddr_ip& sender) {
  AP_RETURN_IF_ERROR(listener_.Open(sender, kSocketBufferSize_DontSet));
  AP_LOG(gCoreLog, kLogLevelTrace, "Events set up on port %d\n", port());
  return kNoErr;
}

struct EventChannel::Accepting {
  Accepting(SerialQueueRef on, SenderWaitDone done) : queue(on), end(std::move(on), std::move(done)) {}

  SerialQueueRef queue;
  SenderWaitEnd end;
  NetTransportRef transport;
  QueueSource watch;
  QueueSource rest;  // After a failed accept, until the watch resumes.
  QueueSource timer;
};

EventChannel::EventChannel() = default;
EventChannel::~EventChannel() { Close(); }

void EventChannel::Start(const PairingSession* pairing, SerialQueueRef queue, SenderWaitDone done) {
  if (!listener_.IsOpen()) return done(kNoErr);
  auto accepting = std::make_unique<Accepting>(queue, std::move(done));
  if (accepting_) return accepting->end.Post(kAlreadyInUseErr);
  accepting_ = std::move(accepting);
  // Keys first: once the connection is taken, a repeated RECORD would find nothing left to fail on.
  OSStatus err = kNoErr;
  if (pairing) err = MakePairedTransport(*pairing, kEventKeys, gEventsLog, accepting_->transport);
  if (!err)
    err = WatchSenderSocket(
        *queue, listener_.fd(), [this] { Accept(); }, accepting_->watch);
  if (err) return EndAccepting(err);
  accepting_->timer =
      queue->After(std::chrono::seconds(kAcceptTimeoutSeconds), [this] { EndAccepting(kTimeoutErr); });
  Accept();
}

void EventChannel::Close() {
  accepting_.reset();
  listener_.Close();
  const std::lock_guard lock(clientMutex_);
  if (const HTTPClientRef client = std::exchange(eventClient_, nullptr)) HTTPClientInvalidate(*client);
}

OSStatus EventChannel::Send(std::optional<uint64_t> streamID, const Dictionary& request,
                            AirPlayReceiverSessionCommandCompletion completion) {
  const HTTPMessageRef message = HTTPMessageCreate();
  HTTPHeader_InitRequest(message->header, "POST", "/command", kRTSPProtocol);
  if (streamID) HTTPHeader_AddFieldF(message->header, "X-Apple-StreamID", "%llu", *streamID);
  AP_RETURN_IF_ERROR(HTTPMessageSetBodyPtr(*message, kMIMEType_AppleBinaryPlist, EncodeBinaryPlist(request)));
  if (completion) {
    message->completion = [completion = std::move(completion)](HTTPMessage& done) {
      CompleteCommand(done, completion);
    };
  }
  const std::lock_guard lock(clientMutex_);
  return eventClient_ ? HTTPClientSendMessage(*eventClient_, message) : kUnsupportedErr;
}

void EventChannel::Accept() {
  const OSStatus status = TryAccept();
  if (status == kWouldBlockErr) return;
  if (!status) return EndAccepting(kNoErr);
  // The connection waits in the backlog, out of descriptors say, until the time-out if need be.
  accepting_->watch.Suspend();
  accepting_->rest = accepting_->queue->After(kSenderAcceptRest, [this] { accepting_->watch.Resume(); });
}

// kWouldBlockErr until the sender has connected.
OSStatus EventChannel::TryAccept() {
  sockaddr_ip peer;
  orvik::UniqueFd sock;
  AP_RETURN_IF_ERROR(listener_.AcceptSender(sock, &peer));

  eventQueue_ = SerialQueue::Create("AirPlayReceiverSessionEventQueue");
  HTTPClientRef client = HTTPClientCreateWithSocket(std::move(sock));
  HTTPClientSetDispatchQueue(*client, eventQueue_);
  HTTPClientSetLogging(*client, gEventsLog);
  if (NetTransportRef& transport = accepting_->transport)
    HTTPClientSetTransportDelegate(*client, std::move(transport));
  AP_LOG(gCoreLog, kLogLevelTrace, "Events started on port %d to port %d\n", port(), SockAddrGetPort(peer));

  const std::lock_guard lock(clientMutex_);
  eventClient_ = std::move(client);
  return kNoErr;
}

// Destroys the watch and the timer, which may be on the stack.
void EventChannel::EndAccepting(OSStatus status) {
  const std::unique_ptr<Accepting> ended = std::move(accepting_);
  if (status) AP_LOG(gCoreLog, kLogLevelWarning, "### Event start failed: %#m\n", status);
  ended->end.Post(status);
}

}  // namespace airplay
