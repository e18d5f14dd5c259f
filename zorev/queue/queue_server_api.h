#pragma once

// The REST interface of the cloud queue server: its requests and its window answer. Nothing here sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorev/common/server_info.h"
#include "zorev/queue/queue_window.h"
#include "zorev/util/httpclient/http_request.h"

namespace quarn {

// Asks for the items around the window's current one, and retries while the server is busy.
HttpRequest buildWindowRequest(const ServerInfo& server, const QueueWindow& window);
HttpRequest buildRepeatModeRequest(const ServerInfo& server, const QueueWindow& window, RepeatMode mode);
HttpRequest buildShuffleRequest(const ServerInfo& server, const QueueWindow& window, bool shuffle);
// Deletes the active items before `item_id`.
HttpRequest buildDeleteRequest(const ServerInfo& server, const std::string& queue_id,
                               const std::string& item_id);
// Asks for the queue's repeat mode and shuffle flag.
HttpRequest buildQueueRequest(const ServerInfo& server, const std::string& queue_id);

// A stretch of a queue, and whether it reaches the queue's ends.
struct WindowAnswer {
  std::vector<QueueItem> items;
  bool includes_head = false;
  bool includes_tail = false;
};

// Nothing if `body` is not JSON.
std::optional<WindowAnswer> parseWindowAnswer(std::string_view body);

}  // namespace quarn
