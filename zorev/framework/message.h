#pragma once

#include <memory>
#include <string>

#include "zorev/common/json.h"
#include "zorev/common/message_id.h"

namespace quarn {

// One piece of work for a service. Built once and owned by one party at a time.
struct Message {
  MessageId id;
  std::string sender;  // for the trace only
  Json data;
};

// Delivers messages to services by name. Called from any thread.
class IMessageSender {
 public:
  virtual ~IMessageSender() = default;
  virtual void sendMessage(const std::string& target, std::unique_ptr<const Message> message) = 0;
};

}  // namespace quarn
