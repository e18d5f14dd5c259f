#include "airplay/ptp/ptp.h"

#include <map>
#include <system_error>

#include "airplay/ptp/log.h"
#include "airplay/ptp/ptp_interface.h"

namespace airplay::ptp {
namespace {

constexpr uint8_t kDefaultPriority = 248;

// Both mutexes are needed to change the map, and either to read it. So a refresh never waits for a start or
// stop.
struct Registry {
  std::mutex controlMutex;
  std::mutex refreshMutex;
  std::map<uint64_t, std::unique_ptr<PTPInterface>> instances;

  PTPInterface* Find(uint64_t instanceId) const {
    const auto found = instances.find(instanceId);
    return found == instances.end() ? nullptr : found->second.get();
  }

  void Stop(uint64_t instanceId) {
    std::unique_lock lock(refreshMutex);
    const auto removed = instances.extract(instanceId);
    lock.unlock();
  }
};

// Never destroyed: a session may outlive main.
Registry& TheRegistry() {
  static Registry& registry = *new Registry;
  return registry;
}

}  // namespace

bool ptpStart(const std::string& interfaceName, uint64_t instanceId, uint8_t priority1, uint8_t priority2) {
  Registry& registry = TheRegistry();
  const std::lock_guard control(registry.controlMutex);
  registry.Stop(instanceId);
  try {
    auto context = NetworkAccessContext::Acquire(interfaceName);
    if (!context) return false;
    auto instance = std::make_unique<PTPInterface>(std::move(context), priority1, priority2);
    const std::lock_guard lock(registry.refreshMutex);
    registry.instances[instanceId] = std::move(instance);
    return true;
  } catch (const std::system_error&) {
    PTP_LOG(ERROR, "Error creating event port thread");
    return false;
  }
}

void ptpStop(uint64_t instanceId) {
  Registry& registry = TheRegistry();
  const std::lock_guard control(registry.controlMutex);
  registry.Stop(instanceId);
}

PtpTimeData ptpRefresh(uint64_t instanceId) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.refreshMutex);
  const PTPInterface* instance = registry.Find(instanceId);
  return instance ? instance->Refresh() : PtpTimeData{};
}

void ptpAddPeer(uint64_t instanceId, const std::string& host) {
  Registry& registry = TheRegistry();
  const std::lock_guard control(registry.controlMutex);
  if (PTPInterface* instance = registry.Find(instanceId)) instance->AddPeer(host);
}

void ptpRemovePeer(uint64_t instanceId, const std::string& host) {
  Registry& registry = TheRegistry();
  const std::lock_guard control(registry.controlMutex);
  if (PTPInterface* instance = registry.Find(instanceId)) instance->RemovePeer(host);
}

bool ptpTest(uint64_t instanceId, const std::string& interfaceName, const std::string& host) {
  if (interfaceName.empty() || host.empty() ||
      !ptpStart(interfaceName, instanceId, kDefaultPriority, kDefaultPriority)) {
    return false;
  }
  ptpAddPeer(instanceId, host);
  return true;
}

}  // namespace airplay::ptp
