#include "zorev/clientcomm/websocket_server_tls.h"

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include "utility/settings.h"
#include "zorev/clientcomm/tls_credentials.h"
#include "zorev/common/log.h"
#include "zorev/identity/cert_key_store.h"

namespace quarn {
namespace {

constexpr char kCloseReason[] = " ";

websocketpp::log::level accessChannels(unsigned log_level) {
  using websocketpp::log::alevel;
  switch (log_level) {
    case 1:
      return alevel::access_core;
    case 2:
      return alevel::access_core | alevel::control;
    case 3:
      // Payloads hold credentials and tokens.
      return alevel::all & ~(alevel::frame_payload | alevel::message_payload);
    default:
      return alevel::none;
  }
}

// The library reports by exception; no failure of it gets further than the log.
template <typename Action>
void logFailure(const char* operation, const Action& action) {
  try {
    action();
  } catch (const std::exception& error) {
    QUARN_LOG_ERROR("[WebsocketServer {} Error] {}", operation, error.what());
  } catch (...) {
    QUARN_LOG_ERROR("[WebsocketServer {} Error] websocket thread other cause error!", operation);
  }
}

}  // namespace

class WebsocketServerTls::Endpoint : public websocketpp::server<websocketpp::config::asio_tls> {
 public:
  std::string peerAddress(const Handle& hdl) {
    asio::error_code error;
    const auto peer = get_con_from_hdl(hdl)->get_raw_socket().remote_endpoint(error);
    return error ? "unknown" : peer.address().to_string();
  }
};

WebsocketServerTls::WebsocketServerTls() : endpoint_(std::make_unique<Endpoint>()) {}

WebsocketServerTls::~WebsocketServerTls() { WebsocketServerTls::stop(); }

void WebsocketServerTls::start(uint16_t port, unsigned log_level) {
  std::string store;
  const bool load_result = getCertKeyStoreInstance()->load(&store);
  QUARN_ASSERT(load_result);

  logFailure("Start", [&] {
    endpoint_->clear_access_channels(websocketpp::log::alevel::all);
    endpoint_->set_access_channels(accessChannels(log_level));
    endpoint_->init_asio();
    installTlsContext(store);
    installHandlers();
    endpoint_->set_reuse_addr(true);
    endpoint_->listen(asio::ip::tcp::v6(), port);
    endpoint_->start_accept();
    server_thread_ = std::thread([this] { websocketServerThread(); });
    startMonitorThread();
  });
}

void WebsocketServerTls::stop() {
  logFailure("Stop", [this] {
    if (server_thread_.joinable()) {
      endpoint_->stop();
      server_thread_.join();
    }
    stopMonitorThread();
  });
}

void WebsocketServerTls::installTlsContext(const std::string& store) {
  const auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  const std::string passphrase = orvik::TextSetting("ORVIK_ZOREV_STORE_PASSPHRASE");
  if (!configureTlsContext(context->native_handle(), store, passphrase)) {
    QUARN_LOG_ERROR("no usable certificate and key in the credential store; is the passphrase right?");
  }
  endpoint_->set_tls_init_handler([context](const Handle&) { return context; });
}

void WebsocketServerTls::installHandlers() {
  endpoint_->set_open_handler([this](const Handle& hdl) { onOpen(hdl, endpoint_->peerAddress(hdl)); });
  endpoint_->set_close_handler([this](const Handle& hdl) { onClose(hdl); });
  endpoint_->set_message_handler([this](const Handle& hdl, const Endpoint::message_ptr& message) {
    onReceivePacket(hdl, message->get_payload());
  });
  endpoint_->set_ping_handler([this](const Handle& hdl, const std::string&) {
    onPing(hdl);
    return true;  // answer with a pong
  });
}

void WebsocketServerTls::websocketServerThread() {
  logFailure("Thread Start", [this] { endpoint_->run(); });
}

void WebsocketServerTls::sendText(const Handle& hdl, const std::string& text) {
  asio::post(endpoint_->get_io_service(), [this, hdl, text] {
    logFailure("Send", [&] { endpoint_->send(hdl, text, websocketpp::frame::opcode::text); });
  });
}

void WebsocketServerTls::closeConnection(const Handle& hdl) {
  asio::post(endpoint_->get_io_service(), [this, hdl] {
    logFailure("Close", [&] { endpoint_->close(hdl, websocketpp::close::status::normal, kCloseReason); });
  });
}

}  // namespace quarn
