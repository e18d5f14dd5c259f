// The event channel when the sender connects while the process has no descriptor to spare.

#include "airplay/receiver/session/event_channel.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/log/log.h"

namespace airplay {
namespace {

constexpr char kComplaint[] = "### Accepting the sender's connection failed";

class EventChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    LogSetOutputCallback("AirPlayReceiverCore", 1, [this](LogLevel, std::string_view text) {
      const std::lock_guard lock(mutex_);
      logged_ += text;
    });
    // The sanitizers check a virtual call's target the first time with a pipe, which needs a descriptor.
    AP_LOG(gCoreLog, kLogLevelNotice, "Collecting the log\n");
  }
  void TearDown() override { LogUtils_Finalize(); }

  std::string Logged() {
    const std::lock_guard lock(mutex_);
    return logged_;
  }

  // Until the object is gone, the process may open nothing more.
  class NoNewDescriptors {
   public:
    NoNewDescriptors() {
      getrlimit(RLIMIT_NOFILE, &saved_);
      const int lowestFree = fcntl(0, F_DUPFD_CLOEXEC, 0);
      close(lowestFree);
      const rlimit none = {static_cast<rlim_t>(lowestFree), saved_.rlim_max};
      setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoNewDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

   private:
    rlimit saved_{};
  };

 private:
  std::mutex mutex_;
  std::string logged_;
};

TEST_F(EventChannelTest, OutOfDescriptorsItRestsBetweenTriesSaysSoOnceASecondAndThenTakesTheSender) {
  const SerialQueueRef requests = SerialQueue::Create("requests");
  sockaddr_ip loopback;
  StringToSockAddr("127.0.0.1", loopback);
  EventChannel channel;
  ASSERT_EQ(channel.Listen(loopback), kNoErr);
  const orvik::UniqueFd sender(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::promise<OSStatus> started;
  requests->Sync(
      [&] { channel.Start(nullptr, requests, [&started](OSStatus err) { started.set_value(err); }); });

  {
    const NoNewDescriptors exhausted;
    const sockaddr_in address = {.sin_family = AF_INET,
                                 .sin_port = htons(static_cast<uint16_t>(channel.port())),
                                 .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ASSERT_EQ(connect(sender.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // what it does meanwhile is the point
  }
  EXPECT_EQ(started.get_future().get(), kNoErr);

  // One line a second, each with the tries held back since the last; a try every 100 ms makes about ten.
  const std::string logged = Logged();
  const std::regex complaint(std::string(kComplaint) + R"(: .*EMFILE \((\d+) more unlogged\))");
  int lines = 0;
  for (auto line = std::sregex_iterator(logged.begin(), logged.end(), complaint);
       line != std::sregex_iterator(); ++line, ++lines) {
    EXPECT_LE(std::stoi((*line)[1]), 20) << (*line)[0];
  }
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, 4);
}

}  // namespace
}  // namespace airplay
