#include "zorev/util/httpclient/http_session.h"

#include <utility>

#include "zorev/common/log.h"

namespace quarn {
namespace {

unsigned nextSessionId() {
  static std::atomic<unsigned> session_id_counter = 0;
  return ++session_id_counter;
}

CURL* curlCreate() {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) QUARN_LOG_ERROR("HttpClient curl_easy_init failed.");
  return curl;
}

}  // namespace

HttpSession::HttpSession(std::string host)
    : id_(nextSessionId()),
      host_(std::move(host)),
      multi_(curl_multi_init(), curl_multi_cleanup),
      curl_(curlCreate(), curl_easy_cleanup) {
  QUARN_LOG_DEBUG("{}: Create new session. \"{}\"", id_, host_);
}

void HttpSession::cancel() {
  State expected = State::ACTIVE;
  if (state_.compare_exchange_strong(expected, State::CANCELING)) {
    QUARN_LOG_DEBUG("{}: Set state CANCELING.", id_);
    wake();
  } else {
    QUARN_LOG_DEBUG("{}: Session is not active.", id_);
  }
}

void HttpSession::wake() {
  if (multi_) curl_multi_wakeup(multi_.get());
}

void HttpSession::destroy() {
  QUARN_LOG_DEBUG("{}: Destroy session.", id_);
  curl_.reset();
  multi_.reset();
  state_ = State::CLOSED;
}

std::shared_ptr<HttpSession> KeepaliveList::take(const std::string& host) {
  const std::lock_guard lock(servers_mutex_);
  for (const auto& session : keepalive_servers_) {
    if (session->host() != host || session->state_ != HttpSession::State::IDLE) continue;
    QUARN_LOG_DEBUG("{}: Found keep alive session. \"{}\"", session->id(), host);
    session->state_ = HttpSession::State::ACTIVE;
    return session;
  }
  return keepalive_servers_.emplace_back(std::make_shared<HttpSession>(host));
}

void KeepaliveList::giveBack(HttpSession& session) {
  const std::lock_guard lock(servers_mutex_);
  if (session.state_ == HttpSession::State::CLOSING) {
    session.destroy();
  } else {
    session.state_ = HttpSession::State::IDLE;
  }
}

void KeepaliveList::closeAll() {
  const std::lock_guard lock(servers_mutex_);
  QUARN_LOG_DEBUG("keepalive_servers num={}", keepalive_servers_.size());
  for (const auto& session : keepalive_servers_) {
    if (session->state_ == HttpSession::State::IDLE) {
      session->destroy();
    } else {
      QUARN_LOG_DEBUG("{}: Set state CLOSING.", session->id());
      session->state_ = HttpSession::State::CLOSING;
      session->wake();
    }
  }
  keepalive_servers_.clear();
}

}  // namespace quarn
