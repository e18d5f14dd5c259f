#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quarn {

// A libcurl handle, and with it the connection that libcurl keeps open between requests.
//
// Only the thread whose request made the session ACTIVE touches the handle. Other threads change the
// state, which the running transfer polls.
class HttpSession {
 public:
  enum class State { ACTIVE, IDLE, CANCELING, CLOSING, CLOSED };

  // A new session is ACTIVE.
  explicit HttpSession(std::string host);

  unsigned id() const { return id_; }
  const std::string& host() const { return host_; }
  // Null when libcurl could not make one.
  CURL* handle() const { return curl_.get(); }
  // Where the handle's transfers run, so that a cancel can wake them at once. Null when libcurl could not
  // make one.
  CURLM* multi() const { return multi_.get(); }
  bool isActive() const { return state_ == State::ACTIVE; }

  // Makes the running transfer abort. The session can be used again afterwards.
  void cancel();
  // Has the running transfer look at the state now rather than at its next poll.
  void wake();
  // Closes the connection. No transfer may be running.
  void destroy();

 private:
  friend class KeepaliveList;

  const unsigned id_;
  const std::string host_;
  std::atomic<State> state_ = State::ACTIVE;
  // It keeps the connection, so it goes after the handle.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi_;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
};

// The sessions that outlive their request, so that the next one to the same host finds its connection
// open. Thread-safe.
class KeepaliveList {
 public:
  // An idle session to `host`, or else a new one. It is the caller's until giveBack().
  std::shared_ptr<HttpSession> take(const std::string& host);
  void giveBack(HttpSession& session);
  // Closes the idle sessions at once. Running transfers abort, and their sessions close in giveBack().
  void closeAll();

 private:
  std::mutex servers_mutex_;
  std::vector<std::shared_ptr<HttpSession>> keepalive_servers_;
};

}  // namespace quarn
