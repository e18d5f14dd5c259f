#pragma once

#include <string>
#include <vector>

#include "zorev/common/server_info.h"

namespace quarn {

// The debug console's commands about the queue server. `args` starts with the command's own word.
class QueueServerConsole {
 public:
  using Args = std::vector<std::string>;

  // The access record, with its secrets masked.
  static std::string dump(const ServerInfo& server);
  // "queueapi getqueue" asks the server for the queue's modes, and blocks until it has answered.
  static std::string debugQueueApi(const Args& args, const ServerInfo& server, const std::string& queue_id);

  // "serverdelay SECONDS" and "servererr STATUS" only answer. Neither changes how requests are handled.
  static std::string debugServerDelay(const Args& args);
  std::string debugServerErrror(const Args& args);

 private:
  std::string error_body_;  // of the last "servererr" whose status has one
};

}  // namespace quarn
