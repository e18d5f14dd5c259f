#include "airplay/ptp/network_access_context.h"

#include "airplay/ptp/log.h"
#include "utility/thread.h"

namespace airplay::ptp {

std::shared_ptr<NetworkAccessContext> NetworkAccessContext::Acquire(const std::string& interfaceName) {
  static std::mutex mutex;
  static std::weak_ptr<NetworkAccessContext> shared;
  const std::lock_guard lock(mutex);
  if (auto existing = shared.lock()) return existing;

  auto networkInterface = NetIf::Create(interfaceName);
  if (!networkInterface) return nullptr;
  auto created = std::make_shared<NetworkAccessContext>(std::move(networkInterface));
  shared = created;
  return created;
}

NetworkAccessContext::NetworkAccessContext(std::unique_ptr<NetIf> networkInterface)
    : networkInterface_(std::move(networkInterface)) {
  PTP_LOG(VERBOSE, "Starting event port thread");
  selectThread_ = std::thread([this] { ReceiveUntilFatal(); });
}

NetworkAccessContext::~NetworkAccessContext() {
  networkInterface_->Shutdown();
  selectThread_.join();
}

void NetworkAccessContext::AddListener(Listener& listener) {
  const std::lock_guard lock(listenersMutex_);
  listeners_.push_back(&listener);
}

void NetworkAccessContext::RemoveListener(Listener& listener) {
  const std::lock_guard lock(listenersMutex_);
  std::erase(listeners_, &listener);
}

void NetworkAccessContext::AdmitSource(const LinkLayerAddress& source) {
  const std::lock_guard lock(sourcesMutex_);
  sources_.push_back(source);
  networkInterface_->AdmitOnlyFrom(sources_);
}

void NetworkAccessContext::DropSource(const LinkLayerAddress& source) {
  const std::lock_guard lock(sourcesMutex_);
  if (const auto found = std::ranges::find(sources_, source); found != sources_.end()) sources_.erase(found);
  networkInterface_->AdmitOnlyFrom(sources_);
}

void NetworkAccessContext::ReceiveUntilFatal() {
  orvik::SetThreadName("ptp-receive");
  PTP_LOG(VERBOSE, "ptpNetworkAccessContextThread");
  NetIf::Datagram datagram;
  for (NetResult result = nNetFail; result != eNetFatal;) {
    result = networkInterface_->Receive(datagram);
    if (result == nNetFail) continue;
    const std::lock_guard lock(listenersMutex_);
    for (Listener* listener : listeners_) listener->OnDatagram(result == eNetSucceed ? &datagram : nullptr);
  }
  PTP_LOG(ERROR, "failed while checking for network messages");
}

}  // namespace airplay::ptp
