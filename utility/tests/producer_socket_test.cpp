#include <gmock/gmock.h>

#include "utility/data_duplex.h"
#include "utility/file.h"
#include "utility/socket_source_server.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

std::string UniquePath(const char* name) { return "@orvik-test-" + std::to_string(getpid()) + name; }

class FillingServer : public SocketSourceServer {
 public:
  using SocketSourceServer::SocketSourceServer;
  ~FillingServer() override { Stop(); }

 private:
  void ObtainData(const DataMessagePCMRequest&, MutableByteView buffer) override {
    std::ranges::fill(buffer, 7);
  }
};

class Server : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Init("test"));
    server_.Start();
    server_.Accept();
  }

  UniqueFd Ask(const PCMRequest& request, DataMessageKind kind = DataMessageKind::kPCMRequest) {
    DataMessagePayload payload;
    DataMessagePCMRequest(payload, request).ToPayload();
    payload.pcm_request()[0] = static_cast<uint8_t>(kind);
    UniqueFd connection = ConnectUnix(path_, SOCK_STREAM);
    EXPECT_TRUE(WriteAll(connection.get(), payload.pcm_request()));
    return connection;
  }

  static ssize_t Receive(const UniqueFd& connection, size_t size) {
    Bytes answer(size);
    return recv(connection.get(), answer.data(), size, MSG_WAITALL);
  }

  const std::string path_ = UniquePath("stream");
  FillingServer server_{"unix://" + path_};
};

TEST(DataMessage, APcmRequestHasItsWireLayout) {
  DataMessagePayload payload;
  DataMessagePCMRequest(payload, {0x0102, 24, true, false, 0x0304, 0x0807060504030201, true}).ToPayload();
  EXPECT_EQ(ToHex(payload.pcm_request()),
            "02010001"
            "02010000"
            "18000000"
            "0403000000000000"
            "0102030405060708");
  EXPECT_FALSE(DataMessageTrigger(payload).FromPayload());
}

TEST_F(Server, DropsABadRequestAndServesTheNextConnection) {
  EXPECT_EQ(Receive(Ask({2, 16}, DataMessageKind::kTrigger), 1), 0);
  EXPECT_EQ(Receive(Ask({2, 20}), 1), 0);
  EXPECT_EQ(Receive(Ask({(1 << 20) + 1, 32}), 1), 0);
  EXPECT_EQ(Receive(Ask({0x4000'0001, 32}), 1), 0) << "a size that wraps in 32 bits";
  EXPECT_EQ(Receive(Ask({1366, 24}), 4098), 4098);
}

TEST_F(Server, StopsWhileThePlayerIsNotReading) {
  const UniqueFd connection = Ask({1 << 20, 32});
  ASSERT_EQ(Receive(connection, 1), 1);
  server_.Stop();
  EXPECT_LT(Receive(connection, 4 << 20), (4 << 20) - 1);
}

TEST(DataDuplex, ReachesAPeerThatComesLateOrComesBack) {
  const std::string here = UniquePath("here"), there = UniquePath("there");
  DataDuplex<DataMessagePayload> duplex;
  ASSERT_TRUE(duplex.Init(here, there, 0));
  DataMessagePayload payload;
  EXPECT_FALSE(duplex.Write(payload));

  for (const uint64_t time : {1, 2}) {
    DataSource<DataMessagePayload> peer;
    ASSERT_TRUE(peer.Init(there, 0));
    ASSERT_TRUE(WriteAll(ConnectUnix(there, SOCK_DGRAM).get(), Bytes(47)));
    DataMessageTrigger(payload, {time}).ToPayload();
    EXPECT_TRUE(duplex.Write(payload));

    DataMessagePayload received = peer.ReadTimed(30s).value();
    DataMessageTrigger trigger(received);
    ASSERT_TRUE(trigger.FromPayload());
    EXPECT_EQ(trigger.message.trigger_time_ns, time);
  }
}

TEST(DataDuplex, LosesWhatAStalledPeerCannotTake) {
  const UniqueFd stalled = BindUnix(UniquePath("stalled"), SOCK_DGRAM);
  DataDuplex<DataMessagePayload> duplex;
  ASSERT_TRUE(duplex.Init(UniquePath("writer"), UniquePath("stalled"), 0));
  int written = 0;
  while (written < 100'000 && duplex.Write({})) ++written;
  EXPECT_THAT(written, testing::AllOf(testing::Gt(0), testing::Lt(100'000)));
}

}  // namespace
}  // namespace orvik
