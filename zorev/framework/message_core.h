#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zorev/framework/message.h"

namespace quarn {

// A named, unbounded queue of messages and the loop that handles them one at a time, in order.
// Posting and sending are safe from any thread and never wait for a handler.
class MessageCore {
 public:
  // `name` must be a literal.
  explicit MessageCore(const char* name) : name_(name) {}
  virtual ~MessageCore() = default;

  std::string getName() const { return name_; }

  // Kept weakly. Set before any thread sends.
  void setMessageSender(const std::shared_ptr<IMessageSender>& sender) { sender_ = sender; }

  // To this object's own queue. What is posted while the loop does not run waits for it.
  void postMessage(std::unique_ptr<const Message> message);
  void postMessage(MessageId id, const Json& data = {});

  // Queues `work` like a message, for a callback whose result does not fit a JSON body.
  void postWork(std::function<void()> work);

  // To other services. Without a sender the message is dropped.
  void sendMessage(const std::string& target, std::unique_ptr<const Message> message);
  void sendMessage(const std::string& target, MessageId id, const Json& data = {});
  void sendMessage(const std::vector<std::string>& targets, MessageId id, const Json& data = {});

  // Called by the loop. Tests may call it directly on an object whose loop does not run.
  virtual void handleMessage(MessageId id, const Json& data);

  // Waits for the message in hand and holds the next one back for as long as the lock is kept, so that
  // another thread can look at the handlers' state.
  [[nodiscard]] std::unique_lock<std::mutex> pauseHandling() { return std::unique_lock(handling_mutex_); }

 protected:
  // Handles messages until told to stop, then drops those still waiting.
  void loop();
  void setStopFlag(bool stop);
  void clearQueue();

 private:
  using Item = std::variant<std::unique_ptr<const Message>, std::function<void()>>;

  // Nothing once the stop flag is set.
  std::optional<Item> waitForItem();
  void handle(const std::unique_ptr<const Message>& message);
  void handle(const std::function<void()>& work);

  const char* const name_;
  std::weak_ptr<IMessageSender> sender_;
  std::mutex handling_mutex_;

  std::mutex queue_mutex_;  // guards queue_ and stop_
  std::condition_variable queue_signal_;
  std::deque<Item> queue_;
  bool stop_ = false;
};

}  // namespace quarn
