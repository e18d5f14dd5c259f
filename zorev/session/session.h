#pragma once

#include <string>
#include <vector>

#include "zorev/common/packet.h"

namespace quarn {

// Who casts, as the app said in "startSession".
struct AppInfo {
  std::string app_id;
  std::string app_name;
  std::string credential;  // a secret of the app
};

// A casting session: one app under a random id, and the connections that take part.
class Session {
 public:
  explicit Session(AppInfo app) : id_(generateId()), app_(std::move(app)) {}

  const std::string& getId() const { return id_; }
  const AppInfo& getAppInfo() const { return app_; }
  // In the order of binding, without duplicates.
  const std::vector<SocketId>& getSocketList() const { return sockets_; }

  void bindSocket(SocketId id);
  void unbindSocket(SocketId id);

  // The debug console's view.
  std::string dump() const;

 private:
  static std::string generateId();

  std::string id_;
  AppInfo app_;
  std::vector<SocketId> sockets_;
};

}  // namespace quarn
