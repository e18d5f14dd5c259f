#pragma once

#include <websocketpp/config/asio.hpp>

#include <string>

#include "utility/once_per_interval.h"
#include "zorev/clientcomm/link_output.h"
#include "zorev/clientcomm/peer_links.h"

namespace quarn {

// The library's error log, of which a peer can call up a line for each frame it sends (pings to a link that
// is closing, for one). Lines pass at most once a second, the first that passes saying how many were held
// back.
template <typename Concurrency, typename Names>
class PacedLibraryLog : public websocketpp::log::basic<Concurrency, Names> {
  using Base = websocketpp::log::basic<Concurrency, Names>;

 public:
  using Base::Base;

  void write(websocketpp::log::level channel, const std::string& line) { write(channel, line.c_str()); }
  void write(websocketpp::log::level channel, const char* line) {
    if (!this->dynamic_test(channel)) return;
    const auto held_back = pace_.Take();
    if (!held_back) return;
    if (*held_back == 0) return Base::write(channel, line);
    Base::write(channel, std::string(line) + " (" + std::to_string(*held_back) + " earlier lines held back)");
  }

 private:
  orvik::OncePerInterval pace_;
};

// What the server keeps on each of the library's connections.
struct LinkRecord {
  LinkOutput link_output;
  PeerLinks::Slot peer_slot;
};

// The TLS server of the library, with a record on each link and the paced error log.
struct WebsocketLinkConfig : websocketpp::config::asio_tls {
  using type = WebsocketLinkConfig;
  using connection_base = LinkRecord;
  using elog_type = PacedLibraryLog<concurrency_type, websocketpp::log::elevel>;

  struct transport_config : asio_tls::transport_config {
    using elog_type = WebsocketLinkConfig::elog_type;
  };
  using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
};

}  // namespace quarn
