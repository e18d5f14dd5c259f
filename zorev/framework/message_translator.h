#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "zorev/common/message_id.h"

namespace quarn {

// A routing table: says which service handles a peer's command, and as which message.
class MessageTranslator {
 public:
  struct CommandItem {
    std::string_view command;
    const char* serviceName;
    MessageId messageId;
  };

  explicit constexpr MessageTranslator(std::span<const CommandItem> table) : msg_cmd_table_(table) {}

  // Exact and case-sensitive.
  constexpr std::optional<CommandItem> getMessageCommandItem(std::string_view command) const {
    for (const CommandItem& item : msg_cmd_table_) {
      if (item.command == command) return item;
    }
    return std::nullopt;
  }

 private:
  std::span<const CommandItem> msg_cmd_table_;
};

}  // namespace quarn
