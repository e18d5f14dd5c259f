#include "zorev/mdns/mdns_server_impl.h"

#include <chrono>
#include <utility>

#include "utility/utf8.h"
#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/common/sleep.h"
#include "zorev/framework/weak_singleton.h"

namespace quarn {
namespace {

namespace dns_sd = orvik::dns_sd;

constexpr size_t kMaxNameSize = 255;
// With "-" and the 32 digits of the device id, this fills the 63 bytes of a DNS label.
constexpr size_t kMaxRegisteredModelSize = 30;
// Lets the apps' caches forget the old record.
constexpr std::chrono::seconds kRenamePause{3};

constexpr char kTxtFriendlyName[] = "fn";
constexpr char kProtocolVersion[] = "1";

std::string instanceName(std::string_view model_name, std::string_view device_id) {
  return fmt::format("{}-{}", model_name, device_id);
}

void logSettings(const MdnsServer::Config& config) {
  QUARN_LOG_DEBUG("## DNS Setting ##");
  QUARN_LOG_DEBUG(" domainName   : local");
  QUARN_LOG_DEBUG(" serviceName  : {}", config.serviceName);
  QUARN_LOG_DEBUG(" serviceType  : {}", config.serviceType);
  QUARN_LOG_DEBUG(" modelName    : {}", config.modelName);
  QUARN_LOG_DEBUG(" capability   : {}", config.capability);
  QUARN_LOG_DEBUG(" portNumber   : {}", config.port);
  QUARN_LOG_DEBUG(" device Id    : {}", config.deviceId);
  QUARN_LOG_DEBUG(" friendlyName : {}", config.friendlyName);
}

}  // namespace

std::shared_ptr<MdnsServer> MdnsServer::getInstance() { return weakSingleton<MdnsServerImpl>(); }

bool MdnsServer::Config::verifyConfig(const Config& config) {
  const std::pair<const char*, size_t> sizes[] = {
      {"config.modelName_", config.modelName.size()},
      {"config.friendlyName_", config.friendlyName.size()},
      {"config.serviceName_", config.serviceName.size()},
      {"config.serviceType_", config.serviceType.size()},
  };
  for (const auto& [label, size] : sizes) {
    if (size > kMaxNameSize) {
      QUARN_LOG_CRITICAL("setConfig argument invalid {}:{}", label, size);
      return false;
    }
  }
  return true;
}

MdnsServerImpl::MdnsServerImpl() { config_.serviceName = instanceName(config_.modelName, config_.deviceId); }

bool MdnsServerImpl::setConfig(const Config& config) {
  if (!Config::verifyConfig(config)) return false;
  config_ = config;
  config_.serviceName = instanceName(config_.modelName, config_.deviceId);
  QUARN_LOG_TRACE("serviceName : {}", config_.serviceName);
  return true;
}

void MdnsServerImpl::start() {
  QUARN_LOG_DEBUG("config.useDaemon_:{}", config_.useDaemon);
  QUARN_LOG_DEBUG("config.autoStart_:{}", config_.autoStart);
  if (config_.autoStart) {
    procStartServer();
    if (server_state_ == ServerState::kFailed) QUARN_LOG_ERROR("mdns server start failed.");
  }
  Service::start();
}

void MdnsServerImpl::finish() {
  finishing_.request_stop();
  Service::finish();
  finishing_ = {};
  stopServer();
}

void MdnsServerImpl::handleMessage(MessageId id, const Json& data) {
  switch (id) {
    case kMsgMdnsSetConfig:
      return procSetConfig(data);
    case kMsgMdnsStartServer:
      return procStartServer();
    case kMsgMdnsStopServer:
      return stopServer();
    case kMsgMdnsChangeFriendlyName:
      return procChangeFriendlyName(data);
    default:
      QUARN_LOG_ERROR("[MdnsServer handlMessage Error]unknown command:{}", uint32_t{id});
  }
}

void MdnsServerImpl::procSetConfig(const Json& data) {
  const std::string& model_name = data[kJsonPacket][kJsonModelName].asString();
  const std::string& friendly_name = data[kJsonPacket][kJsonFriendlyName].asString();
  QUARN_LOG_DEBUG("[procSetConfig()] modelName:{}", model_name);
  QUARN_LOG_DEBUG("[procSetConfig()] friendlyName:{}", friendly_name);
  if (server_state_ != ServerState::kNotRegistered) {
    QUARN_LOG_ERROR("mdns server already started.");
    return;
  }
  Config config = config_;
  if (!model_name.empty()) config.modelName = model_name;
  if (!friendly_name.empty()) config.friendlyName = friendly_name;
  if (!setConfig(config)) QUARN_LOG_ERROR("mdns setConfig failed.");
}

void MdnsServerImpl::procStartServer() {
  if (server_state_ != ServerState::kNotRegistered) return;
  server_state_ = startServer() ? ServerState::kRegistered : ServerState::kFailed;
}

void MdnsServerImpl::procChangeFriendlyName(const Json& data) {
  Config config = config_;
  config.friendlyName = data[kJsonPacket][kJsonFriendlyName].asString();
  int result = kResultSuccess;
  if (!setConfig(config)) {
    QUARN_LOG_ERROR("mdns setConfig failed.");
    result = kResultNameRefused;
  } else if (server_state_ == ServerState::kRegistered && !changeFriendlyName()) {
    result = kResultRenameFailed;
  }
  sendRequestResult(kControllerSocketId, requestIdOf(data), result);
}

bool MdnsServerImpl::startServer() {
  logSettings(config_);
  const std::pair<const char*, std::string> entries[] = {
      {"mn", config_.modelName}, {"ca", std::to_string(config_.capability)},
      {"id", config_.deviceId},  {kTxtFriendlyName, config_.friendlyName},
      {"ve", kProtocolVersion},
  };
  txt_ = {};
  for (const auto& [key, value] : entries) {
    if (const auto error = txt_.Set(key, value); error != dns_sd::Error::kNone) {
      QUARN_LOG_ERROR(" TXTRecordSetValue({}) err_code : {}", key, static_cast<int>(error));
      return false;
    }
  }
  return registerService();
}

void MdnsServerImpl::stopServer() {
  server_state_ = ServerState::kNotRegistered;
  registration_.Withdraw();
}

bool MdnsServerImpl::changeFriendlyName() {
  QUARN_LOG_DEBUG(" changeFriendlyName: {}", config_.friendlyName);
  registration_.Withdraw();
  if (!sleepUnlessStopped(kRenamePause, finishing_.get_token())) return false;
  if (const auto error = txt_.Set(kTxtFriendlyName, config_.friendlyName); error != dns_sd::Error::kNone) {
    QUARN_LOG_ERROR(" TXTRecordSetValue(friendlyName_) err_code : {}", static_cast<int>(error));
    return false;
  }
  return registerService();
}

bool MdnsServerImpl::registerService() {
  dns_sd::Service service{
      .name = instanceName(orvik::Utf8Prefix(config_.modelName, kMaxRegisteredModelSize), config_.deviceId),
      .type = config_.serviceType,
      .port = config_.port,
      .txt = txt_,
  };
  // Nothing here hears the registration's news, so the library brings the service back after the daemon has
  // been restarted.
  const auto error = registration_.Register(std::move(service), {}, dns_sd::OnDaemonExit::kRenew);
  if (error != dns_sd::Error::kNone) QUARN_LOG_ERROR(" DNS register result : {}", static_cast<int>(error));
  return error == dns_sd::Error::kNone;
}

std::string MdnsServerImpl::dump(const std::string& target) const {
  if (target.empty() || target == "state") {
    return fmt::format("state       : {}", static_cast<int>(server_state_));
  }
  if (target != "config") return fmt::format("no such target name. ({})", target);
  return fmt::format(
      "useDaemon   : {:d}\n"
      "autoStart   : {:d}\n"
      "serviceName : {}\n"
      "serviceType : {}\n"
      "modelName   : {}\n"
      "capability  : {}\n"
      "port        : {}\n"
      "deviceId    : {}\n"
      "friendlyName: {}",
      config_.useDaemon, config_.autoStart, config_.serviceName, config_.serviceType, config_.modelName,
      config_.capability, config_.port, config_.deviceId, config_.friendlyName);
}

}  // namespace quarn
