// Lines of commands through the routing and the session and speaker services. A line starts with "c" if it
// comes from the speaker controller; any other first character names an app's connection.

#include <deque>

#include "utility/text.h"
#include "zorev/clientcomm/client_communicator_impl.h"
#include "zorev/common/log.h"
#include "zorev/session/session_manager_impl.h"
#include "zorev/speaker/speaker_communicator_impl.h"

using namespace quarn;

namespace {

// Delivers on the caller's thread, so that a run can be repeated.
class Router : public IMessageSender {
 public:
  void sendMessage(const std::string& target, std::unique_ptr<const Message> message) override {
    waiting_.emplace_back(target, *message);
  }

  void deliverTo(std::initializer_list<MessageCore*> services) {
    for (; !waiting_.empty(); waiting_.pop_front()) {
      const auto& [target, message] = waiting_.front();
      for (MessageCore* service : services) {
        if (service->getName() == target) service->handleMessage(message.id, message.data);
      }
    }
  }

 private:
  std::deque<std::pair<std::string, Message>> waiting_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
  const auto router = std::make_shared<Router>();
  ClientCommunicatorImpl apps(nullptr);
  SessionManagerImpl session;
  SpeakerCommunicatorImpl speaker;
  for (MessageCore* service : std::initializer_list<MessageCore*>{&apps, &session, &speaker}) {
    service->setMessageSender(router);
  }

  const std::string input(data, data + size);
  for (const std::string_view line : orvik::Split(input, '\n')) {
    if (line.empty()) continue;
    const std::string text(line.substr(1));
    if (line.front() == 'c') {
      speaker.handleMessage(kMsgSpeakerRequestFromController, Json::parse(text).value_or(Json()));
    } else {
      apps.onReceivePacket(static_cast<unsigned char>(line.front()) + 1U, text);
    }
    router->deliverTo({&session, &speaker});
  }
  return 0;
}
