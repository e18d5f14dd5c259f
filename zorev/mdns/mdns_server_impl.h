#pragma once

#include <stop_token>
#include <string>

#include "utility/dns_sd.h"
#include "zorev/mdns/mdns_server.h"

namespace quarn {

// Holds the one registration. Only the immediate result of registering is looked at.
//
// It lives on the service thread; `start` registers before that thread exists and `finish` withdraws after.
class MdnsServerImpl : public MdnsServer {
 public:
  MdnsServerImpl();

  using Service::start;
  void start() override;
  void finish() override;
  void handleMessage(MessageId id, const Json& data) override;
  std::string dump(const std::string& target) const override;
  const Config& getConfig() const override { return config_; }
  bool setConfig(const Config& config) override;

 private:
  // The dump shows the number. After a failure only a stop allows another attempt.
  enum class ServerState { kNotRegistered = 0, kRegistered = 1, kFailed = 2 };

  void procSetConfig(const Json& data);
  void procStartServer();
  void procChangeFriendlyName(const Json& data);

  bool startServer();
  void stopServer();
  bool changeFriendlyName();
  bool registerService();

  Config config_;
  ServerState server_state_ = ServerState::kNotRegistered;
  orvik::dns_sd::TxtRecord txt_;
  orvik::dns_sd::Registration registration_;
  std::stop_source finishing_;  // cuts the pause of a renaming short
};

}  // namespace quarn
