/*
 * Shares one PTP instance among the clocks of a sender device and starts, feeds and stops the PTP
 * stack for it. A process-wide table counts sessions per device under its own mutex, while each
 * group counts its peers under another. ForDevice hands out a counted reference, the first usable
 * AddPeer starts the stack, and the last release destroys the group, which drops its remaining
 * peers and stops the stack.
 */
#include "airplay/receiver/clock/ptp_group.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "airplay/ptp/log.h"
#include "airplay/ptp/ptp.h"
#include "utility/c_ptr.h"

namespace airplay {

constinit LogCategory gPTPClockLog{"AirTunesPTPClock", "PTPClock"};

namespace {

// A group is counted and destroyed under the mutex, so a device's old instance has stopped before its next
// starts.
struct SharedData {
  struct Device {
    std::unique_ptr<PTPGroup> group;
    int64_t sessions = 0;
  };
  std::mutex mutex;
  std::map<uint64_t, Device> devices;
};

SharedData& TheSharedData() {
  // Deliberately never destroyed, so a clock released late during process exit still finds the
  // mutex and the table.
  static SharedData& data = *new SharedData;
  return data;
}

// The first running interface with an IPv4 address, other than loopback; empty when there is none.
std::string ActiveNetworkInterface() {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) {
    AP_LOG(gPTPClockLog, kLogLevelError, "*%s(): error getting linked list of interfaces",
           "AirTunesPTPClock_CopyActiveNetworkInterface");
    return {};
  }
  const orvik::CPtr<ifaddrs, freeifaddrs> list(first);
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    // Tests two flags at once: running must be set and loopback clear.
    const bool active = (entry->ifa_flags & (IFF_RUNNING | IFF_LOOPBACK)) == IFF_RUNNING;
    if (active && entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) return entry->ifa_name;
  }
  return {};
}

// Without port or scope; empty for another family.
std::string NumericHost(const sockaddr_ip& address) {
  // Zero-filled, so it reads as an empty string when neither branch below writes to it.
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.sa.sa_family == AF_INET) inet_ntop(AF_INET, &address.v4.sin_addr, text.data(), text.size());
  if (address.sa.sa_family == AF_INET6) inet_ntop(AF_INET6, &address.v6.sin6_addr, text.data(), text.size());
  return text.data();
}

}  // namespace

std::shared_ptr<PTPGroup> PTPGroup::ForDevice(uint64_t clientDeviceID) {
  SharedData& shared = TheSharedData();
  const std::lock_guard lock(shared.mutex);
  // An empty table means that no group exists, so the stack's logging is set up with the first
  // device and taken down with the last.
  if (shared.devices.empty()) {
    ptp::ptpLogInit();
    ptp::ptpLogConfigure(ptp::PTP_LOG_LVL_ERROR);
  }
  SharedData::Device& device = shared.devices[clientDeviceID];
  if (device.sessions++ == 0) device.group = std::make_unique<PTPGroup>(clientDeviceID);

  // This deleter does not delete the group; it only gives back one session. Every ForDevice call
  // makes a separate shared_ptr with its own count, so two clocks of one device bring sessions to
  // 2, and the group goes when both have let go.
  const auto release = [&shared, clientDeviceID](PTPGroup*) {
    const std::lock_guard releasing(shared.mutex);
    // Erasing the entry runs ~PTPGroup with the table's mutex held, so the destructor must not
    // call ForDevice. It also has to come before the log shutdown below, since the destructor
    // still uses the stack.
    if (--shared.devices[clientDeviceID].sessions == 0) shared.devices.erase(clientDeviceID);
    if (shared.devices.empty()) ptp::ptpLogDeinit();
  };
  return {device.group.get(), release};
}

PTPGroup::~PTPGroup() {
  // DropPeer leaves peers_ alone, which keeps this iteration valid. Peers are removed before the
  // stack stops.
  for (const auto& [host, count] : peers_) DropPeer(host);
  if (ptpRunning_) ptp::ptpStop(clientDeviceID_);
}

OSStatus PTPGroup::AddPeer(const AirTunesPTPClockSettings& settings, const std::string& interfaceName,
                           const sockaddr_ip& address) {
  const std::lock_guard lock(mutex_);
  // Only the call that starts the stack has its settings and interface used. After a failed start
  // the flag stays false, so the next AddPeer tries again.
  if (!ptpRunning_) {
    const std::string name = interfaceName.empty() ? ActiveNetworkInterface() : interfaceName;
    ptpRunning_ =
        !name.empty() && ptp::ptpStart(name, clientDeviceID_, settings.priority1, settings.priority2);
  }
  const std::string host = NumericHost(address);
  if (!ptpRunning_ || host.empty()) return kParamErr;

  // A new host starts from zero, so only its first mention reaches the stack; a second session
  // naming it just raises the count to 2.
  if (++peers_[host] == 1) {
    ptp::ptpAddPeer(clientDeviceID_, host);
    AP_LOG(gPTPClockLog, kLogLevelNotice, "Device at ip address %s [if:%s] was added to the group [%lld]\n",
           host, interfaceName, clientDeviceID_);
  }
  return kNoErr;
}

OSStatus PTPGroup::RemovePeer(const sockaddr_ip& address) {
  const std::lock_guard lock(mutex_);
  // No peer is counted before the stack runs, so there is nothing to undo.
  if (!ptpRunning_) return kNoErr;
  const std::string host = NumericHost(address);
  if (host.empty()) return kParamErr;
  // A host that was never added goes from 0 to -1 here, and the test for <= 0 keeps its entry from
  // staying behind.
  if (--peers_[host] <= 0) {
    peers_.erase(host);
    DropPeer(host);
  }
  return kNoErr;
}

void PTPGroup::DropPeer(const std::string& host) const {
  ptp::ptpRemovePeer(clientDeviceID_, host);
  AP_LOG(gPTPClockLog, kLogLevelNotice, "Device at ip address %s was removed from the group [%lld]\n", host,
         clientDeviceID_);
}

ptp::PtpTimeData PTPGroup::Snapshot() const {
  // The flag is atomic so that it can be read without mutex_, which AddPeer holds while it starts
  // the stack.
  if (ptpRunning_) return ptp::ptpRefresh(clientDeviceID_);
  AP_LOG(gPTPClockLog, kLogLevelError, "ptp->ptpSettings.ptpRunning == 0");
  return {};
}

}  // namespace airplay
