#pragma once

// One HTTP GET at a time on libcurl, for the renderer's HTTP source. The thread that reads the body drives
// it: nothing of a request runs on another thread, and once `Cancel` (or the destructor) returns, nothing of
// it runs at all. `Interrupt` may come from any thread and cuts the reader's wait short at once.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sources/upnp/http_answer.h"
#include "utility/c_ptr.h"

namespace orvik::upnp {

struct HttpRequest {
  std::string url;
  int64_t from = 0;  // asked for with a Range when above 0
  std::string user_agent;
  std::vector<std::string> header_lines;  // "Name: value", without line breaks
  std::chrono::seconds silence_limit;     // for connecting, and for going without a byte
};

// Owned by one reader at a time (the source's streaming thread, or a thread that holds its stream lock).
class HttpTransfer {
 public:
  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Ends the request in flight and sends this one. False when libcurl refuses it.
  bool Begin(const HttpRequest& request);
  void Cancel();
  bool Busy() const { return easy_ != nullptr; }

  // Drives the request until body bytes wait, it ends, or `interrupted` is set and `Interrupt` called.
  void Wait(const std::atomic<bool>& interrupted);
  void Interrupt();  // any thread

  // The answer's headers: known once its body has begun, or it has ended.
  std::optional<HttpAnswer> Answer() const;
  size_t Waiting() const { return body_.size() - body_read_; }
  size_t TakeBody(std::span<uint8_t> into);
  size_t DropBody(size_t count);

  bool Ended() const { return ended_; }
  bool Completed() const { return ended_ && result_ == CURLE_OK; }
  const char* Failure() const;  // why it ended short, as libcurl tells it

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  void CollectEnd();
  void Consume(size_t count);

  CPtr<CURLM, curl_multi_cleanup> multi_;
  CURL* easy_ = nullptr;  // in `multi_` while busy
  CPtr<curl_slist, curl_slist_free_all> headers_;
  CPtr<curl_slist, curl_slist_free_all> status_aliases_;
  std::string user_agent_;
  std::string range_;
  char error_[CURL_ERROR_SIZE] = {};
  HttpAnswer answer_;
  bool body_begun_ = false;
  bool paused_ = false;
  bool ended_ = false;
  CURLcode result_ = CURLE_OK;
  std::vector<uint8_t> body_;
  size_t body_read_ = 0;
};

}  // namespace orvik::upnp
