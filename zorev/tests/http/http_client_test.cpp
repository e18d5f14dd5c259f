/*
 * Runs HttpClient and AsyncHttpClient against a real server on the loopback interface and checks
 * both what the caller gets and what the server saw. Failures come back as small numbers in
 * status_code: 99 for a refused or oversized transfer, 11 for a timeout and 20 for an abort. Kept
 * connections are shared by all HttpClient objects, so the fixture closes them after each test.
 * Tests that interrupt a transfer hold the server's answer and wait for the request to arrive
 * first, which puts the interruption in the middle of the transfer.
 */
#include "zorev/util/httpclient/http_client.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <future>

#include "zorev/tests/support/loopback_server.h"
#include "zorev/util/asynchttpclient/async_http_client.h"
#include "zorev/util/httpclient/url_encoding.h"

namespace quarn::test {
namespace {

using Method = HttpRequest::Method;
using testing::ElementsAre;

// Answers a path such as /404 with that status, and the request's line as the body.
class HttpClientTest : public testing::Test {
 protected:
  // Runs before server_ is destroyed, so no kept connection to it is left for the next test.
  void TearDown() override { HttpClient::globalCloseAllKeepalive(); }
  HttpRequest get(const std::string& path) { return {Method::GET, server_.url() + path, {}, {}, ""}; }

  LoopbackServer server_{[](const LoopbackServer::Request& request) {
    // stoi stops at the first non-digit, so "DELETE /200?a=1" gives 200. A path that does not
    // start with a number would make it throw.
    return LoopbackServer::Answer{std::stoi(request.line.substr(request.line.find('/') + 1)), request.line};
  }};
  HttpClient client_{true};
};

TEST(UrlEncoding, EscapesOnlyWhatCouldChangeTheRequest) {
  // Parameters come out ordered by name. Existing % and + are left alone, so encoded text is not
  // encoded twice, and = is escaped in a name but not in a value.
  EXPECT_EQ(encodeParameters({{"b=", "x y&z#=/?"}, {"a", "%2F+\r\n\xC3\xA9"}}),
            "a=%2F+%0D%0A%C3%A9&b%3D=x%20y%26z%23=/?");
  EXPECT_EQ(encodePathSegment("../a?b=c"), "..%2Fa%3Fb=c");
  // A segment that is just ".." would otherwise be read as a step up the path. In "..%2Fa" the
  // dots are harmless and stay.
  EXPECT_EQ(encodePathSegment(".."), "%2E%2E");
}

TEST_F(HttpClientTest, AReusedConnectionCarriesNothingOver) {
  const HttpResponse post = client_.request({Method::POST, server_.url() + "/201", {}, {"X-One: 1"}, "body"});
  EXPECT_EQ(post.status_code, 201u);
  // The line keeps its \r, and the status line is not among the headers. The 9 is the length of
  // "POST /201".
  EXPECT_THAT(post.headers, ElementsAre("Content-Length: 9\r"));
  // A second client object picks up the connection that the first one left open.
  HttpClient(true).request({Method::DELETE, server_.url() + "/200", {{"b", "2"}, {"a", "1"}}, {}, ""});

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "body");
  EXPECT_EQ(requests[1].line, "DELETE /200?a=1&b=2");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_THAT(requests[1].headers, testing::Not(testing::HasSubstr("X-One")));
  // The same connection served both requests, without which the checks above would prove nothing
  // about reuse.
  EXPECT_EQ(requests[1].connection, 1);
}

TEST_F(HttpClientTest, RefusesOtherSchemesAndBrokenHeaderLines) {
  const HttpRequest refused[] = {
      {Method::GET, "file:///etc/passwd", {}, {}, ""},
      {Method::GET, server_.url().substr(std::string("http://").size()) + "/200", {}, {}, ""},
      {Method::GET, server_.url() + "/200", {}, {"A: 1\r\nB: 2"}, ""},
  };
  for (const HttpRequest& request : refused) {
    const HttpResponse& response = client_.request(request);
    EXPECT_EQ(response.status_code, 99u) << request.url;
    EXPECT_TRUE(response.body.empty());
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClientTest, RetriesOnlyWhileTheServerIsBusy) {
  for (const auto& [status, attempts] : {std::pair{503u, 4u}, {429u, 4u}, {404u, 1u}}) {
    HttpRequest request = get("/" + std::to_string(status));
    request.retryWhileServerIsBusy();
    EXPECT_THAT(request.retry_intervals_ms, ElementsAre(500, 1000, 2000));
    // Short waits keep the test quick. Zero and negative intervals still count as retries, so
    // three intervals give four attempts.
    request.retry_intervals_ms = {1, 0, -1};
    const size_t before = server_.requests().size();
    EXPECT_EQ(client_.request(request).status_code, status);
    EXPECT_EQ(server_.requests().size() - before, attempts);
  }
}

TEST_F(HttpClientTest, ASilentServerTimesOut) {
  server_.hold(true);
  client_.setSilenceLimit(std::chrono::seconds(1));
  EXPECT_EQ(client_.request(get("/200")).status_code, 11u);
}

TEST_F(HttpClientTest, AnAnswerLongerThanTheBoundFailsTheTransfer) {
  LoopbackServer server([](const LoopbackServer::Request& request) {
    return LoopbackServer::Answer{
        200, std::string(std::stoul(request.line.substr(request.line.find('/') + 1)), 'x')};
  });
  const auto answer = [&](size_t length) {
    return client_.request({Method::GET, server.url() + "/" + std::to_string(length), {}, {}, ""});
  };
  // The bound itself is still accepted; one byte more fails and leaves no partial body.
  EXPECT_EQ(answer(kMaxResponseBodyBytes).body.size(), kMaxResponseBodyBytes);
  const HttpResponse& refused = answer(kMaxResponseBodyBytes + 1);
  EXPECT_EQ(refused.status_code, 99u);
  EXPECT_TRUE(refused.body.empty());
  EXPECT_EQ(answer(2).bodyText(), "xx");
}

// Answers /A/B with B bytes under a Content-Length of A.
TEST_F(HttpClientTest, AnAnnouncedLengthSizesTheBodyWithinTheBound) {
  LoopbackServer server([](const LoopbackServer::Request& request) {
    size_t announced = 0;
    size_t sent = 0;
    std::sscanf(request.line.c_str(), "GET /%zu/%zu", &announced, &sent);
    // The third field sets Content-Length apart from the number of bytes really sent.
    return LoopbackServer::Answer{200, std::string(sent, 'x'), announced};
  });
  // A client that waited for the missing bytes would end with 11 after this limit, which tells
  // waiting apart from the early refusal with 99.
  client_.setSilenceLimit(std::chrono::seconds(2));
  const auto answer = [&](size_t announced, size_t sent) {
    const std::string path = "/" + std::to_string(announced) + "/" + std::to_string(sent);
    return client_.request({Method::GET, server.url() + path, {}, {}, ""});
  };
  const HttpResponse exact = answer(3'000'001, 3'000'001);
  EXPECT_EQ(exact.body.size(), 3'000'001u);
  // Equal capacity shows that the buffer was sized once from the announced length and did not grow
  // by steps.
  EXPECT_EQ(exact.body.capacity(), exact.body.size());
  // Refused at its first bytes, rather than waited for until the server falls silent.
  const HttpResponse refused = answer(kMaxResponseBodyBytes + 1, 10);
  EXPECT_EQ(refused.status_code, 99u);
  EXPECT_TRUE(refused.body.empty());
  // What follows the announced length must not become the start of the next answer on the connection.
  EXPECT_EQ(answer(5, 10).bodyText(), "xxxxx");
  EXPECT_EQ(answer(2, 2).bodyText(), "xx");
}

TEST_F(HttpClientTest, ATransferCanBeAbortedFromAnotherThread) {
  server_.hold(true);
  const std::function<void()> aborts[] = {[this] { client_.cancel(); }, HttpClient::globalCloseAllKeepalive};
  size_t count = 0;
  for (const auto& abort : aborts) {
    auto status = std::async(std::launch::async, [this] { return client_.request(get("/200")).status_code; });
    // The count goes on across both aborts, since the server remembers earlier requests.
    server_.waitForRequests(++count);
    abort();
    EXPECT_EQ(status.get(), 20u);
  }
  server_.hold(false);
  // Neither abort sticks: the same client can send again.
  EXPECT_EQ(client_.request(get("/200")).status_code, 200u);
}

TEST_F(HttpClientTest, AStopEndsTheTransferAndTheWaitForARetry) {
  HttpRequest busy = get("/503");
  busy.retry_condition = [](unsigned status) { return status == 503; };
  // Long enough for the stop to fall into the wait before the single retry.
  busy.retry_intervals_ms = {5000};
  const auto stop_after_first_attempt = [this](const HttpRequest& request) {
    const size_t before = server_.requests().size();
    std::stop_source stop;
    auto response =
        std::async(std::launch::async, [&] { return client_.request(request, stop.get_token()); });
    server_.waitForRequests(before + 1);
    stop.request_stop();
    const unsigned status = response.get().status_code;
    // Checked after get(), when the request has ended, so a retry in spite of the stop would show
    // here.
    EXPECT_EQ(server_.requests().size(), before + 1);
    return status;
  };

  server_.hold(true);
  EXPECT_EQ(stop_after_first_attempt(get("/200")), 20u);
  server_.hold(false);
  // The stop may come before the answer or during the wait.
  EXPECT_THAT(stop_after_first_attempt(busy), testing::AnyOf(20u, 503u));

  std::stop_source stopped;
  stopped.request_stop();
  const size_t before = server_.requests().size();
  // A token stopped beforehand ends the request before anything is sent.
  EXPECT_EQ(client_.request(get("/200"), stopped.get_token()).status_code, 20u);
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(HttpClientTest, CancelledBackgroundRequestsAreNotReported) {
  struct Receiver : AsyncHttpClient::Delegate {
    void onReceived(AsyncHttpClient::TaskId, HttpResponse response) override {
      bodies.push_back(response.bodyText());
    }
    std::vector<std::string> bodies;
  };
  const auto receiver = std::make_shared<Receiver>();
  // With one worker, the held /201 keeps /202 and /203 in the queue.
  AsyncHttpClient client(1);
  // Before start() a request is turned down with the id 0.
  EXPECT_EQ(client.request(get("/200"), receiver), 0u);

  client.start();
  server_.hold(true);
  const auto running = client.request(get("/201"), receiver);
  const auto waiting = client.request(get("/202"), receiver);
  client.request(get("/203"), receiver);
  server_.waitForRequests(1);
  client.cancel(running);
  client.cancel(waiting);
  server_.hold(false);
  // The queued /203 still has to be carried out before this returns, as the bodies are read right
  // after it.
  client.stop();

  EXPECT_THAT(receiver->bodies, ElementsAre("GET /203"));
  // /201 was under way when cancelled and /203 ran; /202 left the queue unsent.
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace quarn::test
