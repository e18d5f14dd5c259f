/*
 * Tests the link between client and device, from whole connections down to the queue of outgoing
 * frames. The Link tests run a real device on a second thread and drive the client's loop on this
 * one. The AcceptedConnection tests put a framed connection and a plain socket on either side of a
 * loopback connection, to try deadlines and peers that do not read. The remaining tests call the
 * frame queue and the choice of a quiet link directly.
 */
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include "roon/raat/link/client.h"
#include "roon/raat/link/connection.h"
#include "roon/raat/link/outgoing_frames.h"
#include "roon/raat/link/quiet_link.h"
#include "roon/raat/link/server.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/timer.h"
#include "roon/tests/device_fixture.h"
#include "utility/file.h"
#include "utility/unique_fd.h"

namespace orvik::roon {
namespace {

using testing::ElementsAre;

// Our client on this thread, against the device's server on another.
class Link : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Phase 0 must be complete before the other thread enters phase 1, as the tests use the
    // device's server straight away.
    ASSERT_EQ(RAAT__device_run_phase0(*device_), RC__STATUS_SUCCESS);
    run_ = std::async(std::launch::async, RAAT__device_run_phase1, std::ref(*device_));
    uv_loop_init(&loop_);
    RAAT__client_new(*log_, &loop_, client_);
  }

  // The client goes first, and the loop then runs so that its handles can finish closing;
  // uv_loop_close fails while one is left. Stopping the device is what lets run_.get() return. The
  // stop's own result is not checked, since a test may already have stopped the device.
  void TearDown() override {
    client_.reset();
    uv_run(&loop_, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
    RAAT__device_stop(*device_);
    EXPECT_EQ(run_.get(), RC__STATUS_SUCCESS);
  }

  // Asks for the port in a function posted to the server and blocks until it has run. The promise
  // is shared because it cannot be copied along with the lambda, and so that it lives as long as
  // either side needs it.
  RC__SocketAddress server_address() {
    const auto port = std::make_shared<std::promise<uint16_t>>();
    RAAT__Server& server = RAAT__device_get_server(*device_);
    RAAT__server_post(server, [&server, port] {
      uint16_t bound = 0;
      RAAT__server_get_bound_port(server, bound);
      port->set_value(bound);
    });
    return *RC__SocketAddress::from_ipv4_text("127.0.0.1", port->get_future().get());
  }

  // A status returned at once is final, and no callback is awaited. Otherwise the loop turns until
  // the callback has set the local result, which keeps the captured reference valid.
  RC__Status connect(const RC__SocketAddress& address) {
    std::optional<RC__Status> result;
    if (const RC__Status status =
            RAAT__client_connect(*client_, address, [&](RC__Status status, int) { result = status; })) {
      return status;
    }
    while (!result) uv_run(&loop_, UV_RUN_ONCE);
    return *result;
  }

  // Each response is noted as its flags and its status.
  void request(const char* json) {
    // A request that ends without a response is noted by its flags alone, such as "2".
    RAAT__client_request(*client_, *RC__json_parse(json), [this](uint8_t flags, const json_t* response) {
      responses_.push_back(std::to_string(flags) +
                           (response ? RC__json_member_text(response, "status") : ""));
    });
  }

  void wait_for_responses(size_t count) {
    while (responses_.size() < count) uv_run(&loop_, UV_RUN_ONCE);
  }

  std::future<RC__Status> run_;
  uv_loop_t loop_;
  RAAT__ClientPtr client_;
  std::vector<std::string> responses_;
};

TEST_F(Link, MatchesResponsesAndPassesOnSessionMessages) {
  ASSERT_EQ(connect(server_address()), RC__STATUS_SUCCESS);
  std::string message;
  RAAT__client_set_message_callback(*client_, [&](const Frame& frame) { message = AsText(frame.body); });
  // The response to this one must not show up among the two that are noted below.
  RAAT__client_request_forget(*client_, *RC__json_parse(R"({"request": "get_info"})"));
  request(R"({"request": "unheard of"})");
  request(
      R"json({"request": "load_script", "script": "raat.session.send_message(7, buffer.new('hello'))"})json");
  wait_for_responses(2);
  EXPECT_THAT(responses_, ElementsAre("5NotImplemented", "5Success"));
  // The loop is not run again after the second response, so the script's message must have arrived
  // by then.
  EXPECT_EQ(message, "hello");
}

TEST_F(Link, DropsPendingRequestsWhenTheDeviceStops) {
  ASSERT_EQ(connect(server_address()), RC__STATUS_SUCCESS);
  // The script never ends, so one of the two requests is still waiting when the device stops.
  request(R"({"request": "load_script", "script": "while true do end"})");
  request(R"({"request": "get_info"})");
  wait_for_responses(1);
  EXPECT_EQ(RAAT__device_run(*device_), RAAT__DEVICE_RUN_STATUS_ALREADY_RUNNING);
  EXPECT_EQ(RAAT__device_stop(*device_), RC__STATUS_SUCCESS);
  EXPECT_EQ(RAAT__device_stop(*device_), RAAT__DEVICE_STOP_STATUS_NOT_RUNNING);
  wait_for_responses(2);
  // The pending request is not lost silently: its callback comes with flags 2 and no response.
  EXPECT_THAT(responses_, ElementsAre("5Success", "2"));
  EXPECT_EQ(RAAT__client_get_state(*client_), RAAT__ClientState::kDisconnected);
}

TEST_F(Link, KeepsItsConnectionAcrossARebind) {
  ASSERT_EQ(connect(server_address()), RC__STATUS_SUCCESS);
  request(R"({"request": "get_info"})");
  wait_for_responses(1);
  RAAT__device_rebind(*device_);
  // Asked again because the rebind may have changed the port.
  const RC__SocketAddress rebound = server_address();
  request(R"({"request": "get_info"})");
  wait_for_responses(2);
  EXPECT_THAT(responses_, ElementsAre("5Success", "5Success"));
  // A client that is still connected refuses at once; after the disconnect below the same client
  // can connect again.
  EXPECT_EQ(connect(rebound), RAAT__CLIENT_STATUS_INVALID_STATE);
  RAAT__client_disconnect(*client_);
  EXPECT_EQ(connect(rebound), RC__STATUS_SUCCESS);
}

TEST_F(Link, ReportsACancelledConnectOnce) {
  std::vector<RC__Status> results;
  // The loop does not turn before the disconnect, so the connect cannot have completed. Running it
  // afterwards would bring out a second report if there were one.
  RAAT__client_connect(*client_, server_address(),
                       [&](RC__Status status, int) { results.push_back(status); });
  RAAT__client_disconnect(*client_);
  uv_run(&loop_, UV_RUN_DEFAULT);
  EXPECT_THAT(results, ElementsAre(RAAT__CLIENT_STATUS_CANCELED));
}

TEST_F(Link, ReportsAClientTypeWhenItsFirstUserComesAndItsLastGoes) {
  std::vector<size_t> counts;
  RAAT__device_set_client_types_callback(*device_,
                                         [&](const auto& types) { counts.push_back(types.size()); });
  // The number of users goes 1, 2, 1, 0, and the last removal finds none. Only the first and
  // fourth steps change the set of types, so the callback sees sizes 1 and 0.
  for (const bool added : {true, true, false, false, false})
    RAAT__device_notify_client_type(*device_, "app", added);
  EXPECT_THAT(counts, ElementsAre(1, 0));
}

struct FirstFrameCase {
  const char* what;
  Bytes sent;
  bool byte_by_byte;  // one byte every sixth of the deadline
  bool kept;

  // Found by GoogleTest through the argument's type, so that a failure shows the case's
  // description and not its bytes.
  friend void PrintTo(const FirstFrameCase& sent, std::ostream* out) { *out << sent.what; }
};

// An accepted connection on this thread's loop, and a plain socket as its peer.
class AcceptedConnection : public testing::Test {
 protected:
  static constexpr int64_t kMostUnsentBytes = 1 << 16;

  // Port 0 lets the system choose, and getsockname then reads the choice back into the same
  // address. The blocking connect succeeds although nothing has been accepted yet, because the
  // kernel completes it from the listen queue. The accept callback runs once a test turns the
  // loop.
  void SetUp() override {
    ASSERT_EQ(uv_loop_init(&loop_), 0);
    RC__SocketAddress address(in_addr{htonl(INADDR_LOOPBACK)}, 0);
    // The owner must be passed as an AcceptedConnection pointer, as accept() casts the handle's
    // data back to exactly that type.
    ASSERT_EQ(listener_.open(this, uv_tcp_init, &loop_), 0);
    ASSERT_EQ(uv_tcp_bind(listener_.get(), address.get(), 0), 0);
    ASSERT_EQ(uv_listen(listener_.stream(), 1, accept), 0);
    ASSERT_EQ(address.read(uv_tcp_getsockname, listener_.get()), 0);
    peer_.reset(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(peer_.get(), address.get(), sizeof(sockaddr_in)), 0);
  }

  void TearDown() override {
    finish();
    uv_run(&loop_, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  virtual void on_accepted() {}

  // The order matters: the connection needs its socket before uv_accept can fill it, and the
  // listener may close only after that. One peer is enough, and an open listener would keep the
  // loop running. The test's own hook comes last, when the connection is fully set up.
  static void accept(uv_stream_t* listener, int) {
    auto& self = *owner_of<AcceptedConnection>(listener);
    ASSERT_EQ(self.connection_.open(&self.loop_), 0);
    ASSERT_EQ(uv_accept(listener, self.connection_.socket().stream()), 0);
    ASSERT_EQ(self.connection_.start_reading(), 0);
    self.on_accepted();
    self.listener_.close();
    if (self.after_accept_) self.after_accept_();
  }

  // Closes everything that keeps the loop alive, so that uv_run returns. It may run more than
  // once, as after a fault and again in TearDown.
  void finish() {
    connection_.close();
    listener_.close();
    guard_.stop();
    sender_.stop();
  }

  uv_loop_t loop_;
  RC__Handle<uv_tcp_t> listener_;
  UniqueFd peer_;
  std::function<void()> after_accept_;
  RC__Timer guard_;
  RC__Timer sender_;
  std::vector<uint32_t> frames_;
  std::vector<FramedConnection::Fault> faults_;
  // Declared last and so destroyed first, because its callbacks write to the vectors above. A
  // fault also ends the run by closing all handles.
  FramedConnection connection_{[this](Frame frame) { frames_.push_back(frame.type); },
                               [this](const FramedConnection::Fault& fault) {
                                 faults_.push_back(fault);
                                 finish();
                               },
                               kMostUnsentBytes};
};

// One that must frame something in time.
class FirstFrameDeadline : public AcceptedConnection, public testing::WithParamInterface<FirstFrameCase> {
 protected:
  static constexpr std::chrono::milliseconds kDeadline{300};

  void on_accepted() override { connection_.require_first_frame_within(kDeadline); }
};

TEST_P(FirstFrameDeadline, ClosesALinkThatHasNotCompletedAFrameInTime) {
  const FirstFrameCase& sent = GetParam();
  size_t next = 0;
  if (!sent.byte_by_byte) {
    // The bytes wait in the socket until the loop accepts the connection.
    ASSERT_TRUE(WriteAll(peer_.get(), sent.sent));
  }
  after_accept_ = [&] {
    // Due after the deadline, so that the deadline's timer comes first.
    guard_.start(&loop_, 3 * kDeadline, [this] { finish(); });
    if (sent.byte_by_byte) {
      // One byte goes out every 50 ms, so about seven have arrived when the 300 ms are over, fewer
      // than the header's eight. Bytes that trickle in must not extend the deadline.
      sender_.start(
          &loop_, {},
          [&] {
            ASSERT_TRUE(next < sent.sent.size() && WriteAll(peer_.get(), {&sent.sent[next++], 1}));
          },
          kDeadline / 6);
    }
  };
  uv_run(&loop_, UV_RUN_DEFAULT);
  // A kept connection is ended by the guard at 900 ms, well after the deadline would have struck.
  if (sent.kept) {
    EXPECT_TRUE(faults_.empty());
    EXPECT_THAT(frames_, ElementsAre(kLlKeepalive));
  } else {
    ASSERT_EQ(faults_.size(), 1u);
    EXPECT_EQ(faults_[0].kind, FramedConnection::Fault::Kind::kNoFirstFrame);
    EXPECT_EQ(faults_[0].limit, kDeadline.count());
    EXPECT_TRUE(frames_.empty());
  }
}

// An empty body leaves just the header of 8 bytes, so the case that sends 4 of them stops halfway
// through it.
const Bytes kKeepalive = encode_frame({kLlKeepalive});
const Bytes kRequest = encode_frame(make_ll_request(1, R"({"request": "get_info"})"));

INSTANTIATE_TEST_SUITE_P(
    Links, FirstFrameDeadline,
    testing::Values(
        FirstFrameCase{"nothing", {}, false, false},
        FirstFrameCase{"half a header", {kKeepalive.begin(), kKeepalive.begin() + 4}, false, false},
        FirstFrameCase{"all but the last byte", {kRequest.begin(), kRequest.end() - 1}, false, false},
        FirstFrameCase{"a frame too slowly", kRequest, true, false},
        FirstFrameCase{"a keepalive", kKeepalive, false, true}),
    [](const auto& info) {
      std::string name = info.param.what;
      // GoogleTest allows no spaces in test names: "half a header" becomes "halfaheader".
      std::erase(name, ' ');
      return name;
    });

TEST_F(FirstFrameDeadline, LeavesNothingOnTheLoopOnceClosed) {
  // No guard is started here, so a deadline timer that outlived the connection would hold up the
  // loop and then report a fault.
  after_accept_ = [this] { connection_.close(); };
  uv_run(&loop_, UV_RUN_DEFAULT);
  EXPECT_TRUE(faults_.empty());
}

Bytes joined(const OutgoingFrames::Batch& batch) {
  Bytes bytes;
  for (const Bytes& piece : batch.pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

TEST(OutgoingFrames, HoldNoMoreThanTheBoundAndGiveSharesBackWithTheirBatch) {
  const Frame frame{1, Bytes(20, 'x')};  // 28 bytes with its header
  EXPECT_TRUE(OutgoingFrames(28).push(frame));
  // The header counts towards the bound: 28 bytes fit exactly, and 27 are one too few.
  EXPECT_FALSE(OutgoingFrames(27).push(frame));

  RC__ByteBudget budget(100);
  OutgoingFrames outgoing(64);
  // The share of the budget travels with the frame into its batch, and is given back when the
  // batch is destroyed.
  EXPECT_TRUE(outgoing.push(frame, *budget.take(100)));
  auto first = outgoing.take_batch();
  ASSERT_TRUE(first);
  EXPECT_EQ(joined(*first), encode_frame(frame));
  EXPECT_TRUE(outgoing.push(frame));
  EXPECT_FALSE(outgoing.take_batch()) << "one batch at a time";
  // 28 bytes being written and 28 queued make 56; a third frame would make 84, over the bound of
  // 64.
  EXPECT_FALSE(outgoing.push(frame)) << "the batch being written is unsent too";
  EXPECT_EQ(outgoing.unsent_bytes(), 56);
  first.reset();
  EXPECT_EQ(budget.used_bytes(), 0);
  // Only this takes the first batch off the unsent bytes and allows the next to be taken. That
  // leaves 28 bytes, so another frame fits.
  outgoing.finish_batch();
  EXPECT_TRUE(outgoing.push(frame));
  const auto second = outgoing.take_batch();
  ASSERT_TRUE(second);
  Bytes twice = encode_frame(frame);
  append_frame(twice, frame);
  EXPECT_EQ(joined(*second), twice);
}

TEST(OutgoingFrames, GatherSmallFramesAndKeepLongBodiesAsTheyCame) {
  constexpr int kKeepalives = 100000;
  OutgoingFrames outgoing(int64_t{1} << 30);
  Bytes wire;
  // Records each frame in the expected byte stream before the queue takes it over.
  const auto push = [&](Frame frame) {
    append_frame(wire, frame);
    return outgoing.push(std::move(frame));
  };
  for (int i = 0; i < kKeepalives; ++i) ASSERT_TRUE(push({kLlKeepalive}));
  Frame long_frame{1, Bytes(1 << 20, 'x')};
  // Noted before the move, which hands over the body's storage without changing its address. A
  // piece at this address further down is therefore the same memory.
  const uint8_t* const long_body = long_frame.body.data();
  append_frame(wire, long_frame);
  ASSERT_TRUE(outgoing.push(std::move(long_frame)));
  // Small ones on either side of another long one, and one just short of a piece of its own.
  ASSERT_TRUE(push({2, Bytes(4095, 'y')}));
  ASSERT_TRUE(push({3, Bytes(4096, 'z')}));
  ASSERT_TRUE(push({kLlKeepalive}));
  const auto batch = outgoing.take_batch();
  ASSERT_TRUE(batch);
  // Each empty frame is 8 bytes; a piece of its own would cost several times that again.
  EXPECT_LE(batch->pieces.size(), 8u * kKeepalives / 65536 + 8);
  EXPECT_EQ(batch->bytes, static_cast<int64_t>(wire.size()));
  EXPECT_EQ(joined(*batch), wire) << "the frames went out of order";
  EXPECT_TRUE(std::ranges::any_of(batch->pieces, [&](const Bytes& piece) {
    return piece.data() == long_body;
  })) << "the long body was copied";
}

// Frames of a kilobyte each, on a connection with small socket buffers, to a peer that reads or does not.
class UnsentBytes : public AcceptedConnection {
 protected:
  // 256 frames of 1032 bytes are 264192 in all, about four times the bound on unsent bytes.
  static constexpr size_t kFrames = 256;
  static constexpr size_t kBodySize = 1024;
  static constexpr int64_t kFrameSize = kFrameHeaderSize + kBodySize;

  // With large socket buffers the kernel could take in many frames that the peer has not read, and
  // the bound would be reached late or not at all.
  void on_accepted() override {
    int size = 4096;
    uv_send_buffer_size(reinterpret_cast<uv_handle_t*>(connection_.socket().get()), &size);
    setsockopt(peer_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }

  // A paced sender never has more than half the bound unsent.
  void send_frames(bool paced) {
    guard_.start(&loop_, std::chrono::seconds(60), [this] { finish(); });
    after_accept_ = [this, paced] {
      const auto tick = [this, paced] {
        // Counts what the peer has not read, including bytes that are already in the kernel's
        // buffers, so it is never less than what the connection itself still holds.
        const int64_t unsent = static_cast<int64_t>(sent_ * kFrameSize) - received_;
        if (sent_ == kFrames) {
          // Closing before the peer has read everything could cut off the last frames.
          if (unsent == 0) finish();
        } else if (!paced || unsent < kMostUnsentBytes / 2) {
          // Each body is filled with its frame's number, 0 to 255, so that a lost or swapped frame
          // shows.
          connection_.write_message({1, Bytes(kBodySize, static_cast<uint8_t>(sent_++))});
        }
      };
      sender_.start(&loop_, {}, tick, std::chrono::milliseconds(1));
    };
    uv_run(&loop_, UV_RUN_DEFAULT);
  }

  void read_all() {
    std::array<uint8_t, 4096> chunk;
    // Ends when the connection is closed and read returns 0. The count rises after the bytes are
    // stored, and it is atomic because the sender's timer reads it on the other thread.
    for (ssize_t size; (size = read(peer_.get(), chunk.data(), chunk.size())) > 0; received_ += size)
      received_bytes_.insert(received_bytes_.end(), chunk.begin(), chunk.begin() + size);
  }

  size_t sent_ = 0;
  std::atomic<int64_t> received_ = 0;
  Bytes received_bytes_;  // the reader's, until it is joined
};

TEST_F(UnsentBytes, EndTheConnectionOfAPeerThatDoesNotRead) {
  send_frames(/*paced=*/false);
  ASSERT_EQ(faults_.size(), 1u);
  EXPECT_EQ(faults_[0].kind, FramedConnection::Fault::Kind::kWriteFailed);
  EXPECT_STREQ(faults_[0].error, "too many bytes unsent");
  // The bound must strike before all the frames have been handed over.
  EXPECT_LT(sent_, kFrames);
}

TEST_F(UnsentBytes, AreOnlyThoseThatThePeerHasNotTaken) {
  // The reader must run before sending starts, as a paced sender waits for it. It is joined only
  // after send_frames has closed the connection, and until then its bytes must not be looked at.
  std::thread reader([this] { read_all(); });
  send_frames(/*paced=*/true);
  reader.join();
  EXPECT_TRUE(faults_.empty());
  Bytes expected;
  for (size_t i = 0; i < kFrames; ++i) append_frame(expected, {1, Bytes(kBodySize, static_cast<uint8_t>(i))});
  EXPECT_EQ(received_bytes_, expected);
}

TEST(QuietLink, IsTheOneQuietTheLongestOnceThatIsLongEnough) {
  using std::nullopt;
  constexpr int64_t kSecond = kNanosecondsPerSecond;
  constexpr int64_t kNow = 1000 * kSecond;
  // Exactly 30 seconds of silence is enough, and one nanosecond less is not. Links without a time
  // are passed over, and among several that qualify the oldest time wins: 300 seconds beats 40.
  constexpr int64_t kJustLongEnough = kNow - 30 * kSecond;
  const struct {
    std::vector<std::optional<int64_t>> last_frame_ns;
    std::optional<size_t> chosen;
  } cases[] = {
      {{}, nullopt},
      {{kNow, kNow - 29 * kSecond, kJustLongEnough + 1}, nullopt},
      {{kNow, kJustLongEnough, kNow}, 1},
      {{kNow - 40 * kSecond, kNow - 300 * kSecond, kJustLongEnough}, 1},
      {{nullopt, kJustLongEnough, nullopt}, 1},
      {{nullopt, nullopt}, nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_quiet_link(c.last_frame_ns, kNow), c.chosen);
}

}  // namespace
}  // namespace orvik::roon
