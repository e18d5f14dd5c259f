#pragma once

#include "action/expiring_map.h"
#include "action/ovkaction_api.h"

namespace orvik {

// The mounted shares, each read-only in a numbered directory below one that must exist. A mount is shared by
// all requests for its source and user. An unreachable host is not tried again for a minute.
class MountTable {
 public:
  MountTable(Machine& machine, std::string directory) : machine_(machine), directory_(std::move(directory)) {}

  ActionResult Mount(const MountRequest& request);
  ActionStatus MarkIdle(const std::string& mountpoint);
  void MarkAllIdle();

  // Unmounts what has been idle for ten minutes, and forgets old failures.
  void Expire();
  void UnmountEverything();

 private:
  struct SMBMount {
    std::string source;
    std::string target;
    std::optional<SteadyTime> idle_since;
    int reuse_count = 0;
  };
  struct SMBMountFailure {
    std::string source;
    int error_number;
  };

  ActionResult MountNew(const std::string& key, const std::string& source, const std::string& data);
  std::string NextTarget() const { return directory_ + "/" + std::to_string(mount_count_ + 1); }
  void ClearNextTarget();
  ActionStatus ProcessUnmount(const std::string& target);

  Machine& machine_;
  const std::string directory_;
  std::map<std::string, SMBMount> mount_map_;
  ExpiringMap<SMBMountFailure> mount_failure_map_{std::chrono::minutes(1)};
  int mount_count_ = 0;
};

}  // namespace orvik
