#pragma once

#include <unistd.h>
#include <websocketpp/config/asio.hpp>

#include <mutex>
#include <sstream>
#include <string>

#include "utility/log_priority.h"
#include "utility/once_per_interval.h"
#include "zorev/clientcomm/link_output.h"
#include "zorev/clientcomm/link_transport.h"

namespace quarn {

// The library's error log, of which a peer can call up a line for each frame it sends (pings to a link that
// is closing, for one). Lines pass at most once a second, the first that passes saying how many were held
// back. On the journal's stream each line, formatted as the library formats it, carries its channel's
// priority.
template <typename Concurrency, typename Names>
class PacedLibraryLog : public websocketpp::log::basic<Concurrency, Names> {
  using Base = websocketpp::log::basic<Concurrency, Names>;

 public:
  PacedLibraryLog(websocketpp::log::level channels, websocketpp::log::channel_type_hint::value hint)
      : Base(channels, hint) {
    if (orvik::IsJournalStream(STDERR_FILENO)) this->set_ostream(&journal_line_);
  }

  void write(websocketpp::log::level channel, const std::string& line) { write(channel, line.c_str()); }
  void write(websocketpp::log::level channel, const char* line) {
    if (!this->dynamic_test(channel)) return;
    const auto held_back = pace_.Take();
    if (!held_back) return;
    const std::string text =
        *held_back == 0 ? line
                        : std::string(line) + " (" + std::to_string(*held_back) + " earlier lines held back)";
    std::lock_guard lock(journal_mutex_);
    Base::write(channel, text);
    if (journal_line_.tellp() <= 0) return;
    const std::string formatted = journal_line_.str();
    journal_line_.str({});
    orvik::WriteLog(STDERR_FILENO, PriorityOf(channel), formatted);
  }

 private:
  static orvik::LogPriority PriorityOf(websocketpp::log::level channel) {
    using websocketpp::log::elevel;
    if (channel & elevel::fatal) return orvik::LogPriority::kCritical;
    if (channel & elevel::rerror) return orvik::LogPriority::kError;
    if (channel & elevel::warn) return orvik::LogPriority::kWarning;
    if (channel & (elevel::info | elevel::library)) return orvik::LogPriority::kInfo;
    return orvik::LogPriority::kDebug;
  }

  orvik::OncePerInterval pace_;
  std::mutex journal_mutex_;  // the library's lines on the journal's stream, one at a time
  std::ostringstream journal_line_;
};

// What the server keeps on each of the library's connections.
struct LinkRecord {
  LinkOutput link_output;
};

// The TLS server of the library, with a record on each link, the bounds on what comes in, and the paced error
// log.
struct WebsocketLinkConfig : websocketpp::config::asio_tls {
  using type = WebsocketLinkConfig;
  using connection_base = LinkRecord;
  using elog_type = PacedLibraryLog<concurrency_type, websocketpp::log::elevel>;
  // An upgrade request has no use for a body; the library would otherwise keep one of up to 32,000,000 bytes
  // on each link while its open handshake lasts. A request that announces one is answered 413.
  static const size_t max_http_body_size = 0;

  struct transport_config : asio_tls::transport_config {
    using elog_type = WebsocketLinkConfig::elog_type;
  };
  using transport_type = LinkTransportEndpoint<transport_config>;
};

}  // namespace quarn
