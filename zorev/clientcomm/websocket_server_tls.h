#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "zorev/clientcomm/websocket_server.h"

namespace quarn {

// The TLS WebSocket endpoint, on one dual-stack socket, with the identity in the credential store.
//
// The endpoint and its connections are touched only by the endpoint thread; sends and closes are handed to it
// and keep their order. A link on which more than LinkOutput::kBound waits to go out, because its peer does
// not read, gets no more pongs or packets and is closed with 1008. What a link holds of a message in progress
// grows only with the bytes received; a link whose peer's messages in progress would hold more than
// PeerLinks allows is closed with 1009.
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
  void answerPing(const Handle& hdl, const std::string& payload);
  // Whether `bytes` more may wait to go out on the link; if not, closes it, with a log line the first time.
  bool admits(const Handle& hdl, std::uint64_t bytes);
  void closeOverBound(const Handle& hdl);

  void installTlsContext(const std::string& store);
  void installHandlers();
  void websocketServerThread();

  const std::unique_ptr<Endpoint> endpoint_;
  std::thread server_thread_;
};

}  // namespace quarn
