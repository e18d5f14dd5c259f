#include "zorev/session/session.h"

#include <fmt/core.h>

#include <algorithm>
#include <random>

#include "zorev/common/mask.h"

namespace quarn {

std::string Session::generateId() { return std::to_string(std::random_device()()); }

void Session::bindSocket(SocketId id) {
  if (std::ranges::count(sockets_, id) == 0) sockets_.push_back(id);
}

void Session::unbindSocket(SocketId id) { std::erase(sockets_, id); }

std::string Session::dump() const {
  std::string text = fmt::format(
      "sessionId  : {}\n"
      "app_id     : {}\n"
      "app_name   : {}\n"
      "credential : {}\n",
      id_, app_.app_id, app_.app_name, mask(app_.credential));
  for (size_t i = 0; i < sockets_.size(); ++i) text += fmt::format("socketId[{}]: {}\n", i, sockets_[i]);
  return text;
}

}  // namespace quarn
