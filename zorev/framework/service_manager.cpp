#include "zorev/framework/service_manager.h"

#include <map>
#include <mutex>

#include "zorev/common/log.h"

namespace quarn {
namespace {

constexpr char kServiceNotFound[] = "Service not found";

struct Entry {
  std::shared_ptr<Service> service;
  // Held while the service is started, finished or inspected. Taken before the service's pauseHandling().
  std::mutex lifecycle;

  bool isStarted() const { return service->getServiceState() == ServiceState::STARTED; }
};

void startIfStopped(const std::string& name, Entry& entry) {
  // Tested before locking too: the caller may be this very service, while finishAll holds the lock to join
  // it.
  if (entry.isStarted()) return;
  std::lock_guard lock(entry.lifecycle);
  if (entry.isStarted()) return;
  entry.service->start();
  QUARN_LOG_INFO("service started: {}", name);
  const auto paused = entry.service->pauseHandling();
  QUARN_LOG_INFO("\n{}", entry.service->dump("config"));
}

void finishIfStarted(const std::string& name, Entry& entry) {
  std::lock_guard lock(entry.lifecycle);
  if (!entry.isStarted()) return;
  entry.service->finish();
  QUARN_LOG_INFO("service finished: {}", name);
}

}  // namespace

// The registry. Services refer to it weakly, so it goes with the manager.
class ServiceManager::Sender : public IMessageSender {
 public:
  void sendMessage(const std::string& target, std::unique_ptr<const Message> message) override {
    if (Entry* entry = find(target)) {
      entry->service->postMessage(std::move(message));
    } else {
      QUARN_ASSERT(0);
    }
  }

  Entry* find(const std::string& name) {
    const auto found = registry.find(name);
    return found == registry.end() ? nullptr : &found->second;
  }

  std::map<std::string, Entry> registry;
};

ServiceManager::ServiceManager() : sender_(std::make_shared<Sender>()) {}

ServiceManager::~ServiceManager() = default;

void ServiceManager::registerService(const std::shared_ptr<Service>& service) {
  service->setMessageSender(sender_);
  Entry& entry = sender_->registry[service->getName()];
  if (!entry.service) entry.service = service;
  QUARN_LOG_INFO("service registered: {}", service->getName());
}

bool ServiceManager::start(const std::string& name) {
  Entry* entry = sender_->find(name);
  if (!entry) {
    QUARN_ASSERT(0);
    return false;
  }
  std::lock_guard lock(entry->lifecycle);
  return entry->service->start(shared_from_this());
}

void ServiceManager::startAll() {
  for (auto& [name, entry] : sender_->registry) startIfStopped(name, entry);
}

void ServiceManager::finishAll() {
  // The speaker service goes first, or its controller could start the others again behind us.
  if (Entry* speaker = sender_->find(kServiceSpeaker)) finishIfStarted(kServiceSpeaker, *speaker);
  finishAllOthers(kServiceSpeaker);
}

void ServiceManager::finishAllOthers(const std::string& name) {
  for (auto& [other, entry] : sender_->registry) {
    if (other != name) finishIfStarted(other, entry);
  }
}

std::string ServiceManager::dump(const std::string& service, const std::string& target) {
  Entry* entry = sender_->find(service);
  if (!entry) return kServiceNotFound;
  std::lock_guard lock(entry->lifecycle);
  const auto paused = entry->service->pauseHandling();
  const std::string text = entry->service->dump(target);
  return text.empty() ? "unsupported target: " + target : text;
}

std::string ServiceManager::debug(const std::string& service, const std::string& target,
                                  const std::vector<std::string>& params) {
  Entry* entry = sender_->find(service);
  if (!entry) return kServiceNotFound;
  std::lock_guard lock(entry->lifecycle);
  const auto paused = entry->service->pauseHandling();
  return entry->service->debug(target, params);
}

}  // namespace quarn
