// The event channel when the sender connects while the process has no descriptor to spare, and when the
// sender takes none of the commands sent to it.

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
#include <vector>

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

  // `started_` hears when the sender has connected.
  void Start() {
    sockaddr_ip loopback;
    StringToSockAddr("127.0.0.1", loopback);
    ASSERT_EQ(channel_.Listen(loopback), kNoErr);
    requests_->Sync(
        [&] { channel_.Start(nullptr, requests_, [this](OSStatus err) { started_.set_value(err); }); });
  }

  void ConnectTheSender() {
    const sockaddr_in address = {.sin_family = AF_INET,
                                 .sin_port = htons(static_cast<uint16_t>(channel_.port())),
                                 .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ASSERT_EQ(connect(sender_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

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

  const SerialQueueRef requests_ = SerialQueue::Create("requests");
  EventChannel channel_;
  const orvik::UniqueFd sender_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::promise<OSStatus> started_;

 private:
  std::mutex mutex_;
  std::string logged_;
};

TEST_F(EventChannelTest, OutOfDescriptorsItRestsBetweenTriesSaysSoOnceASecondAndThenTakesTheSender) {
  Start();
  {
    const NoNewDescriptors exhausted;
    ConnectTheSender();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // what it does meanwhile is the point
  }
  EXPECT_EQ(started_.get_future().get(), kNoErr);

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

TEST_F(EventChannelTest, ASenderThatAnswersNothingLosesItsChannelOnceTooManyCommandsWait) {
  Start();
  ConnectTheSender();
  ASSERT_EQ(started_.get_future().get(), kNoErr);

  // Far more than a sender that answers ever leaves waiting.
  constexpr int kSent = 200;
  // Shared with the completions, which a failing channel may run after the test.
  const auto answers = std::make_shared<std::vector<std::promise<OSStatus>>>(kSent);
  int taken = 0;
  OSStatus refused = kNoErr;
  while (taken < kSent && !refused) {
    refused = channel_.Send(
        std::nullopt, {{"type", "requestUI"}},
        [answers, taken](OSStatus status, DictionaryView) { (*answers)[taken].set_value(status); });
    if (!refused) ++taken;
  }
  ASSERT_EQ(refused, kNoResourcesErr);
  EXPECT_GT(taken, 8);
  for (int waiting = 0; waiting < taken; ++waiting) {
    EXPECT_EQ((*answers)[waiting].get_future().get(), kConnectionErr) << waiting;
  }
  EXPECT_EQ(channel_.Send(std::nullopt, {{"type", "requestUI"}}, {}), kUnsupportedErr);

  // The connection is closed behind the one command that was written.
  char unread[4096];
  ssize_t length = 0;
  while ((length = recv(sender_.get(), unread, sizeof unread, 0)) > 0) {
  }
  EXPECT_EQ(length, 0);
  const std::string logged = Logged();
  const std::regex ended("### Event channel to [^\n]* ended");
  EXPECT_EQ(std::distance(std::sregex_iterator(logged.begin(), logged.end(), ended), std::sregex_iterator()),
            1)
      << logged;
}

}  // namespace
}  // namespace airplay
