#pragma once

#include "action/host_table.h"
#include "action/mount_table.h"
#include "action/settings_map.h"
#include "utility/worker.h"

namespace orvik {

// The action service. Its worker thread "act-mess" owns all state, serves one request at a time, and between
// requests lets things expire, about once a second.
class OVKAction final : public OVKActionAPI {
 public:
  // The service has no process-wide state to set up.
  static void InitClass() {}
  static void TermClass() {}

  ~OVKAction() override { Term(); }

  void Init(const std::string& rwdata_dir, const std::string& ethernet_device,
            const std::string& wireless_device) override;
  // Unmounts everything.
  void Term() override;

  ActionResult Mount(const MountRequest& request) override;
  ActionStatus Unmount(const std::string& mountpoint) override;
  ActionStatus UnmountAll() override;
  std::optional<std::string> NMBLookup(const std::string& name) override;
  std::optional<std::string> NMBReverseLookup(const std::string& ip_address) override;
  ActionStatus WakeOnLan(const std::string& mac_address) override;
  ActionResult IpToMacAddr(const std::string& ip_address) override;
  ActionResult SMBNameShareList(const ShareListRequest& request) override;
  ActionResult SMBNameList() override;
  ActionResult SMBNameProperty(const std::string& name, const std::string& key) override;
  ActionStatus SMBNameRemove(const std::string& name) override;
  void Announcement(const std::string& sender, const std::string& message,
                    const std::string& payload) override;
  std::optional<SettingValue> GetSetting(const std::string& id) override;
  void SetObserver(std::weak_ptr<OVKActionObserver> observer) override;

 private:
  std::chrono::milliseconds KeepHouse();
  void ExpirationChecks();
  void Notify(const OVKActionObserver::Event& event) const;

  bool running_ = false;  // the owner's

  Machine machine_;
  MountTable mounts_{machine_, "/opt/action/mnt"};
  HostTable hosts_{machine_};
  SettingsMap settings_;
  std::vector<std::string> wake_devices_;
  std::weak_ptr<OVKActionObserver> observer_;
  SteadyTime last_expiry_;

  Worker worker_;
};

}  // namespace orvik
