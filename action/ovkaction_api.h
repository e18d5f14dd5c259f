#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "action/action_result.h"

namespace orvik {

using SettingValue = std::variant<bool, int32_t, double, std::string>;
using Settings = std::map<std::string, SettingValue>;

struct MountRequest {
  std::string source;
  std::string filesystemtype;
  std::string username;
  std::string password;
  std::string options;
};

struct ShareListRequest {
  std::string name;
  std::string username;
  std::string password;
  std::string sharetype;  // such as "Disk"
};

class OVKActionObserver {
 public:
  struct NameChange {
    std::string name;
    std::string ip_address;
  };
  // A known host has moved, or these settings have changed.
  using Event = std::variant<NameChange, Settings>;

  virtual ~OVKActionObserver() = default;
  // On the service's worker thread.
  virtual void Notify(const Event& event) = 0;
};

// The action service's chores. Between Init and Term each call waits for its answer, except Announcement.
// Lists are joined by ":".
class OVKActionAPI {
 public:
  virtual ~OVKActionAPI() = default;

  // An empty device name means that there is none.
  virtual void Init(const std::string& rwdata_dir, const std::string& ethernet_device,
                    const std::string& wireless_device) = 0;
  virtual void Term() = 0;

  // Gives the mount point. Unmounting only marks a mount idle; it goes ten minutes later.
  virtual ActionResult Mount(const MountRequest& request) = 0;
  virtual ActionStatus Unmount(const std::string& mountpoint) = 0;
  virtual ActionStatus UnmountAll() = 0;

  virtual std::optional<std::string> NMBLookup(const std::string& name) = 0;
  virtual std::optional<std::string> NMBReverseLookup(const std::string& ip_address) = 0;
  virtual ActionStatus WakeOnLan(const std::string& mac_address) = 0;
  virtual ActionResult IpToMacAddr(const std::string& ip_address) = 0;

  virtual ActionResult SMBNameShareList(const ShareListRequest& request) = 0;
  virtual ActionResult SMBNameList() = 0;
  // The keys are "protocol" and "ip_address".
  virtual ActionResult SMBNameProperty(const std::string& name, const std::string& key) = 0;
  virtual ActionStatus SMBNameRemove(const std::string& name) = 0;

  virtual void Announcement(const std::string& sender, const std::string& message,
                            const std::string& payload) = 0;
  virtual std::optional<SettingValue> GetSetting(const std::string& id) = 0;

  virtual void SetObserver(std::weak_ptr<OVKActionObserver> observer) = 0;
};

}  // namespace orvik
