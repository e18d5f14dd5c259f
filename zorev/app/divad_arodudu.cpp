#include "zorev/app/divad_arodudu.h"

#include <stdexcept>
#include <vector>

#include "zorev/app/command_line.h"
#include "zorev/clientcomm/client_communicator.h"
#include "zorev/common/log.h"
#include "zorev/framework/debug_console_port.h"
#include "zorev/framework/service_manager.h"
#include "zorev/identity/cert_key_store.h"
#include "zorev/identity/device_info.h"
#include "zorev/mdns/mdns_server.h"
#include "zorev/playback/playback_controller.h"
#include "zorev/playback/playback_engine_zorev.h"
#include "zorev/queue/queue_manager.h"
#include "zorev/session/session_manager.h"
#include "zorev/speaker/speaker_communicator.h"
#include "zorev/util/httpclient/http_client.h"

using namespace quarn;

namespace {

constexpr uint16_t kDefaultPort = 2019;
constexpr unsigned kMaxWebsocketLogLevel = 3;
constexpr char kZorevAppId[] = "zorev";

}  // namespace

struct DivadArodudu::Impl {
  void Init();
  void setCapability(uint32_t bit, bool capable) {
    mdns_config.capability = capable ? mdns_config.capability | bit : mdns_config.capability & ~bit;
  }
  bool started() const { return manager != nullptr; }

  MdnsServer::Config mdns_config{
      .serviceName = "DivadArodudu",
      .serviceType = "_divadarodudu._tcp",
      .modelName = "Divad Arodudu Test Platform",
      .port = kDefaultPort,
      .friendlyName = "DivadArodudu",
  };
  ClientCommunicator::Config clientcomm_config{.websocketPort = kDefaultPort};
  SpeakerCommunicator::Config speaker_config;
  bool disable_web_security = false;
  std::string web_ca_path;
  std::string client_id;
  std::string network_interface = "eth0";
  std::string additional_seed;
  std::string credential_store_path;
  bool debug_port_enabled = false;
  std::vector<std::function<void(CLI::App&)>> cli_extensions;

  // While started. The manager owns the services, and the playback service its engine.
  std::shared_ptr<ServiceManager> manager;
  std::unique_ptr<DebugConsolePort> console;
};

void DivadArodudu::Impl::Init() {
  if (client_id.empty()) throw std::runtime_error("clientid for DivadArodudu must be provided.");
  if (!credential_store_path.empty()) CertKeyStore::customCertificateFile = credential_store_path;
  HttpClient::globalInit(web_ca_path);

  const auto clientcomm = ClientCommunicator::getInstance();
  const auto queue = QueueManager::getInstance();
  const auto playback = PlaybackController::getInstance();
  const auto session = SessionManager::getInstance();
  const auto speaker = SpeakerCommunicator::getInstance();
  const auto mdns = MdnsServer::getInstance();

  playback->setConfig({.disableWebSecurity = disable_web_security});
  playback->registerPlaybackEngine(kZorevAppId,
                                   std::make_shared<PlaybackEngineZorev>(client_id, mdns_config.modelName));
  mdns_config.deviceId = DeviceInfo::generateDeviceId(network_interface, additional_seed);
  mdns->setConfig(mdns_config);
  clientcomm->setConfig(clientcomm_config);
  queue->setConfig({.disableWebSecurity = disable_web_security});
  speaker->setConfig(speaker_config);

  manager = std::make_shared<ServiceManager>();
  const std::shared_ptr<Service> services[] = {clientcomm, queue, playback, session, speaker, mdns};
  for (const auto& service : services) manager->registerService(service);

  if (debug_port_enabled) {
    console = std::make_unique<DebugConsolePort>(manager);
    console->start();
  }
}

DivadArodudu::DivadArodudu() : impl_(std::make_unique<Impl>()) {}

DivadArodudu::~DivadArodudu() {
  stop();
  HttpClient::globalDeinit();
}

void DivadArodudu::start() {
  if (impl_->started()) return;
  impl_->Init();
  impl_->manager->start(kServiceSpeaker);
  impl_->manager->startAll();
}

void DivadArodudu::startMinimum() {
  if (impl_->started()) return;
  impl_->mdns_config.autoStart = false;
  impl_->Init();
  impl_->manager->start(kServiceSpeaker);
}

void DivadArodudu::stop() {
  if (!impl_->started()) return;
  impl_->console.reset();
  impl_->manager->finishAll();
  impl_->manager.reset();
}

int DivadArodudu::applyCommandLine(int argc, const char* const* argv) {
  if (impl_->started()) throw std::runtime_error("Cannot apply command line when already started");
  return parseCommandLine(*this, impl_->cli_extensions, argc, argv);
}

void DivadArodudu::appendToCli(std::function<void(CLI::App&)> add_options) {
  impl_->cli_extensions.push_back(std::move(add_options));
}

void DivadArodudu::setLogLevel(int level) {
  if (level < QuarnLogger::kLevelOff || level > QuarnLogger::kLevelTrace) {
    throw std::invalid_argument("Log level outside range");
  }
  QuarnLogger::setLogLevel(level);
}

void DivadArodudu::setPortNumber(uint16_t port) {
  if (port == 0) throw std::invalid_argument("Port number 0 not allowed");
  impl_->mdns_config.port = port;
  impl_->clientcomm_config.websocketPort = port;
}

void DivadArodudu::enableWebsocketLog(unsigned level) {
  if (level > kMaxWebsocketLogLevel) throw std::invalid_argument("Websocket log level outside range");
  impl_->clientcomm_config.enableWebsocketLog = level;
}

void DivadArodudu::setMPEGHCapabilityValue(bool capable) {
  impl_->setCapability(DeviceInfo::CAP_CODEC_MPEGH, capable);
}

void DivadArodudu::setMQACapabilityValue(bool capable) {
  impl_->setCapability(DeviceInfo::CAP_CODEC_MQA, capable);
}

void DivadArodudu::setDolbyAtmosCapabilityValue(bool capable) {
  impl_->setCapability(DeviceInfo::CAP_CODEC_DOLBY_ATMOS, capable);
}

void DivadArodudu::setControllerUnixSocketPath(const std::string& path) {
  impl_->speaker_config.ctrlUnixSocketPath = path;
}

void DivadArodudu::setNetworkInterface(const std::string& interface) { impl_->network_interface = interface; }
void DivadArodudu::setAdditionalDeviceIdSeed(const std::string& seed) { impl_->additional_seed = seed; }
void DivadArodudu::setModelName(const std::string& name) { impl_->mdns_config.modelName = name; }
void DivadArodudu::setFriendlyName(const std::string& name) { impl_->mdns_config.friendlyName = name; }
void DivadArodudu::disableAppSecurity(bool disable) { impl_->clientcomm_config.disableAppSecurity = disable; }
void DivadArodudu::disableWebSecurity(bool disable) { impl_->disable_web_security = disable; }
void DivadArodudu::setCertificateCaPath(const std::string& path) { impl_->web_ca_path = path; }
void DivadArodudu::setClientID(const std::string& id) { impl_->client_id = id; }
void DivadArodudu::setCredentialStorePath(const std::string& path) { impl_->credential_store_path = path; }
void DivadArodudu::setDebugPortEnable(bool enable) { impl_->debug_port_enabled = enable; }
