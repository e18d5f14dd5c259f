#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "roon/raat/link/client.h"
#include "roon/raat/link/server.h"
#include "roon/tests/device_fixture.h"

namespace orvik::roon {
namespace {

using testing::ElementsAre;

// Our client on this thread, against the device's server on another.
class Link : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(RAAT__device_run_phase0(*device_), RC__STATUS_SUCCESS);
    run_ = std::async(std::launch::async, RAAT__device_run_phase1, std::ref(*device_));
    uv_loop_init(&loop_);
    RAAT__client_new(*log_, &loop_, client_);
  }

  void TearDown() override {
    client_.reset();
    uv_run(&loop_, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
    RAAT__device_stop(*device_);
    EXPECT_EQ(run_.get(), RC__STATUS_SUCCESS);
  }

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
  RAAT__client_request_forget(*client_, *RC__json_parse(R"({"request": "get_info"})"));
  request(R"({"request": "unheard of"})");
  request(
      R"json({"request": "load_script", "script": "raat.session.send_message(7, buffer.new('hello'))"})json");
  wait_for_responses(2);
  EXPECT_THAT(responses_, ElementsAre("5NotImplemented", "5Success"));
  EXPECT_EQ(message, "hello");
}

TEST_F(Link, DropsPendingRequestsWhenTheDeviceStops) {
  ASSERT_EQ(connect(server_address()), RC__STATUS_SUCCESS);
  request(R"({"request": "load_script", "script": "while true do end"})");
  request(R"({"request": "get_info"})");
  wait_for_responses(1);
  EXPECT_EQ(RAAT__device_run(*device_), RAAT__DEVICE_RUN_STATUS_ALREADY_RUNNING);
  EXPECT_EQ(RAAT__device_stop(*device_), RC__STATUS_SUCCESS);
  EXPECT_EQ(RAAT__device_stop(*device_), RAAT__DEVICE_STOP_STATUS_NOT_RUNNING);
  wait_for_responses(2);
  EXPECT_THAT(responses_, ElementsAre("5Success", "2"));
  EXPECT_EQ(RAAT__client_get_state(*client_), RAAT__ClientState::kDisconnected);
}

TEST_F(Link, KeepsItsConnectionAcrossARebind) {
  ASSERT_EQ(connect(server_address()), RC__STATUS_SUCCESS);
  request(R"({"request": "get_info"})");
  wait_for_responses(1);
  RAAT__device_rebind(*device_);
  const RC__SocketAddress rebound = server_address();
  request(R"({"request": "get_info"})");
  wait_for_responses(2);
  EXPECT_THAT(responses_, ElementsAre("5Success", "5Success"));
  EXPECT_EQ(connect(rebound), RAAT__CLIENT_STATUS_INVALID_STATE);
  RAAT__client_disconnect(*client_);
  EXPECT_EQ(connect(rebound), RC__STATUS_SUCCESS);
}

TEST_F(Link, ReportsACancelledConnectOnce) {
  std::vector<RC__Status> results;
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
  for (const bool added : {true, true, false, false, false})
    RAAT__device_notify_client_type(*device_, "app", added);
  EXPECT_THAT(counts, ElementsAre(1, 0));
}

}  // namespace
}  // namespace orvik::roon
