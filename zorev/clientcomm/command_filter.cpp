#include "zorev/clientcomm/command_filter.h"

#include <algorithm>

namespace quarn {

void CommandFilter::addNonBlockingCommand(std::string command) {
  std::lock_guard lock(mutex_);
  non_blocking_commands_.push_back(std::move(command));
}

void CommandFilter::addBlockingSocket(SocketId id) {
  std::lock_guard lock(mutex_);
  blocking_sockets_.push_back(id);
}

void CommandFilter::removeBlockingSocket(SocketId id) {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(blocking_sockets_, id);
  if (found != blocking_sockets_.end()) blocking_sockets_.erase(found);
}

bool CommandFilter::isBlocking(SocketId id, std::string_view command) const {
  std::lock_guard lock(mutex_);
  return !passes(command) && std::ranges::count(blocking_sockets_, id) > 0;
}

std::vector<SocketId> CommandFilter::getBlockingSocketList(std::string_view command) const {
  std::lock_guard lock(mutex_);
  return passes(command) ? std::vector<SocketId>() : blocking_sockets_;
}

bool CommandFilter::passes(std::string_view command) const {
  return std::ranges::count(non_blocking_commands_, command) > 0;
}

}  // namespace quarn
