#include "airplay/receiver/session/event_channel.h"

#include <atomic>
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
// A sender answers each command within milliseconds, and a relay passes on what its remote control sends, a
// few small messages at a time, with now-playing artwork at the most; so a live one keeps a handful waiting.
// Those bounds leave a burst room many times over and keep a sender that takes nothing from costing more than
// a few MiB.
constexpr size_t kMaxWaitingCommands = 64;
constexpr int64_t kMaxWaitingBytes = 4 << 20;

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

// What waits on one connection: written or not, each command counts until it has been answered or has failed.
// Only Send adds, under the client mutex; completions take away on the event queue, maybe after the channel.
struct EventChannel::Backlog {
  std::atomic<size_t> commands = 0;
  std::atomic<int64_t> bytes = 0;
  std::atomic<bool> overrun = false;  // Ended for the bound rather than closed by us.

  void Release(int64_t size) {
    commands.fetch_sub(1);
    bytes.fetch_sub(size);
  }
};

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
  const int64_t size = static_cast<int64_t>(message->header.len + message->Body().size());

  const std::lock_guard lock(clientMutex_);
  if (!eventClient_) return kUnsupportedErr;
  const std::shared_ptr<Backlog> backlog = backlog_;
  if (backlog->commands + 1 > kMaxWaitingCommands || backlog->bytes + size > kMaxWaitingBytes) {
    AP_LOG(gCoreLog, kLogLevelWarning,
           "### Event channel to %##a ended: %zu commands of %lld bytes wait, and the sender takes none\n",
           &peer_, backlog->commands.load(), static_cast<long long>(backlog->bytes.load()));
    backlog->overrun = true;
    HTTPClientInvalidate(*std::exchange(eventClient_, nullptr));
    return kNoResourcesErr;
  }
  backlog->commands += 1;
  backlog->bytes += size;
  message->completion = [backlog, size, completion = std::move(completion)](HTTPMessage& done) {
    backlog->Release(size);
    if (done.status == kCanceledErr && backlog->overrun) done.status = kConnectionErr;
    if (completion) CompleteCommand(done, completion);
  };
  const OSStatus err = HTTPClientSendMessage(*eventClient_, message);
  if (err) backlog->Release(size);
  return err;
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
  backlog_ = std::make_shared<Backlog>();
  peer_ = peer;
  return kNoErr;
}

// Destroys the watch and the timer, which may be on the stack.
void EventChannel::EndAccepting(OSStatus status) {
  const std::unique_ptr<Accepting> ended = std::move(accepting_);
  if (status) AP_LOG(gCoreLog, kLogLevelWarning, "### Event start failed: %#m\n", status);
  ended->end.Post(status);
}

}  // namespace airplay
