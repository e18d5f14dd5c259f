#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zorev/common/packet.h"

namespace quarn {

// The connections that no session has admitted, and the few commands that pass them in either direction.
// Thread-safe.
class CommandFilter {
 public:
  void addNonBlockingCommand(std::string command);

  // Blocks count: two of them take two removals.
  void addBlockingSocket(SocketId id);
  void removeBlockingSocket(SocketId id);

  bool isBlocking(SocketId id, std::string_view command) const;
  // The connections that must not get this command.
  std::vector<SocketId> getBlockingSocketList(std::string_view command) const;

 private:
  bool passes(std::string_view command) const;

  mutable std::mutex mutex_;
  std::vector<std::string> non_blocking_commands_;
  std::vector<SocketId> blocking_sockets_;
};

}  // namespace quarn
