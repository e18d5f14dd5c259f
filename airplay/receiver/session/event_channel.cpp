#include "airplay/receiver/session/event_channel.h"

#include <poll.h>

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/pairing_transport.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/support/net/socket_io.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {
namespace {

constexpr int kAcceptTimeoutSeconds = 10;
constexpr uint64_t kCancelCheckMs = 250;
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

OSStatus EventChannel::Start(const PairingSession* pairing, const std::atomic<bool>& cancelled) {
  if (!listener_.IsOpen()) return kNoErr;
  const OSStatus err = StartClient(pairing, cancelled);
  if (err) AP_LOG(gCoreLog, kLogLevelWarning, "### Event start failed: %#m\n", err);
  return err;
}

void EventChannel::Close() {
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

OSStatus EventChannel::Accept(const std::atomic<bool>& cancelled, orvik::UniqueFd& sock, sockaddr_ip& peer) {
  const uint64_t deadline = DeadlineAfterSeconds(kAcceptTimeoutSeconds);
  while (!sock) {
    if (cancelled) return kCanceledErr;
    if (UpTicks() >= deadline) return kTimeoutErr;
    if (!SocketWait(listener_.fd(), POLLIN, UpTicks() + MillisecondsToUpTicks(kCancelCheckMs))) {
      sock = listener_.AcceptSender(&peer);
    }
  }
  return kNoErr;
}

OSStatus EventChannel::StartClient(const PairingSession* pairing, const std::atomic<bool>& cancelled) {
  // Keys first: once the connection is taken, a repeated RECORD would find nothing left to fail on.
  NetTransportRef transport;
  if (pairing) AP_RETURN_IF_ERROR(MakePairedTransport(*pairing, kEventKeys, gEventsLog, transport));
  orvik::UniqueFd sock;
  sockaddr_ip peer;
  AP_RETURN_IF_ERROR(Accept(cancelled, sock, peer));

  eventQueue_ = SerialQueue::Create("AirPlayReceiverSessionEventQueue");
  HTTPClientRef client = HTTPClientCreateWithSocket(std::move(sock));
  HTTPClientSetDispatchQueue(*client, eventQueue_);
  HTTPClientSetLogging(*client, gEventsLog);
  if (transport) HTTPClientSetTransportDelegate(*client, std::move(transport));
  AP_LOG(gCoreLog, kLogLevelTrace, "Events started on port %d to port %d\n", port(), SockAddrGetPort(peer));

  const std::lock_guard lock(clientMutex_);
  eventClient_ = std::move(client);
  return kNoErr;
}

}  // namespace airplay
