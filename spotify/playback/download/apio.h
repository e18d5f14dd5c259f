#pragma once

// A request to the access point that is repeated, after growing delays, while its errors are passing ones.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "spotify/playback/download/download_source.h"

namespace orvik::spotify {

// Delays that double from a randomised base.
class RetryBackoff {
 public:
  // Adds up to a second to the base, so that devices that failed together do not come back together.
  void retry_backoff_init(uint32_t base_ms, uint64_t max_ms);
  // Returns the next delay and sets the deadline by it.
  uint64_t retry_backoff_next(uint64_t now_ms);

  uint64_t deadline_ms() const { return deadline_ms_; }
  int retry_count() const { return retry_count_; }

 private:
  uint32_t base_ms_ = 0;
  uint64_t max_ms_ = 0;
  uint64_t deadline_ms_ = 0;
  int retry_count_ = 0;
};

// One such request. Its owner sends it, hears the reply and sets the result.
class ApRequest {
 public:
  // How a request of this kind goes out and is withdrawn.
  struct Transport {
    const char* name;
    std::function<int()> send;  // Returns a positive id or an error.
    void (*release)(int id);
  };

  explicit ApRequest(Transport transport) : transport_(std::move(transport)) {}

  // Starts afresh. Nothing is sent before the next step.
  void apreq_init(RequestType type);
  // Nothing while the request is under way; then 0, or the error that ended it.
  std::optional<int> apreq_step();
  // Whether a reply is the one that is awaited.
  bool apreq_matches(int id) const { return id > 0 && id == channel_id_ && !result_; }
  void apreq_set_result(int result) { result_ = result; }
  // Withdraws what is outstanding.
  void apreq_close();
  // For a reply after which the id is no longer ours to release.
  void Forget() { channel_id_ = 0; }

 private:
  void Send();
  bool ScheduleRetry(int error);

  const Transport transport_;
  int channel_id_ = 0;
  std::optional<int> result_;  // Of the current attempt.
  int fail_count_ = 0;
  int fail_limit_ = 0;
  RetryBackoff backoff_;
};

}  // namespace orvik::spotify
