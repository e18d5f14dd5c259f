#pragma once

#include <gio/gio.h>

#include <string>

namespace orvik::bluetooth {

// A phone, as BlueZ knows it. Its transports share it, so it lasts as long as it has one.
class bt_device {
 public:
  // Asks BlueZ for the name. The connection must outlive this.
  bt_device(GDBusConnection* connection, std::string dbus_path);

  const std::string& dbus_path() const { return dbus_path_; }
  const std::string& addr() const { return addr_; }
  const std::string& name() const { return name_; }

  // Waits for BlueZ's answer, and logs a failure.
  void disconnect() const;

 private:
  GDBusConnection* const connection_;
  const std::string dbus_path_;
  const std::string addr_;  // "00:11:22:33:44:55"
  const std::string name_;
};

}  // namespace orvik::bluetooth
