#include "zorev/framework/message_core.h"

#include "zorev/common/log.h"
#include "zorev/common/mask.h"

namespace quarn {

void MessageCore::postMessage(std::unique_ptr<const Message> message) {
  std::lock_guard lock(queue_mutex_);
  QUARN_LOG_TRACE("msg send: {}->{},0x{:08x},{}", message->sender, name_, uint32_t{message->id},
                  maskedDump(message->data));
  queue_.push_back(std::move(message));
  queue_signal_.notify_one();
}

void MessageCore::postMessage(MessageId id, const Json& data) {
  postMessage(std::make_unique<const Message>(Message{id, name_, data}));
}

void MessageCore::postWork(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(work));
  queue_signal_.notify_one();
}

void MessageCore::sendMessage(const std::string& target, std::unique_ptr<const Message> message) {
  if (const auto sender = sender_.lock()) sender->sendMessage(target, std::move(message));
}

void MessageCore::sendMessage(const std::string& target, MessageId id, const Json& data) {
  sendMessage(target, std::make_unique<const Message>(Message{id, name_, data}));
}

void MessageCore::sendMessage(const std::vector<std::string>& targets, MessageId id, const Json& data) {
  for (const std::string& target : targets) sendMessage(target, id, data);
}

void MessageCore::handleMessage(MessageId, const Json&) { QUARN_ASSERT(0); }

void MessageCore::loop() {
  while (const auto item = waitForItem()) {
    std::lock_guard lock(handling_mutex_);
    std::visit([this](const auto& alternative) { handle(alternative); }, *item);
  }
  clearQueue();
}

std::optional<MessageCore::Item> MessageCore::waitForItem() {
  std::unique_lock lock(queue_mutex_);
  queue_signal_.wait(lock, [this] { return stop_ || !queue_.empty(); });
  if (stop_) return std::nullopt;
  Item item = std::move(queue_.front());
  queue_.pop_front();
  return item;
}

void MessageCore::handle(const std::unique_ptr<const Message>& message) {
  const uint32_t id = message->id;
  QUARN_LOG_TRACE("msg recv: {}->{},0x{:08x},{}", message->sender, name_, id, maskedDump(message->data));
  handleMessage(message->id, message->data);
  QUARN_LOG_TRACE("msg end : {}->{},0x{:08x}", message->sender, name_, id);
}

void MessageCore::handle(const std::function<void()>& work) { work(); }

void MessageCore::setStopFlag(bool stop) {
  std::lock_guard lock(queue_mutex_);
  stop_ = stop;
  queue_signal_.notify_one();
}

void MessageCore::clearQueue() {
  std::lock_guard lock(queue_mutex_);
  queue_.clear();
}

}  // namespace quarn
