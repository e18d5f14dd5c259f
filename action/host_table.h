#pragma once

#include <vector>

#include "action/expiring_map.h"
#include "action/host_file.h"
#include "action/ovkaction_api.h"

namespace orvik {

// The SMB hosts that the service has met, with their addresses and protocols, kept across restarts.
class HostTable {
 public:
  explicit HostTable(Machine& machine) : machine_(machine) {}

  void LoadNamePropertiesMap(const std::string& rwdata_dir);

  // When the host does not answer, its last known address.
  std::optional<std::string> Lookup(const std::string& name) { return ProcessNMBLookup(name, nullptr); }
  // Tries SMB1, then SMB2 and later, and notes which answered.
  ActionResult ListShares(const ShareListRequest& request);

  std::string Names() const;
  ActionResult Property(const std::string& name, const std::string& key) const;
  ActionStatus Remove(const std::string& name);

  // Looks up again each host that was last looked up over ten minutes ago, and returns those that have moved.
  std::vector<OVKActionObserver::NameChange> Refresh();
  void ExpireFailures();

 private:
  using NameChanges = std::vector<OVKActionObserver::NameChange>;

  struct NMBLookupFailure {
    int count = 0;
    int reused = 0;
  };

  // `refresh_changes` is null for a caller's own look-up.
  std::optional<std::string> ProcessNMBLookup(const std::string& name, NameChanges* refresh_changes);
  std::optional<std::string> Query(const std::string& name);
  void WriteNamePropertiesMap() const;

  Machine& machine_;
  std::string rwdata_dir_;
  SMBNamePropertiesMap smb_name_properties_map_;
  ExpiringMap<NMBLookupFailure> nmb_lookup_failure_map_{std::chrono::seconds(10)};
};

}  // namespace orvik
