#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "zorev/clientcomm/client_communicator.h"
#include "zorev/clientcomm/command_filter.h"
#include "zorev/clientcomm/websocket_server.h"

namespace quarn {

// Routes the apps' commands to the services and the services' packets to the apps. A new connection is
// blocked, but for the session commands, until the session manager admits it.
//
// The delegate calls come on the server's thread and touch only the filter.
class ClientCommunicatorImpl : public WebsocketServer::Delegate,
                               public ClientCommunicator,
                               public std::enable_shared_from_this<ClientCommunicatorImpl> {
 public:
  using ServerFactory = std::function<std::unique_ptr<WebsocketServer>()>;

  // Each start makes a new server.
  explicit ClientCommunicatorImpl(ServerFactory make_server);

  using Service::start;
  void start() override;
  void finish() override;
  void handleMessage(MessageId id, const Json& data) override;
  std::string dump(const std::string& target) const override;
  const Config& getConfig() const override { return config_; }
  void setConfig(const Config& config) override { config_ = config; }

  void onOpen(SocketId id) override;
  void onReceivePacket(SocketId id, const std::string& text) override;
  void onClose(SocketId id) override;

 private:
  void procBlockPacket(const Json& data);
  void procCloseSocket(const Json& data);
  void procSendPacket(const Json& data);

  const ServerFactory make_server_;
  Config config_;
  CommandFilter filter_;
  // Keeps a connection from opening between a broadcast's look at the filter and its sending, which would
  // leave it out of the exceptions.
  std::mutex opening_mutex_;
  std::unique_ptr<WebsocketServer> server_;
};

}  // namespace quarn
