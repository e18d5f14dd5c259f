/*
 * Tests the HTTP code in three layers: headers, nonces and sockets by direct calls, then the
 * client against the server over loopback, then raw sockets that play awkward peers. Client and
 * server share one serial queue whose clock the fixture can push forward, so server timeouts of
 * many seconds are reached at once. Tests go through that queue to look at the server's
 * connections or to change its delegate, because the server works there.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>

#include "airplay/support/http/client_authorization.h"
#include "airplay/support/http/http_client.h"
#include "airplay/support/http/http_server.h"
#include "airplay/support/net/async_connection.h"
#include "airplay/support/net/encrypted_transport.h"
#include "airplay/support/net/net_socket.h"
#include "airplay/support/net/server_socket.h"

namespace airplay {
namespace {

TEST(HTTPHeader, ParsesFoldedFieldsAndBareLineFeeds) {
  HTTPHeader header;
  // The lines end in bare line feeds, and the one that starts with a blank continues rtp-info, so
  // rtptime must be found in the same field as seq. copy returns the number of characters copied,
  // which becomes the header's length.
  header.len = std::string_view("FLUSH rtsp://h/p?q RTSP/1.0\nrtp-info: seq=100;\n rtptime=4000\n\nbody")
                   .copy(header.buf.data(), 100);
  ASSERT_TRUE(HTTPHeader_Validate(header));
  ASSERT_EQ(HTTPHeader_Parse(header), kNoErr);
  uint16_t seq = 0;
  uint32_t time = 0;
  EXPECT_EQ(HTTPParseRTPInfo(header.Text(), &seq, &time), kNoErr);
  // The path comes without host and query, the connection counts as persistent though no field
  // says so, and what follows the blank line is kept as extra data.
  EXPECT_EQ(StringF("%s %s %d %u %u %s", header.Method(), header.Path(), header.persistent, seq, time,
                    header.ExtraData()),
            "FLUSH /p 1 100 4000 body");
}

TEST(HTTPMessage, ABodyMayBeCutFromItself) {
  HTTPMessage message;
  HTTPHeader_InitResponse(message.header, {}, 200);
  HTTPMessageSetBody(message, "a", Bytes(5000, 7));
  // The new body is a view into the one it replaces, so the old bytes must not be released or
  // overwritten before they are copied. Bytes 3000 to 4999 remain, 2000 in all.
  HTTPMessageSetBody(message, "b", message.Body().subspan(3000));
  EXPECT_EQ(ToBytes(message.Body()), Bytes(2000, 7));
  // The second call replaces the length and type fields of the first instead of adding another
  // pair.
  EXPECT_EQ(message.header.Text(), "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nContent-Type: b\r\n");
}

TEST(Authorization, NoncesAgeAndCannotBeForged) {
  const std::string nonce = HTTPMakeTimedNonce("tag", AsBytes("key"), 1000);
  // Made at 1000 with a life of 30 s, the nonce is good up to and including 1030. At 1031 it is
  // too old, and at 999 it would come from the future, which counts as timed out as well.
  EXPECT_EQ(HTTPVerifyTimedNonce(nonce, 30, "tag", AsBytes("key"), 1030), kNoErr);
  EXPECT_EQ(HTTPVerifyTimedNonce(nonce, 30, "tag", AsBytes("key"), 1031), kTimeoutErr);
  EXPECT_EQ(HTTPVerifyTimedNonce(nonce, 30, "tag", AsBytes("key"), 999), kTimeoutErr);
  // The time would be fine here, so the error comes from the key alone.
  EXPECT_EQ(HTTPVerifyTimedNonce(nonce, 30, "tag", AsBytes("other"), 1000), kIntegrityErr);
}

TEST(Authorization, TheClientAnswersEachChallengeOnce) {
  for (const char* challenge : {"Basic realm=r", "Digest realm=\"r\", nonce=\"n\""}) {
    HTTPHeader request, response;
    HTTPHeader_InitRequest(request, "GET", "/x");
    HTTPHeader_InitResponse(response, {}, 401);
    HTTPHeader_AddField(response, "WWW-Authenticate", challenge);
    HTTPClientAuthorizationInfo client{3, false, "user", "pw"};
    EXPECT_EQ(HTTPClientAuthorization_Apply(client, request, &response), kNoErr);
    // The same challenge after an answer means the credentials were refused. Answering again would
    // repeat the exchange without end.
    EXPECT_EQ(HTTPClientAuthorization_Apply(client, request, &response), kAuthenticationErr);
    const auto password = [](const auto&, std::string& text) {
      text = "pw";
      return kHTTPStatus_OK;
    };
    // The server checks the text of the very request that the client filled in. Its nonce check
    // accepts anything, because the nonce "n" was not made by HTTPMakeTimedNonce.
    HTTPAuthorizationInfo server{3, password, [](const auto&) { return true; }, request.Text(), "GET", "/x"};
    EXPECT_EQ(HTTPVerifyAuthorization(server), kHTTPStatus_OK) << challenge;
  }
}

TEST(Sockets, ANegativePortFallsBackAndCancelEndsARead) {
  orvik::UniqueFd first, second;
  int port = 0, other = 0;
  // Port 0 lets the system choose, and the choice comes back in port. The socket stays open in
  // first, so that port is taken for the next two calls: a positive number insists on it and
  // fails, a negative one settles for another.
  ASSERT_EQ(ServerSocketOpen(AF_INET, SOCK_STREAM, 0, 0, &port, -1, first), kNoErr);
  EXPECT_EQ(ServerSocketOpen(AF_INET, SOCK_STREAM, 0, port, &other, -1, second), EADDRINUSE);
  EXPECT_EQ(ServerSocketOpen(AF_INET, SOCK_STREAM, 0, -port, &other, -1, second), kNoErr);

  NetSocketRef socket;
  NetSocket_Create(socket);
  // The first entry names port 1, where no listener is expected, so the connection has to move on
  // to the second, which takes the default port. Nobody calls accept; the listen backlog is enough
  // for connecting.
  ASSERT_EQ(NetSocket_TCPConnect(*socket, "127.0.0.1:1,127.0.0.1", port, 30), kNoErr);
  Bytes buffer(4);
  EXPECT_EQ(socket->readFunc(*socket, 1, buffer, nullptr, 0, 0), kTimeoutErr);
  // A timeout of -1 waits without limit and the peer sends nothing, so only the cancel can end
  // this read. The cancel may come before or after the thread has entered it, and must work either
  // way.
  auto blocked =
      std::async(std::launch::async, [&] { return socket->readFunc(*socket, 1, buffer, nullptr, 0, -1); });
  NetSocket_Cancel(*socket);
  EXPECT_EQ(blocked.get(), kCanceledErr);
}

// Our client against our server, which echoes bodies, and never answers "/silent".
class HTTP : public testing::Test {
 protected:
  // Makes a new transport for one connection. Both ends are configured with the same arguments, so
  // each can read the other.
  static NetTransportRef Encrypted() {
    NetTransportRef transport;
    NetTransportChaCha20Poly1305Configure(transport, nullptr, {}, nullptr, {}, nullptr);
    return transport;
  }

  // Runs on the server for a parsed request. Returning kNoErr without sending leaves the client
  // waiting, which the time-out test needs. For "/notify" the event is queued ahead of the
  // response on the same connection.
  static OSStatus Answer(HTTPConnection& connection, HTTPMessage& request) {
    if (request.header.Path() == "/silent") return kNoErr;
    if (request.header.Path() == "/notify") {
      const auto event = HTTPMessageCreate();
      HTTPHeader_InitResponse(event->header, "EVENT/1.0", 200);
      HTTPConnectionEnqueueEvent(connection, event);
    }
    return HTTPConnectionSendSimpleResponse(connection, request.header.Path() == "/missing" ? 404 : 200, {},
                                            request.Body());
  }

  // The header is started before the body is set, because setting the body writes its length into
  // the header.
  static HTTPMessageRef Request(std::string_view url, ByteView body = {}) {
    auto message = HTTPMessageCreate();
    HTTPHeader_InitRequest(message->header, "POST", url);
    HTTPMessageSetBody(*message, {}, body);
    return message;
  }

  void SetUp() override {
    const auto encrypt = [](HTTPServer&, HTTPConnection& connection) {
      HTTPConnectionSetTransportDelegate(connection, Encrypted());
    };
    HTTPServerCreate(server_, {.connectionCreated_f = encrypt, .connection = {.handleMessage_f = Answer}});
    HTTPServerSetDispatchQueue(*server_, queue_);
    // The server is controlled on its own queue, and Sync hands back the result, so the listening
    // port is known before the client is given it.
    ASSERT_EQ(queue_->Sync([&] { return _HTTPServerControl(*server_, 0, "startServer"); }), kNoErr);
    HTTPClientSetDispatchQueue(*client_, queue_);
    HTTPClientSetTransportDelegate(*client_, Encrypted());
    // Two destinations separated by \x1E. The first has port 1 and should be refused, so the
    // client must fall through to the URL, which has no port and takes the server's.
    HTTPClientSetDestination(*client_, "127.0.0.1:1\x1Ehttp://127.0.0.1/", server_->listeningPort);
  }

  void TearDown() override {
    HTTPClientInvalidate(*client_);
    queue_->Sync([&] { _HTTPServerControl(*server_, 0, "stopServer"); });
    // An empty turn lets work that the two steps above put on the queue run before the members are
    // destroyed.
    queue_->Sync([] {});
  }

  // Moves the server's clock on and lets it look at its timers.
  void Skip(std::chrono::seconds time) {
    skipped_ += SecondsToUpTicks(time.count());
    // The queue reads its clock as it runs, so two empty turns give timers that have just fallen
    // due a chance to fire before the test goes on.
    queue_->Sync([] {});
    queue_->Sync([] {});
  }

  // Declared before the queue, whose clock reads it, so that it is destroyed after it. It is
  // atomic because the test thread adds to it while the queue may be reading.
  std::atomic<uint64_t> skipped_ = 0;
  const SerialQueueRef queue_ = SerialQueue::Create("http", [this] { return UpTicks() + skipped_; });
  HTTPServerRef server_;
  const HTTPClientRef client_ = HTTPClientCreate();
};

TEST_F(HTTP, CarriesABodyLargerThanTheSocketBuffers) {
  Bytes body(6'000'000);
  // Marks every 251st byte with a value taken from its position (502 gives 1, 1004 gives 3), so
  // lost or swapped pieces show up as they would not in a body of zeros.
  for (size_t i = 0; i < body.size(); i += 251) body[i] = i >> 8;
  const auto message = Request("/echo", body);
  EXPECT_EQ(HTTPClientSendMessageSync(*client_, message), kNoErr);
  // The response replaces the request's content in the same message object.
  EXPECT_TRUE(std::ranges::equal(message->Body(), body));
  // An HTTP status that is a failure reaches the caller as an error, here 404 as 200404.
  EXPECT_EQ(HTTPClientSendMessageSync(*client_, Request("/missing")), 200404);
}

TEST_F(HTTP, DeliversEventsAndClosesWhenAsked) {
  std::promise<void> event;
  HTTPClientSetFlags(*client_, kHTTPClientFlag_Events, kHTTPClientFlag_Events);
  HTTPClientSetDelegate(*client_, {.handleEvent_f = [&](HTTPMessage&) { event.set_value(); }});
  EXPECT_EQ(HTTPClientSendMessageSync(*client_, Request("/notify")), kNoErr);
  EXPECT_EQ(event.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  const auto last = Request("/echo");
  last->closeAfterRequest = true;
  EXPECT_EQ(HTTPClientSendMessageSync(*client_, last), kNoErr);

  // The last request closed the connection, and the transport belonged to that one. A new
  // connection starts its encryption afresh, so the client needs another before it sends again.
  queue_->Sync([&] { HTTPClientSetTransportDelegate(*client_, Encrypted()); });
  EXPECT_EQ(HTTPClientSendMessageSync(*client_, Request("/echo")), kNoErr);  // Over a new connection.
  HTTPClientInvalidate(*client_);
  EXPECT_EQ(HTTPClientSendMessageSync(*client_, Request("/echo")), kStateErr);
}

TEST_F(HTTP, DetachingHandsOverTheOpenSocket) {
  // Shared because the callback holding the promise may need to be copied, which a promise cannot
  // be.
  const auto socket = std::make_shared<std::promise<orvik::UniqueFd>>();
  auto detached = socket->get_future();
  const auto pending = Request("/echo");
  HTTPClientSendMessage(*client_, pending);
  HTTPClientDetach(*client_, [socket](orvik::UniqueFd sock) { socket->set_value(std::move(sock)); });
  EXPECT_EQ(SocketGetType(detached.get().get()), SOCK_STREAM);
  // The request was sent before the detach, so it must have been answered by the time the socket
  // is handed over.
  EXPECT_EQ(pending->header.statusCode, kHTTPStatus_OK);
}

TEST_F(HTTP, AFloodOfRequestsLeavesTheQueueToOthersInBetween) {
  constexpr int kRequests = 200;
  int handled = 0;
  const auto handledBeforeTask = std::make_shared<std::promise<int>>();
  auto turn = handledBeforeTask->get_future();
  orvik::UniqueFd sock;
  // Holding the queue keeps the server from accepting until all 200 requests, 18 bytes each, have
  // been sent. It then finds the whole flood waiting at its first read. The encryption is dropped
  // first, since the flood is plain text.
  queue_->Sync([&] {
    server_->delegate.connectionCreated_f = nullptr;
    server_->delegate.connection.handleMessage_f = [&](HTTPConnection& connection, HTTPMessage& request) {
      // The first request puts a task on the queue, which notes how many requests were handled
      // before its turn. A server that worked through the flood in one go would make that 200.
      if (++handled == 1)
        queue_->Async([&handled, handledBeforeTask] { handledBeforeTask->set_value(handled); });
      return Answer(connection, request);
    };
    TCPConnect("127.0.0.1", server_->listeningPort, 30, sock);
    std::string flood;
    for (int i = 0; i < kRequests; ++i) flood += "GET / RTSP/1.0\r\n\r\n";
    send(sock.get(), flood.data(), flood.size(), 0);
  });
  ASSERT_TRUE(sock);
  EXPECT_LT(turn.get(), kRequests);
  EXPECT_EQ(SocketCloseGracefully(std::move(sock), 30), kNoErr);
  EXPECT_EQ(queue_->Sync([&] { return handled; }), kRequests);
}

TEST_F(HTTP, ATimeOutEndsEveryPendingMessage) {
  const auto silent = Request("/silent");
  const auto waiting = Request("/echo");
  silent->dataTimeoutSecs = 1;
  std::promise<void> ended;
  HTTPClientSetDelegate(*client_, {.invalidated_f = [&](OSStatus) { ended.set_value(); }});
  // Both go out in one turn of the queue, so the second is already waiting behind the first when
  // the time-out strikes. It sets no time-out of its own and ends with the same status.
  queue_->Sync([&] {
    HTTPClientSendMessage(*client_, silent);
    HTTPClientSendMessage(*client_, waiting);
  });
  ended.get_future().wait();
  EXPECT_EQ(silent->status, kTimeoutErr);
  EXPECT_EQ(waiting->status, kTimeoutErr);
}

// Plain connections from any loopback address, which stand for peers on the network.
class HTTPPeers : public HTTP {
 protected:
  void SetUp() override {
    HTTP::SetUp();
    // Without the encrypting callback the server talks plain text, which these tests write and
    // read by hand.
    queue_->Sync([&] { server_->delegate.connectionCreated_f = nullptr; });
  }

  // Binds to the given source address with port 0, so the system picks the port, and then reuses
  // the structure for the server's address. The server sees from as the peer, which is what its
  // cap per address counts.
  orvik::UniqueFd Connect(const char* from = "127.0.0.1") {
    orvik::UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET};
    inet_pton(AF_INET, from, &address.sin_addr);
    EXPECT_EQ(bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    address.sin_port = htons(server_->listeningPort);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return sock;
  }

  // Time is counted from the accept, or from what the server has read, so a test waits for that to happen.
  void AwaitServer(const std::function<bool()>& condition) {
    // Real time, not the queue's clock, so skipping ahead does not use up the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!queue_->Sync(condition)) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  }
  void AwaitAccepted(size_t count) {
    AwaitServer([&] { return server_->connections.size() >= count; });
  }
  void AwaitOnlyConnectionWaitingFor(HTTPPeerWait wait) {
    AwaitServer(
        [&] { return server_->connections.size() == 1 && server_->connections[0]->peerWait == wait; });
  }

  static void Send(const orvik::UniqueFd& sock, std::string_view text) {
    // MSG_NOSIGNAL makes a send to a closed connection fail the assertion instead of killing the
    // process with SIGPIPE.
    ASSERT_EQ(send(sock.get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

  // A response header; empty when the stream ends or nothing comes.
  static std::string ReceiveHeader(const orvik::UniqueFd& sock) {
    std::string received;
    char next = 0;
    // Reads byte by byte so that a body after the header stays in the socket.
    while (!received.ends_with("\r\n\r\n") && Readable(sock) && recv(sock.get(), &next, 1, 0) == 1)
      received += next;
    return received.ends_with("\r\n\r\n") ? received : "";
  }

  static bool Answered(const orvik::UniqueFd& sock, std::string_view request = kRequest) {
    Send(sock, request);
    return ReceiveHeader(sock).starts_with("HTTP/1.1 200 OK\r\n");
  }

  // The server has closed it, not merely said nothing.
  static bool Closed(const orvik::UniqueFd& sock) {
    char next = 0;
    // Zero is an orderly end and a negative result a reset, which can follow when the server
    // closes with input unread. A byte received means the connection was still in use.
    return Readable(sock) && recv(sock.get(), &next, 1, 0) <= 0;
  }

  static bool Readable(const orvik::UniqueFd& sock) {
    pollfd readable{.fd = sock.get(), .events = POLLIN};
    // The end of the stream also makes a socket readable, so Closed returns as soon as it comes
    // and waits 30 s only if nothing happens.
    return poll(&readable, 1, 30'000) == 1;
  }

  static constexpr std::string_view kRequest = "OPTIONS * RTSP/1.0\r\n\r\n";
};

TEST_F(HTTPPeers, EachPartOfAnExchangeHasTenSecondsHoweverThePeerTrickles) {
  const orvik::UniqueFd silent = Connect(), trickling = Connect(), steady = Connect(), bodily = Connect();
  AwaitAccepted(4);
  // The clock starts at 0 with four accepted connections. At 6 s one sends part of a header, one
  // completes an exchange and one sends a header that promises 4 bytes of body.
  Skip(std::chrono::seconds(6));
  Send(trickling, "OPTIONS * RTS");
  EXPECT_TRUE(Answered(steady));
  Send(bodily, "POST /echo RTSP/1.0\r\nContent-Length: 4\r\n\r\n");
  // Now 11 s. The bytes sent at 6 s bought the trickling peer no time, because a header has ten
  // seconds as a whole.
  Skip(std::chrono::seconds(5));
  Send(trickling, "P/1.0");
  EXPECT_TRUE(Closed(silent));
  EXPECT_TRUE(Closed(trickling));
  // Now 15 s. The body has been awaited since 6 s, so 9 s have passed and it is still in time.
  Skip(std::chrono::seconds(4));
  Send(bodily, "body");
  EXPECT_TRUE(ReceiveHeader(bodily).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(Answered(steady));  // 15 s after it connected, 9 after its last answer.
  Skip(std::chrono::seconds(11));
  EXPECT_TRUE(Closed(steady));
}

TEST_F(HTTPPeers, AnOwnerMayLetAConnectionIdleButNotInTheMiddleOfARequest) {
  queue_->Sync([&] {
    server_->delegate.connectionCreated_f = [](HTTPServer&, HTTPConnection& connection) {
      connection.idleTimeout = std::chrono::seconds(100);
    };
  });
  const orvik::UniqueFd idle = Connect();
  AwaitAccepted(1);
  Skip(std::chrono::seconds(90));
  EXPECT_TRUE(Answered(idle));
  // 180 s after the accept but 90 after the answer, so the answer must have restarted the idle
  // time of 100 s.
  Skip(std::chrono::seconds(90));
  Send(idle, "OPTIONS");
  // The server must have read the first bytes before the clock moves. From then on the limit for a
  // request header applies, not the owner's idle time, and 11 s are too many.
  AwaitOnlyConnectionWaitingFor(HTTPPeerWait::kRequestHeader);
  Skip(std::chrono::seconds(11));
  EXPECT_TRUE(Closed(idle));

  const orvik::UniqueFd forgotten = Connect();
  AwaitAccepted(1);
  Skip(std::chrono::seconds(101));
  EXPECT_TRUE(Closed(forgotten));
}

TEST_F(HTTPPeers, APeerThatDoesNotReadIsCutOff) {
  const orvik::UniqueFd deaf = Connect();
  const int small = 4096;
  // A small receive buffer that is never read leaves most of the 6 MB echo stuck in the server.
  setsockopt(deaf.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string body(6'000'000, 'x');
  Send(deaf, StringF("POST /echo RTSP/1.0\r\nContent-Length: %zu\r\n\r\n", body.size()));
  Send(deaf, body);
  AwaitOnlyConnectionWaitingFor(HTTPPeerWait::kTakingOutput);
  Skip(std::chrono::seconds(11));
  // Asks the server itself, because the peer's socket still holds unread output and would not look
  // closed at first.
  EXPECT_TRUE(queue_->Sync([&] { return server_->connections.empty(); }));
}

TEST_F(HTTPPeers, ConnectionsPastEitherCapAreClosedAsTheyAreAccepted) {
  std::vector<orvik::UniqueFd> open;
  for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    for (size_t i = 0; i < kHTTPServerMaxConnectionsPerAddress; ++i) {
      open.push_back(Connect(from));
      // Waiting for the answer proves that this connection was accepted and kept before the next
      // one is opened.
      ASSERT_TRUE(Answered(open.back())) << from << " " << i;
    }
    // True only after the first address, when there is still room in total, so the refusal comes
    // from the cap per address.
    if (open.size() == kHTTPServerMaxConnectionsPerAddress) {
      EXPECT_TRUE(Closed(Connect(from)));
    }
  }
  ASSERT_EQ(open.size(), kHTTPServerMaxConnections);
  // This address has no connection yet, so here it is the total that refuses it.
  EXPECT_TRUE(Closed(Connect("127.0.0.5")));

  open.erase(open.begin());
  // The server learns of the close in its own time, so the place may not be free at once.
  AwaitServer([&] { return server_->connections.size() < kHTTPServerMaxConnections; });
  EXPECT_TRUE(Answered(Connect("127.0.0.5")));
}

TEST_F(HTTP, ConnectsByNameWithAForcedPort) {
  orvik::UniqueFd sock;
  // A negative port overrides the one in the text, so ":1" is ignored. The next call gives none,
  // and port 1 is tried and refused.
  EXPECT_EQ(AsyncConnection_ConnectSync({"localhost:1", -server_->listeningPort}, sock), kNoErr);
  EXPECT_TRUE(sock);
  EXPECT_EQ(AsyncConnection_ConnectSync({"127.0.0.1:1"}, sock), ECONNREFUSED);
  EXPECT_EQ(AsyncConnection_ConnectSync({"host:port"}, sock), kMalformedErr);
}

}  // namespace

}  // namespace airplay
