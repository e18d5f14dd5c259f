#include "zorev/util/httpclient/http_client.h"

#include "zorev/common/log.h"
#include "zorev/common/sleep.h"
#include "zorev/util/httpclient/http_session.h"

namespace quarn {
namespace {

// What all clients of the process share.
struct Shared {
  std::string ca_path = "/etc/ssl/certs";
  KeepaliveList keepalive;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

}  // namespace

void HttpClient::globalInit(const std::string& ca_path) {
  curl_global_init(CURL_GLOBAL_ALL);
  if (!ca_path.empty()) shared().ca_path = ca_path;
  QUARN_LOG_INFO("certification path: {}", shared().ca_path);
}

void HttpClient::globalDeinit() {
  // No handle may outlive the library.
  shared().keepalive.closeAll();
  curl_global_cleanup();
}

void HttpClient::globalCloseAllKeepalive() {
  QUARN_LOG_TRACE("HttpClient::globalCloseAllKeepalive");
  shared().keepalive.closeAll();
}

HttpClient::HttpClient(bool keepalive) : keepalive_(keepalive), options_{.ca_path = shared().ca_path} {}

HttpResponse HttpClient::request(const HttpRequest& request, std::stop_token stop) {
  const std::stop_callback on_stop(stop, [this] { cancel(); });
  HttpResponse response = request_(request, stop);
  for (const int interval_ms : request.retry_intervals_ms) {
    if (request.retry_condition == nullptr || !request.retry_condition(response.status_code)) break;
    if (!sleepUnlessStopped(std::chrono::milliseconds(interval_ms), stop)) break;
    response = {};  // so that a refusal's body is not kept while the next answer arrives
    response = request_(request, stop);
  }
  return response;
}

void HttpClient::cancel() {
  const std::lock_guard lock(mutex_);
  if (session_) session_->cancel();
}

HttpResponse HttpClient::request_(const HttpRequest& request, const std::stop_token& stop) {
  HttpSession* session = openSession(request.host, stop);
  if (session == nullptr) return {.status_code = http_status::kAborted};
  HttpResponse response = curlTransfer(*session, request, options_);
  closeSession();
  return response;
}

HttpSession* HttpClient::openSession(const std::string& host, const std::stop_token& stop) {
  // Under the lock that cancel() takes, so that a stop either comes first or finds the session.
  const std::lock_guard lock(mutex_);
  if (stop.stop_requested()) return nullptr;
  session_ = keepalive_ ? shared().keepalive.take(host) : std::make_shared<HttpSession>(host);
  return session_.get();
}

void HttpClient::closeSession() {
  // Held throughout, or a late cancel() could hit the request of the session's next user.
  const std::lock_guard lock(mutex_);
  if (keepalive_) {
    shared().keepalive.giveBack(*session_);
  } else {
    session_->destroy();
  }
  session_.reset();
}

}  // namespace quarn
