#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string_view>
#include <vector>

#include "zorev/framework/message.h"

namespace quarn {

inline void PrintTo(const Json& json, std::ostream* out) { *out << json.dump(); }

namespace test {

inline Json json(std::string_view text) { return Json::parse(text).value(); }

// Stands where the other services would, and keeps what one service sends them.
class Outbox : public IMessageSender {
 public:
  struct Sent {
    std::string target;
    MessageId id;
    Json data;
  };
  using Filter = std::function<bool(const Sent&)>;

  static Filter withId(MessageId id) {
    return [id](const Sent& sent) { return sent.id == id; };
  }
  static Filter toApps(const std::string& command) {
    return [command](const Sent& sent) {
      return sent.target == kServiceClientcomm && sent.data["packet"]["command"].asString() == command;
    };
  }

  void sendMessage(const std::string& target, std::unique_ptr<const Message> message) override {
    const std::lock_guard lock(mutex_);
    sent_.push_back({target, message->id, message->data});
    arrived_.notify_all();
  }

  // Waits for the oldest matching message, removes it and returns its body.
  Json take(const Filter& filter) {
    std::unique_lock lock(mutex_);
    const auto find = [&] { return std::find_if(sent_.begin(), sent_.end(), filter); };
    if (!arrived_.wait_for(lock, std::chrono::seconds(40), [&] { return find() != sent_.end(); })) {
      ADD_FAILURE() << "the awaited message never came";
      return {};
    }
    Json data = find()->data;
    sent_.erase(find());
    return data;
  }

  // The same for all that have come so far.
  std::vector<Json> takeAll(const Filter& filter) {
    const std::lock_guard lock(mutex_);
    std::vector<Json> bodies;
    for (const Sent& sent : sent_) {
      if (filter(sent)) bodies.push_back(sent.data);
    }
    std::erase_if(sent_, filter);
    return bodies;
  }

  // Waits for the answer to a command, and returns its result code.
  int resultOf(int request_id) {
    const Json answer = take([&](const Sent& sent) {
      return toApps("notifyRequestResult")(sent) && sent.data["packet"]["requestId"].asInt() == request_id;
    });
    return answer.isNull() ? -1 : answer["packet"]["resultCode"].asInt();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Sent> sent_;
};

}  // namespace test
}  // namespace quarn
