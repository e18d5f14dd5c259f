/*
 * Carries each request to the worker thread and its answer back. Requests that must be waited for
 * go through Call, while Init, Term, SetObserver and Announcement post a job. The tables,
 * settings, observer and expiry time are touched only inside those jobs or in KeepHouse, which
 * runs on the same worker, so the class takes no lock; new code must keep to that. Observers are
 * notified from there too.
 */
#include "action/ovkaction.h"

#include <utility>

#include "action/network_tools.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

constexpr std::chrono::seconds kExpiryPeriod(1);

// Returns the status as it came, so a failure is noted here and still reaches the caller.
ActionStatus ExpectSuccess(ActionStatus status) {
  OVK_EXPECT_AS(status == ActionStatus::kSuccess, "event.status == OVDBUS_ACTION_STATUS_SUCCESS");
  return status;
}

ActionResult ExpectSuccess(ActionResult result) {
  ExpectSuccess(result.status);
  return result;
}

}  // namespace

void OVKAction::Init(const std::string& rwdata_dir, const std::string& ethernet_device,
                     const std::string& wireless_device) {
  running_ = true;
  worker_.Start("act-mess", [this] { return KeepHouse(); });
  // The strings are captured by copy, as Init may return before the job runs.
  worker_.Post([=, this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKAction:ThreadLoop: Init\n");
    wake_devices_ = {ethernet_device, wireless_device};
    hosts_.LoadNamePropertiesMap(rwdata_dir);
  });
}

void OVKAction::Term() {
  // Makes a second call do nothing, such as the destructor's after an explicit Term, and also one
  // without Init.
  if (!std::exchange(running_, false)) return;
  worker_.Post([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKAction:ThreadLoop: Term\n");
    mounts_.UnmountEverything();
    // No refresh may hold up the end.
    last_expiry_ = machine_.Now();
    DebugLog::Output(DebugLog::INFO, "OVKAction:ThreadLoop: Quit\n");
  });
  worker_.Stop();
}

std::chrono::milliseconds OVKAction::KeepHouse() {
  if (machine_.Now() - last_expiry_ >= kExpiryPeriod) {
    ExpirationChecks();
    // Read again after the checks, so the period counts from their end: a round that starts at 10
    // s and takes 3 s puts the next one at 14 s or later.
    last_expiry_ = machine_.Now();
  }
  return kExpiryPeriod;
}

void OVKAction::ExpirationChecks() {
  for (const auto& change : hosts_.Refresh()) Notify(change);
  mounts_.Expire();
  hosts_.ExpireFailures();
}

void OVKAction::Notify(const OVKActionObserver::Event& event) const {
  // The lock keeps the observer alive during the call; one that is gone is passed over.
  if (const auto observer = observer_.lock()) observer->Notify(event);
}

void OVKAction::SetObserver(std::weak_ptr<OVKActionObserver> observer) {
  // Posted so that the observer never changes while the worker is notifying it.
  worker_.Post([this, observer = std::move(observer)] { observer_ = observer; });
}

ActionResult OVKAction::Mount(const MountRequest& request) {
  return ExpectSuccess(worker_.Call([&] { return mounts_.Mount(request); }));
}

ActionStatus OVKAction::Unmount(const std::string& mountpoint) {
  return ExpectSuccess(worker_.Call([&] { return mounts_.MarkIdle(mountpoint); }));
}

ActionStatus OVKAction::UnmountAll() {
  worker_.Call([&] { mounts_.MarkAllIdle(); });
  return ActionStatus::kSuccess;
}

std::optional<std::string> OVKAction::NMBLookup(const std::string& name) {
  return worker_.Call([&] { return hosts_.Lookup(name); });
}

std::optional<std::string> OVKAction::NMBReverseLookup(const std::string& ip_address) {
  return worker_.Call([&] { return ProcessNMBReverseLookup(machine_, ip_address); });
}

ActionStatus OVKAction::WakeOnLan(const std::string& mac_address) {
  worker_.Call([&] {
    // An empty device, for an interface that is absent, is skipped by SendWakeOnLan.
    for (const std::string& device : wake_devices_) SendWakeOnLan(machine_, device, mac_address);
  });
  // Nothing tells whether the machine woke.
  return ActionStatus::kSuccess;
}

ActionResult OVKAction::IpToMacAddr(const std::string& ip_address) {
  return ExpectSuccess(worker_.Call([&] { return IPToMacAddr(machine_, ip_address); }));
}

ActionResult OVKAction::SMBNameShareList(const ShareListRequest& request) {
  return ExpectSuccess(worker_.Call([&] { return hosts_.ListShares(request); }));
}

ActionResult OVKAction::SMBNameList() {
  return {ActionStatus::kSuccess, worker_.Call([&] { return hosts_.Names(); })};
}

ActionResult OVKAction::SMBNameProperty(const std::string& name, const std::string& key) {
  return ExpectSuccess(worker_.Call([&] { return hosts_.Property(name, key); }));
}

ActionStatus OVKAction::SMBNameRemove(const std::string& name) {
  return worker_.Call([&] { return hosts_.Remove(name); });
}

void OVKAction::Announcement(const std::string& sender, const std::string& message,
                             const std::string& payload) {
  worker_.Post([=, this] {
    // A "SettingDiscovered" gives an empty set here, so it signals nothing.
    if (Settings changes = settings_.ProcessAnnouncement(sender, message, payload); !changes.empty())
      Notify(std::move(changes));
  });
}

std::optional<SettingValue> OVKAction::GetSetting(const std::string& id) {
  auto value = worker_.Call([&] { return settings_.GetSetting(id); });
  // An unknown id counts as a failure for the check only; the caller gets nullopt.
  ExpectSuccess(value ? ActionStatus::kSuccess : ActionStatus::kFailure);
  return value;
}

}  // namespace orvik
