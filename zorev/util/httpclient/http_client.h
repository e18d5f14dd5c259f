#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "zorev/util/httpclient/curl_transfer.h"
#include "zorev/util/httpclient/http_request.h"
#include "zorev/util/httpclient/http_response.h"

namespace quarn {

// A blocking HTTP(S) client. It follows no redirects.
//
// A client belongs to one thread and runs one request at a time; only cancel() may come from another.
class HttpClient {
 public:
  // Call once before any client is made. An empty `ca_path` keeps "/etc/ssl/certs".
  static void globalInit(const std::string& ca_path);
  static void globalDeinit();
  // Closes every kept-alive connection of the process, aborting the transfers that run on them.
  static void globalCloseAllKeepalive();

  // With `keepalive`, connections are shared with all such clients and stay open after the request.
  explicit HttpClient(bool keepalive);

  // Limits the whole transfer; 0, the default, does not.
  void setTimeout(unsigned seconds) { options_.timeout = std::chrono::seconds(seconds); }
  // Limits how long a server may take to accept the connection or to send its next byte.
  void setSilenceLimit(std::chrono::seconds limit) { options_.silence_limit = limit; }
  void setUserAgent(const std::string& user_agent) { options_.user_agent = user_agent; }
  void enableServerVerification(bool enable) { options_.server_verification = enable; }

  // Performs the request with its retries, and returns the last attempt's response.
  //
  // A stop request ends the request early: the running attempt, or one about to start, ends with
  // http_status::kAborted, and a wait for a retry ends with no further attempt.
  HttpResponse request(const HttpRequest& request, std::stop_token stop = {});
  // Ends the running attempt, if there is one, with http_status::kAborted.
  void cancel();

 private:
  HttpResponse request_(const HttpRequest& request, const std::stop_token& stop);
  // Null if a stop was requested.
  HttpSession* openSession(const std::string& host, const std::stop_token& stop);
  void closeSession();

  const bool keepalive_;
  TransferOptions options_;

  std::mutex mutex_;
  std::shared_ptr<HttpSession> session_;  // Set while an attempt runs. Guarded by mutex_.
};

}  // namespace quarn
