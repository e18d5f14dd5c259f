#include "action/mount_table.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "action/mount_data.h"
#include "utility/c_ptr.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

constexpr char kCifs[] = "cifs";
constexpr int kMountFlags = MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME;
constexpr std::chrono::minutes kIdleLifetime(10);

void ExpectReadable(const std::string& target) {
  struct stat status {};
  if (!OVK_EXPECT(stat(target.c_str(), &status) == 0) || !OVK_EXPECT(S_ISDIR(status.st_mode))) return;
  const CPtr<DIR, closedir> directory(opendir(target.c_str()));
  if (OVK_EXPECT(directory != nullptr)) OVK_EXPECT(readdir(directory.get()) != nullptr);
}

bool RemoveTarget(const std::string& target) { return OVK_EXPECT(rmdir(target.c_str()) == 0); }

}  // namespace

ActionResult MountTable::Mount(const MountRequest& request) {
  const std::string& source = request.source;
  if (!OVK_EXPECT(request.filesystemtype == kCifs) || !OVK_EXPECT(source.starts_with("//"))) return {};
  const auto data = BuildMountData(request);
  if (!OVK_EXPECT_AS(data.has_value(), "username.find(',') == npos")) return {ActionStatus::kInvalidArgument};

  const std::string key = request.filesystemtype + ":" + request.username + ":" + source;
  if (const SMBMountFailure* failure = mount_failure_map_.Find(key)) {
    DebugLog::Output(DebugLog::ERROR, "Using cached mount failure for source %s errno %d\n", source.c_str(),
                     failure->error_number);
    return {ErrorNumberToStatus(failure->error_number)};
  }
  const auto existing = mount_map_.find(key);
  if (existing == mount_map_.end()) return MountNew(key, source, *data);

  SMBMount& mount = existing->second;
  DebugLog::Output(DebugLog::VERBOSE, "Already mounted source %s at %s\n", source.c_str(),
                   mount.target.c_str());
  mount.idle_since.reset();
  ++mount.reuse_count;
  return {ActionStatus::kSuccess, mount.target};
}

// A crash leaves directories behind, some of them still mounted.
void MountTable::ClearNextTarget() {
  struct stat status {};
  const auto is_free = [&](const std::string& target) {
    // A mount whose host has gone answers lstat with an error of its own, but rmdir with EBUSY.
    return rmdir(target.c_str()) == 0 || (errno != EBUSY && lstat(target.c_str(), &status) != 0);
  };
  while (!is_free(NextTarget())) ++mount_count_;
}

ActionResult MountTable::MountNew(const std::string& key, const std::string& source,
                                  const std::string& data) {
  ClearNextTarget();
  const std::string target = NextTarget();
  DebugLog::Output(DebugLog::VERBOSE,
                   "Mounting: Source: %s Target: %s filesystemtype: %s mountflags: %d options: %s\n",
                   source.c_str(), target.c_str(), kCifs, kMountFlags, HidePasswords(data).c_str());

  const bool made = OVK_EXPECT(mkdir(target.c_str(), 0700) == 0);
  const int error_number = made ? machine_.Mount(source, target, kCifs, kMountFlags, data) : errno;
  if (!OVK_EXPECT(error_number == 0)) {
    const bool cached = error_number == EHOSTUNREACH || error_number == EINPROGRESS;
    DebugLog::Output(DebugLog::ERROR, "Mount fail: errno %d: %s -> %s %s\n", error_number, source.c_str(),
                     target.c_str(), cached ? "(cached)" : "");
    RemoveTarget(target);
    if (cached) mount_failure_map_.Add(key, {source, error_number}, machine_.Now());
    return {ErrorNumberToStatus(error_number)};
  }

  DebugLog::Output(DebugLog::INFO, "Mounted: %s -> %s\n", source.c_str(), target.c_str());
  mount_map_[key] = {source, target};
  ++mount_count_;
  ExpectReadable(target);
  return {ActionStatus::kSuccess, target};
}

ActionStatus MountTable::MarkIdle(const std::string& mountpoint) {
  for (auto& [key, mount] : mount_map_) {
    if (mount.target != mountpoint) continue;
    DebugLog::Output(DebugLog::VERBOSE, "Idled mount %s at %s\n", mount.source.c_str(), mount.target.c_str());
    mount.idle_since = machine_.Now();
    return ActionStatus::kSuccess;
  }
  DebugLog::Output(DebugLog::ERROR, "Mount point %s not found\n", mountpoint.c_str());
  return ActionStatus::kNotFound;
}

void MountTable::MarkAllIdle() {
  if (mount_map_.empty()) DebugLog::Output(DebugLog::INFO, "Unmount all: Nothing mounted\n");
  for (auto& [key, mount] : mount_map_) {
    DebugLog::Output(DebugLog::INFO, "Unmount all: %s %s at %s\n",
                     mount.idle_since ? "Already idle" : "Idled mount", mount.source.c_str(),
                     mount.target.c_str());
    if (!mount.idle_since) mount.idle_since = machine_.Now();
  }
}

void MountTable::Expire() {
  const SteadyTime now = machine_.Now();
  std::erase_if(mount_map_, [&](const auto& entry) {
    const SMBMount& mount = entry.second;
    if (!mount.idle_since || now - *mount.idle_since <= kIdleLifetime) return false;
    if (!OVK_EXPECT(ProcessUnmount(mount.target) == ActionStatus::kSuccess)) return false;
    if (RemoveTarget(mount.target)) {
      DebugLog::Output(DebugLog::INFO, "Expired mount: %s at %s (Reused %d times)\n", mount.source.c_str(),
                       mount.target.c_str(), mount.reuse_count);
    }
    return true;
  });
  mount_failure_map_.Expire(now, [](const std::string&, const SMBMountFailure& failure) {
    DebugLog::Output(DebugLog::INFO, "Expired cached mount failure: %s\n", failure.source.c_str());
  });
}

void MountTable::UnmountEverything() {
  for (const auto& [key, mount] : mount_map_) {
    ProcessUnmount(mount.target);
    RemoveTarget(mount.target);
  }
  mount_map_.clear();
}

ActionStatus MountTable::ProcessUnmount(const std::string& target) {
  int error_number = machine_.Unmount(target, MNT_DETACH);
  if (error_number == 0) {
    DebugLog::Output(DebugLog::VERBOSE, "Unmounted: %s\n", target.c_str());
    return ActionStatus::kSuccess;
  }
  DebugLog::Output(DebugLog::ERROR, "OVKAction::ProcessUnmount: MNT_DETACH: %s failed: errno %d\n",
                   target.c_str(), error_number);

  error_number = machine_.Unmount(target, MNT_FORCE);
  if (error_number == 0) {
    DebugLog::Output(DebugLog::INFO, "Unmounted (forced): %s\n", target.c_str());
  } else {
    DebugLog::Output(DebugLog::ERROR, "OVKAction::ProcessUnmount: MNT_FORCE: %s failed: errno %d\n",
                     target.c_str(), error_number);
  }
  return ErrorNumberToStatus(error_number);
}

}  // namespace orvik
