#pragma once

#include <openssl/ssl.h>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/transport/asio/endpoint.hpp>

#include <functional>
#include <span>
#include <vector>

#include "zorev/clientcomm/incoming_frames.h"
#include "zorev/clientcomm/peer_links.h"

namespace quarn {

// The library's TLS transport for one app link, with what arrives passed through IncomingFrames and what the
// link's unfinished messages hold charged to its peer. Past what the peer may hold, `on_over_bound` is called
// once, to close the link, and whatever else arrives on it is dropped unread. A link whose close handshake is
// over is shut down without waiting for the peer's TLS goodbye, and gives its place back once that is done.
//
// The endpoint thread only.
template <typename Config>
class LinkTransport : public websocketpp::transport::asio::connection<Config> {
  using Base = websocketpp::transport::asio::connection<Config>;

 public:
  // The library's limit on a message, which it applies once the frames pass here.
  static constexpr std::uint64_t kMessageLimit = websocketpp::config::asio_tls::max_message_size;

  using Base::Base;

  PeerLinks::Slot peer_slot;            // given when the link is accepted
  std::function<void()> on_over_bound;  // given when the link opens

  // Hides the library's own, which the connection calls by this class's name.
  void async_read_at_least(std::size_t num_bytes, char* buf, std::size_t len,
                           websocketpp::transport::read_handler handler) {
    if (!after_request_.empty()) {  // what came with the upgrade request
      std::vector<char> in = std::move(after_request_);
      const std::size_t count = pass(in, buf, len);
      // The library's read handler does not keep the connection alive; a read in flight must.
      Base::dispatch([self = Base::get_shared(), handler, count] { handler({}, count); });
      return;
    }
    received_.resize(IncomingFrames::inputBound(len));
    Base::async_read_at_least(num_bytes, received_.data(), received_.size(),
                              [this, buf, len, handler](const std::error_code& error, std::size_t count) {
                                handler(error, error ? 0 : pass({received_.data(), count}, buf, len));
                              });
  }

  // Hides the library's own, which the connection calls by this class's name once the close handshake is
  // over or the link has failed. The library would wait up to 5 s for the peer's close_notify, while an app
  // that closed properly waits for the device to end the connection, so the link would keep its place that
  // long for nothing: close_notify is sent as if the peer's had come, and then the connection is shut down,
  // which also ends the read still waiting on it. The place comes back only then: a peer that reads nothing
  // keeps the close_notify from being written until the library gives up, and what the link holds meanwhile
  // is still its peer's.
  void async_shutdown(websocketpp::transport::shutdown_handler handler) {
    SSL_set_shutdown(Base::get_socket().native_handle(), SSL_RECEIVED_SHUTDOWN);
    Base::async_shutdown([this, self = Base::get_shared(), handler](const std::error_code& error) {
      std::error_code ignored;  // the peer may have gone already
      Base::get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      peer_slot = {};
      handler(error);
    });
  }

 private:
  std::size_t pass(std::span<const char> in, char* buf, std::size_t len) {
    if (over_bound_) return 0;
    if (!frames_.requestTaken()) {
      const std::size_t request = frames_.takeRequest(in);
      after_request_.assign(in.begin() + request, in.end());
      std::copy_n(in.begin(), request, buf);
      return request;
    }
    const std::size_t count = frames_.reframe(in, {buf, len});
    if (peer_slot.hold(frames_.held())) return count;
    over_bound_ = true;
    if (on_over_bound) on_over_bound();
    return 0;
  }

  IncomingFrames frames_{kMessageLimit};
  std::vector<char> received_;       // before it is framed again into the library's buffer
  std::vector<char> after_request_;  // frames that came in one read with the upgrade request
  bool over_bound_ = false;
};

// The library's TLS transport, with LinkTransport for each link.
template <typename Config>
struct LinkTransportEndpoint : websocketpp::transport::asio::endpoint<Config> {
  using transport_con_type = LinkTransport<Config>;
  using transport_con_ptr = typename transport_con_type::ptr;
};

}  // namespace quarn
