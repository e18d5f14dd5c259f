#pragma once

#include <memory>
#include <string>
#include <thread>

#include "zorev/clientcomm/websocket_server.h"

namespace quarn {

// The TLS WebSocket endpoint, on one dual-stack socket, with the identity in the credential store.
//
// The endpoint and its connections are touched only by the endpoint thread; sends and closes are handed to it
// and keep their order.
class WebsocketServerTls : public WebsocketServer {
 public:
  WebsocketServerTls();
  ~WebsocketServerTls() override;

  void start(uint16_t port, unsigned log_level) override;
  void stop() override;

 private:
  class Endpoint;

  void sendText(const Handle& hdl, const std::string& text) override;
  void closeConnection(const Handle& hdl) override;

  void installTlsContext(const std::string& store);
  void installHandlers();
  void websocketServerThread();

  const std::unique_ptr<Endpoint> endpoint_;
  std::thread server_thread_;
};

}  // namespace quarn
