#include "zorev/clientcomm/websocket_server_tls.h"

#include <websocketpp/server.hpp>

#include <cerrno>

#include "utility/once_per_interval.h"
#include "utility/settings.h"
#include "zorev/clientcomm/tls_credentials.h"
#include "zorev/clientcomm/websocket_link_config.h"
#include "zorev/common/log.h"
#include "zorev/identity/cert_key_store.h"

namespace quarn {
namespace {

constexpr char kCloseReason[] = " ";
constexpr char kOverBoundReason[] = "not reading";
constexpr char kTooBigReason[] = "message too big";

// A server's frames are not masked: the first byte is FIN and the opcode, the second the payload's length,
// which for a control frame is below 126.
constexpr char kPongFirstByte = '\x8a';
// How long accepting rests when the process is out of descriptors or memory: the connection waits in the
// listen queue, and retrying at once would only spin.
constexpr std::chrono::milliseconds kAcceptPause{100};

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

bool outOfResources(const asio::error_code& error) {
  const int value = error.value();
  return error.category() == asio::error::get_system_category() &&
         (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

std::string since(std::uint64_t held_back) {
  return held_back == 0 ? "" : fmt::format(" ({} more since the last report)", held_back);
}

}  // namespace

// Accepts on its own listening socket rather than through the library, whose loop retries a failed accept at
// once and logs each failure: out of descriptors, that spins and fills the log.
class WebsocketServerTls::Endpoint : public websocketpp::server<WebsocketLinkConfig> {
 public:
  std::string peerAddress(const Handle& hdl) {
    asio::error_code error;
    const auto peer = get_con_from_hdl(hdl)->get_raw_socket().remote_endpoint(error);
    return error ? "unknown" : peer.address().to_string();
  }

  // Dual-stack: IPv4 peers appear as IPv4-mapped addresses.
  void listenAndAccept(uint16_t port) {
    const asio::ip::tcp::endpoint address(asio::ip::tcp::v6(), port);
    acceptor_.emplace(get_io_service());
    acceptor_->open(address.protocol());
    acceptor_->set_option(asio::socket_base::reuse_address(true));
    acceptor_->bind(address);
    acceptor_->listen();
    pause_.emplace(get_io_service());
    acceptNext();
  }

 private:
  // A connection whose accept failed is kept for the next try: ending it would only have the library log that
  // it has no peer, each time.
  void acceptNext(connection_ptr connection = nullptr) {
    if (!connection) connection = get_connection();
    acceptor_->async_accept(connection->get_raw_socket(), [this, connection](const asio::error_code& error) {
      accepted(connection, error);
    });
  }

  void accepted(const connection_ptr& connection, const asio::error_code& error) {
    if (!error) {
      admit(connection);
      return acceptNext();
    }
    if (error == asio::error::operation_aborted) return;  // stopping
    const bool resting = outOfResources(error);
    if (const auto held_back = refusals_.Take()) {
      QUARN_LOG_ERROR("[WebsocketServer Accept Error] {}{}{}", error.message(),
                      resting ? "; new connections wait" : "", since(*held_back));
    }
    if (!resting) return acceptNext(connection);
    pause_->expires_after(kAcceptPause);
    pause_->async_wait([this, connection](const asio::error_code& waited) {
      if (!waited) acceptNext(connection);
    });
  }

  void admit(const connection_ptr& connection) {
    asio::error_code error;
    const auto peer = connection->get_raw_socket().remote_endpoint(error).address();
    if (auto slot =
            error ? std::nullopt : peers_.take(peer.is_v6() ? peer.to_v6().to_bytes() : mapped(peer))) {
      connection->peer_slot = std::move(*slot);
      return connection->start();
    }
    if (const auto held_back = refusals_.Take()) {
      QUARN_LOG_ERROR("[WebsocketServer Accept Error] {} refused: {} links open, at most {} from one peer{}",
                      error ? "unknown" : peer.to_string(), peers_.open(), PeerLinks::kLinksPerPeer,
                      since(*held_back));
    }
    // Never started, it needs no more than its socket closed.
    connection->get_raw_socket().close(error);
  }

  static PeerLinks::Address mapped(const asio::ip::address& peer) {
    return asio::ip::make_address_v6(asio::ip::v4_mapped, peer.to_v4()).to_bytes();
  }

  std::optional<asio::ip::tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> pause_;
  PeerLinks peers_;
  orvik::OncePerInterval refusals_;  // accepts that failed, and peers turned away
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
    endpoint_->listenAndAccept(port);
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
  endpoint_->set_open_handler([this](const Handle& hdl) {
    endpoint_->get_con_from_hdl(hdl)->on_over_bound = [this, hdl] { closeOverBound(hdl); };
    onOpen(hdl, endpoint_->peerAddress(hdl));
  });
  endpoint_->set_close_handler([this](const Handle& hdl) { onClose(hdl); });
  endpoint_->set_message_handler([this](const Handle& hdl, const Endpoint::message_ptr& message) {
    onReceivePacket(hdl, message->get_payload());
  });
  endpoint_->set_ping_handler([this](const Handle& hdl, const std::string& payload) {
    onPing(hdl);
    answerPing(hdl, payload);
    return false;  // answered, or the link is closing
  });
}

void WebsocketServerTls::websocketServerThread() {
  logFailure("Thread Start", [this] { endpoint_->run(); });
}

// A link whose close has begun stays listed until its close is done; what is sent to it meanwhile is
// passed over in silence, as for a link that is gone, since neither the app nor the device wants it.
void WebsocketServerTls::sendText(const Handle& hdl, const std::string& text) {
  asio::post(endpoint_->get_io_service(), [this, hdl, text] {
    std::error_code gone;
    const auto connection = endpoint_->get_con_from_hdl(hdl, gone);
    if (gone || connection->get_state() != websocketpp::session::state::open) {
      QUARN_LOG_DEBUG("{}: not sent, the link is closing", idOf(hdl).value_or(0));
      return;
    }
    logFailure("Send", [&] {
      if (admits(hdl, text.size())) connection->send(text, websocketpp::frame::opcode::text);
    });
  });
}

// Pongs are queued here rather than by the library so that each is counted until it is written.
void WebsocketServerTls::answerPing(const Handle& hdl, const std::string& payload) {
  logFailure("Send", [&] {
    if (!admits(hdl, payload.size())) return;
    const auto connection = endpoint_->get_con_from_hdl(hdl);
    const auto pong = connection->get_message(websocketpp::frame::opcode::pong, payload.size());
    pong->set_header({kPongFirstByte, static_cast<char>(payload.size())});
    pong->set_payload(payload);
    pong->set_prepared(true);
    connection->link_output.addPong(pong);
    connection->send(pong);
  });
}

bool WebsocketServerTls::admits(const Handle& hdl, std::uint64_t bytes) {
  const auto connection = endpoint_->get_con_from_hdl(hdl);
  LinkOutput& output = connection->link_output;
  if (output.overBound()) return false;
  if (output.admits(connection->get_buffered_amount(), bytes)) return true;
  QUARN_LOG_ERROR("{}: closed, more than {} bytes wait to go out", idOf(hdl).value_or(0), LinkOutput::kBound);
  connection->close(websocketpp::close::status::policy_violation, kOverBoundReason);
  return false;
}

void WebsocketServerTls::closeOverBound(const Handle& hdl) {
  QUARN_LOG_ERROR(
      "{}: closed, messages in progress would hold more than {} bytes from its peer, or {} from all links "
      "beyond their first {} each",
      idOf(hdl).value_or(0), PeerLinks::kHeldPerPeer, PeerLinks::kHeldLarge, PeerLinks::kSmallMessage);
  // What it holds counts towards its peer until the link has been shut down.
  logFailure("Close",
             [&] { endpoint_->close(hdl, websocketpp::close::status::message_too_big, kTooBigReason); });
}

void WebsocketServerTls::closeConnection(const Handle& hdl) {
  asio::post(endpoint_->get_io_service(), [this, hdl] {
    logFailure("Close", [&] { endpoint_->close(hdl, websocketpp::close::status::normal, kCloseReason); });
  });
}

}  // namespace quarn
