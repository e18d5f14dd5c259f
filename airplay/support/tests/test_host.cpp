/*
 * Runs a small HTTP server process that outside scenarios drive through URLs, until SIGTERM ends
 * it. Building the host installs it as the key store's platform and starts a network listener and
 * the server on one serial queue. Each request reaches one handler, which picks an action by the
 * first path segment: a pairing exchange, digest authorization, a sized reply, an outgoing
 * connection or a change to the host's own state. Pairing sessions stay with their connection
 * between requests, and some finished exchanges switch that connection to encryption. Pairing and
 * queue share one clock, which moves only on request.
 */
#include <signal.h>

#include <cstring>
#include <map>

#include "airplay/support/http/authorization.h"
#include "airplay/support/http/http_server.h"
#include "airplay/support/net/async_connection.h"
#include "airplay/support/net/encrypted_transport.h"
#include "airplay/support/net/network_change_listener.h"
#include "airplay/support/pairing/pairing_session.h"
#include "airplay/support/pairing/shared_state.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {
namespace {

constinit LogCategory gLog{"TestHost", "TestHost"};
constexpr auto kGroup = kSharedKeyStoreAccessGroup_AirPlay;
constexpr std::string_view kPassword = "5172";

// Every key store failure collapses into kUnknownErr, so pairing learns that a lookup or save
// failed but not why.
OSStatus StatusOf(SharedKeyStoreResult result) { return result == kSharedKeyStore_OK ? kNoErr : kUnknownErr; }

// The library by itself, for scenarios: a server on port 7000 with the pairing routes and a key store in one
// file. Its clock stands still until "/advance/<milliseconds>" moves it.
class TestHost : SharedKeyStorePlatform, SharedKeyStoreServer {
 public:
  explicit TestHost(std::string storePath) : storePath_(std::move(storePath)) {
    SharedKeyStore_SetPlatform(this);
    // Queue and handler are set before the start, so that the first event already finds both. The
    // handler adds 1 for a change event and 0 for others.
    NetworkChangeListenerSetDispatchQueue(*listener_, queue_);
    NetworkChangeListenerSetHandler(
        *listener_, [this](NetworkChangeEvent event) { changes_ += event == kNetworkEvent_Changed; });
    NetworkChangeListenerStart(*listener_);
    HTTPServerCreate(server_, {.connection = {.httpProtocol = "HTTP/1.1",
                                              .handleMessage_f = std::bind_front(&TestHost::Handle, this)}});
    HTTPServerSetDispatchQueue(*server_, queue_);
    server_->listenPort = 7000;
    queue_->Sync([&] { _HTTPServerControl(*server_, 0, kHTTPServerCommand_StartServer); });
  }

  // Both sources of work stop first. The empty Sync then returns only after blocks queued ahead of
  // it have run, so what the stop left behind finishes while the members it uses still exist.
  ~TestHost() {
    NetworkChangeListenerStop(*listener_);
    queue_->Sync([&] { _HTTPServerControl(*server_, 0, kHTTPServerCommand_StopServer); });
    queue_->Sync([] {});
  }

 private:
  using Sessions = std::map<PairingSessionType, PairingSessionRef>;

  std::optional<Bytes> LoadKeyStore() override { return CFDataCreateWithFilePath(storePath_); }
  OSStatus SaveKeyStore(const Bytes& data) override {
    return CFPropertyListWriteToFilePath(data, "raw-", storePath_);
  }
  SharedKeyStoreServer* DefaultServer() override { return this; }
  // Constant, so the host keeps the same ID when it restarts on an existing store file.
  uint64_t KeyStoreDeviceID() override { return 0x001A2B3C4D5E; }
  bool KeyStoreHasOwnData() override { return false; }
  void KeyStoreSetProperty(std::string_view, const Value&) override {}

  // For "/advance/1500" the route is "advance" and the number 1500; a missing or unreadable number
  // counts as 0. Routes that don't return by themselves fall through to the last line, which
  // answers 200 with the request's own body, as does an unknown route.
  OSStatus Handle(HTTPConnection& connection, HTTPMessage& request) {
    std::string_view argument = request.header.Path(), route;
    HTTPConnectionGetNextURLSegment(argument, route);
    TakeChar(argument, '/');
    const uint64_t number = TakeNumber(argument).value_or(0);
    AP_LOG(gLog, kLogLevelNotice, "running %s\n", route);

    if (route == "pair-setup") return Pair(connection, request, kPairingSessionType_SetupServer);
    if (route == "pair-verify") return Pair(connection, request, kPairingSessionType_VerifyServer);
    if (route == "pair-remove") return Pair(connection, request, kPairingSessionType_RemovePairingServer);
    if (route == "private") return Authorize(connection, request);
    if (route == "sized") return SendSized(connection, number);
    if (route == "connect") return Connect(connection, AsText(request.Body()));
    if (route == "log") LogControl(AsText(request.Body()));
    if (route == "changes")
      return HTTPConnectionSendSimpleResponse(connection, kHTTPStatus_OK, {},
                                              AsBytes(std::to_string(changes_)));
    if (route == "advance") now_ += MillisecondsToUpTicks(number);
    // Answers at once; the saving goes on from the queue afterwards.
    if (route == "save-for-ever") SaveAgain(0);
    return HTTPConnectionSendSimpleResponse(connection, kHTTPStatus_OK, {}, request.Body());
  }

  // The callbacks capture nothing: they reach the store through the global SharedKeyStore
  // functions, which come back to this host as the platform. Saving, finding and removing all use
  // kGroup, so that a peer saved by one session is found by another. Each session also gets the
  // same pairing_ state.
  PairingSessionRef MakeSession(PairingSessionType type) {
    const PairingDelegate delegate{
        .copyIdentity_f =
            [](bool create, auto... outputs) {
              // The pack passes on whatever outputs the delegate hands over; the store's function
              // takes one more, which is declined with nullptr.
              return StatusOf(SharedKeyStore_CopyIdentity2(create, outputs..., nullptr));
            },
        .findPeer_f =
            [](std::string_view id, PublicKey& key, uint64_t& rights) {
              return StatusOf(SharedKeyStore_FindPeer(kGroup, id, &key, &rights));
            },
        .savePeer_f =
            [](std::string_view id, const PublicKey& key) {
              return StatusOf(SharedKeyStore_SavePeer(kGroup, id, key, 0));
            },
    };
    auto session = PairingSessionCreate(delegate, type);
    PairingSessionSetSharedState(*session, pairing_);
    PairingSessionSetSetupCode(*session, kPassword);
    PairingSessionSetRemovePairingHandler(*session, [](const Dictionary& peer) {
      return StatusOf(
          SharedKeyStore_RemovePeer(kGroup, CFDictionaryGetCString(peer, kPairingKey_Identifier)));
    });
    return session;
  }

  // An exchange can span several requests, so the session is kept in the connection's context, one
  // for each type. Indexing the map makes an empty reference on first use, which is then filled. A
  // failed exchange answers 400 but still carries the reply bytes.
  OSStatus Pair(HTTPConnection& connection, const HTTPMessage& request, PairingSessionType type) {
    if (!connection.context.has_value()) connection.context = Sessions();
    PairingSessionRef& session = std::any_cast<Sessions&>(connection.context)[type];
    if (!session) session = MakeSession(type);
    const bool transient = request.header.Field("X-Apple-HKP") == "4";
    // Set on each request, so a request without the header value "4" clears the flag again.
    PairingSessionSetFlags(*session, transient ? kPairingFlag_Transient : 0);

    Bytes reply;
    bool done = false;
    const OSStatus status = PairingSessionExchange(*session, request.Body(), reply, done);
    if (done && (transient || type == kPairingSessionType_VerifyServer)) {
      // The keys are switched when the response completes, not here, because the client still has
      // to read this reply without them. The lambda holds its own reference to the session, which
      // keeps it alive until then. It has to be attached before the response is sent.
      connection.responseMsg->completion = [&connection, session](HTTPMessage&) {
        Encrypt(connection, *session);
      };
    }
    return HTTPConnectionSendSimpleResponse(
        connection, status == kNoErr ? kHTTPStatus_OK : kHTTPStatus_BadRequest, {}, reply);
  }

  // The key labels take the client's side: what the client writes is what this end reads, so the
  // "Write" label gives the read key and the "Read" label the write key.
  static void Encrypt(HTTPConnection& connection, const PairingSession& session) {
    SecretKey readKey, writeKey;
    PairingSessionDeriveKey(session, "Control-Salt", "Control-Write-Encryption-Key", readKey);
    PairingSessionDeriveKey(session, "Control-Salt", "Control-Read-Encryption-Key", writeKey);
    NetTransportRef transport;
    NetTransportChaCha20Poly1305Configure(transport, nullptr, readKey, nullptr, writeKey, nullptr);
    HTTPConnectionSetTransportDelegate(connection, std::move(transport));
  }

  // The nonce needs no table of issued values: it is made from the tag and key and checked against
  // the same two. Every answer carries a fresh challenge, whatever status the verification gave.
  // The callbacks refer to local variables, so info must not outlive this call.
  static OSStatus Authorize(HTTPConnection& connection, const HTTPMessage& request) {
    const ByteView key = AsBytes("nonce key");
    HTTPAuthorizationInfo info{.serverScheme = kHTTPAuthorizationScheme_Digest,
                               .header = request.header.Text(),
                               .requestMethod = request.header.Method(),
                               .requestURL = request.header.URL()};
    info.isValidNonceFunction = [&](const HTTPAuthorizationInfo& given) {
      return HTTPVerifyTimedNonce(given.requestNonce, 30, "tag", key) == kNoErr;
    };
    info.copyPasswordFunction = [](const HTTPAuthorizationInfo&, std::string& password) {
      password = kPassword;
      return kHTTPStatus_OK;
    };
    HTTPConnectionInitResponse(connection, HTTPVerifyAuthorization(info));
    HTTPHeader_AddFieldF(connection.responseMsg->header, "WWW-Authenticate",
                         R"(Digest realm="test", nonce="%s")", HTTPMakeTimedNonce("tag", key));
    HTTPMessageSetBody(*connection.responseMsg, {}, {});
    return HTTPConnectionSendResponse(connection);
  }

  // Answers with the name of the result.
  static OSStatus Connect(HTTPConnection& connection, std::string_view destination) {
    // The HTTP status is 200 even when the connection fails; the outcome is in the body. The
    // descriptor closes the socket on return.
    orvik::UniqueFd sock;
    const OSStatus status = AsyncConnection_ConnectSync({std::string(destination)}, sock);
    return HTTPConnectionSendSimpleResponse(connection, kHTTPStatus_OK, {}, AsBytes(StringF("%m", status)));
  }

  // A response of `total` bytes, header included.
  static OSStatus SendSized(HTTPConnection& connection, size_t total) {
    HTTPMessage& response = *connection.responseMsg;
    HTTPConnectionInitResponse(connection, kHTTPStatus_OK);
    // The header's length can depend on the body's, so a trial body is set first and the header
    // measured. With a total of 4096 and a header of 60, the second body gets 4096 - 60 - 2 = 4034
    // bytes, the 2 being the blank line.
    HTTPMessageSetBody(response, {}, Bytes(total));
    HTTPMessageSetBody(response, {}, Bytes(total - response.header.len - std::strlen("\r\n")));
    return HTTPConnectionSendResponse(connection);
  }

  // Each save queues the next instead of looping, so other work on the queue gets its turn. The
  // names repeat after 200, while the count passed along keeps growing: round 200 saves peer "0"
  // again with 200.
  void SaveAgain(int count) {
    SharedKeyStore_SavePeer(kGroup, std::to_string(count % 200), {}, count);
    queue_->Async([this, count] { SaveAgain(count + 1); });
  }

  const std::string storePath_;
  // The order of these members matters: pairing_ reads now_, and queue_ is built from the clock in
  // pairing_. Destruction runs the other way round, so the clock outlives its users. It is atomic
  // because the queue may read it from another thread.
  std::atomic<uint64_t> now_ = 1;
  PairingSharedState pairing_{[this] { return now_.load(); }};
  const SerialQueueRef queue_ = SerialQueue::Create("host", pairing_.clock);
  const NetworkChangeListenerRef listener_ = NetworkChangeListenerCreate();
  HTTPServerRef server_;
  // A plain int suffices because the listener and the server were both given queue_.
  int changes_ = 0;
};

}  // namespace

}  // namespace airplay

int main(int argc, char** argv) {
  if (argc != 2) return EXIT_FAILURE;
  // SIGTERM is blocked before the host exists, since threads inherit the mask of the thread that
  // starts them. Otherwise the signal could end the process at once, without the destructor.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  const airplay::TestHost host(argv[1]);
  int received = 0;
  // sigwait returns 0 on success, which becomes the exit code; the host is destroyed after that.
  return sigwait(&stop, &received);
}
