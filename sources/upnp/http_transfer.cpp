/*
 * Fetches one HTTP body through a libcurl multi handle into a buffer that the reader empties at
 * its own pace. `Begin` only sets the request up; bytes move when `Wait` performs the transfer or
 * `Consume` resumes a paused one, and the callbacks then run on the calling thread. `OnBody` fills
 * the buffer and pauses at its limit, and `CollectEnd` records the result.
 */
#include "sources/upnp/http_transfer.h"

#include <algorithm>
#include <cstring>

namespace orvik::upnp {
namespace {

// A wait in libcurl's poll ends at least this often, so that its own timers run; `Interrupt` ends it sooner.
constexpr int kPollMs = 1000;
// Beyond this much unread body the transfer pauses until the reader has taken some.
constexpr size_t kMostWaiting = 256 * 1024;
constexpr long kMostRedirects = 20;

}  // namespace

// A Shoutcast server's status line.
HttpTransfer::HttpTransfer()
    : multi_(curl_multi_init()), status_aliases_(curl_slist_append(nullptr, "ICY 200 OK")) {}

HttpTransfer::~HttpTransfer() { Cancel(); }

bool HttpTransfer::Begin(const HttpRequest& request) {
  Cancel();
  easy_ = curl_easy_init();
  if (!easy_ || !multi_) return false;
  for (const std::string& line : request.header_lines) {
    // Appending returns the head of the same list, so the old pointer is released before `reset`,
    // which would otherwise free the list just extended. On failure `headers_` still owns the old
    // list.
    curl_slist* const list = curl_slist_append(headers_.get(), line.c_str());
    if (!list) return false;
    (void)headers_.release();
    headers_.reset(list);
  }
  user_agent_ = request.user_agent;
  // From 500 this gives "500-", byte 500 to the end; from 0 no Range is sent.
  range_ = request.from > 0 ? std::to_string(request.from) + "-" : std::string();
  const long silence = static_cast<long>(request.silence_limit.count());
  curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
  // A control point names the URL, and a server the redirect: nothing but the web.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMostRedirects);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, silence);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, silence);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(easy_, CURLOPT_HTTP200ALIASES, status_aliases_.get());
  if (!range_.empty()) curl_easy_setopt(easy_, CURLOPT_RANGE, range_.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  return curl_multi_add_handle(multi_.get(), easy_) == CURLM_OK;
}

void HttpTransfer::Cancel() {
  if (easy_) {
    // The handle goes first: it still points at the header list, the error buffer and this object.
    if (multi_) curl_multi_remove_handle(multi_.get(), easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  headers_.reset();
  error_[0] = '\0';
  answer_ = {};
  body_begun_ = paused_ = ended_ = false;
  result_ = CURLE_OK;
  body_.clear();
  body_read_ = 0;
}

// The flag must be set before `Interrupt` is called: a wake-up that finds it unset only brings
// another round and another poll.
void HttpTransfer::Wait(const std::atomic<bool>& interrupted) {
  while (easy_ && !ended_ && Waiting() == 0) {
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    CollectEnd();
    if (ended_ || Waiting() > 0 || interrupted) return;
    // A wake-up sent since the check above is kept for this poll, which then returns at once.
    curl_multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
  }
}

void HttpTransfer::Interrupt() {
  if (multi_) curl_multi_wakeup(multi_.get());
}

// A redirect's headers pass through `OnHeader` too, so what is gathered before the body or the end
// may not be the final answer.
std::optional<HttpAnswer> HttpTransfer::Answer() const {
  if (!body_begun_ && !ended_) return std::nullopt;
  return answer_;
}

size_t HttpTransfer::TakeBody(std::span<uint8_t> into) {
  const size_t count = std::min(into.size(), Waiting());
  std::copy_n(body_.begin() + static_cast<ptrdiff_t>(body_read_), count, into.begin());
  Consume(count);
  return count;
}

size_t HttpTransfer::DropBody(size_t count) {
  count = std::min(count, Waiting());
  Consume(count);
  return count;
}

void HttpTransfer::Consume(size_t count) {
  body_read_ += count;
  // Read bytes are erased in bulk, so that small reads do not each shift the rest: of 270,000
  // bytes read 4,096 at a time, the first 262,144 go after 64 reads.
  if (body_read_ == body_.size() || body_read_ >= kMostWaiting) {
    body_.erase(body_.begin(), body_.begin() + static_cast<ptrdiff_t>(body_read_));
    body_read_ = 0;
  }
  if (paused_ && Waiting() < kMostWaiting) {
    // Cleared before the call, which may run `OnBody` and pause again; clearing it afterwards
    // would lose that pause, and nothing would resume the transfer.
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the bytes that it held back at once
  }
}

const char* HttpTransfer::Failure() const { return error_[0] != '\0' ? error_ : curl_easy_strerror(result_); }

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  ReadHeaderLine({data, size * count}, transfer.answer_);
  return size * count;
}

size_t HttpTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  // Checked before the chunk is added, so the buffer may pass the limit by one chunk: with 262,143
  // bytes waiting, 16,384 more are still taken. A refused chunk is kept by libcurl and delivered
  // again on resuming.
  if (transfer.Waiting() >= kMostWaiting) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.body_begun_ = true;
  transfer.body_.insert(transfer.body_.end(), data, data + size * count);
  return size * count;
}

// An ended request may still have unread body in the buffer.
void HttpTransfer::CollectEnd() {
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      ended_ = true;
      result_ = message->data.result;
    }
  }
}

}  // namespace orvik::upnp
