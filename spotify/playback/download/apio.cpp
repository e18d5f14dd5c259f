#include "spotify/playback/download/apio.h"

#include <algorithm>
#include <cinttypes>

#include "spotify/connection/ap_send.h"
#include "spotify/core/errors.h"
#include "spotify/core/util_math.h"
#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kBaseDelayMs = 200;
constexpr uint64_t kMaxDelayMs = 600000;
constexpr int kInteractiveFailLimit = 5;
constexpr int kOfflineFailLimit = 10;

bool IsRetryable(int error) {
  // The last three have no other use in the client.
  constexpr int kRetryable[] = {kErrSendBufferFull,
                                kErrNoFreeSlot,
                                kErrNotConnected,
                                kErrTimeout,
                                kErrRead,
                                kErrKeepAlive,
                                ChannelError(1),
                                kErrRateLimited,
                                HermesStatusError(503),
                                HermesStatusError(504),
                                -31,
                                -201,
                                -202};
  // Lost connectivity passes only for a user who is still logged in and waits for a new connection.
  if (error == kErrConnectivityLost) return apsend_is_connected() && !apsend_is_authenticated();
  return std::find(std::begin(kRetryable), std::end(kRetryable), error) != std::end(kRetryable);
}

}  // namespace

void RetryBackoff::retry_backoff_init(uint32_t base_ms, uint64_t max_ms) {
  *this = {};
  base_ms_ = base_ms + util_random_u32() % 1000;
  max_ms_ = max_ms;
}

uint64_t RetryBackoff::retry_backoff_next(uint64_t now_ms) {
  const uint64_t delay_ms = std::min(uint64_t{base_ms_} << std::min(retry_count_++, 31), max_ms_);
  deadline_ms_ = now_ms + delay_ms;
  return delay_ms;
}

void ApRequest::apreq_init(RequestType type) {
  apreq_close();
  result_.reset();
  fail_count_ = 0;
  fail_limit_ = type == kRequestTypeOffline ? kOfflineFailLimit : kInteractiveFailLimit;
  backoff_.retry_backoff_init(kBaseDelayMs, kMaxDelayMs);
}

std::optional<int> ApRequest::apreq_step() {
  if (!result_ && channel_id_ == 0 && apsend_is_authenticated() && core_now_ms() >= backoff_.deadline_ms())
    Send();
  if (!result_) return std::nullopt;
  apreq_close();
  if (*result_ != 0 && ScheduleRetry(*result_)) result_.reset();
  return result_;
}

void ApRequest::apreq_close() {
  if (channel_id_ > 0) transport_.release(channel_id_);
  channel_id_ = 0;
}

void ApRequest::Send() {
  const int id = transport_.send();
  DOWNLOAD_LOG(kLogInfo, "%s Request for %s %s (channel_id:%d, fail_count:%d)",
               id > 0 ? "" : "ERROR:", transport_.name, id > 0 ? "sent" : "failed to send", id, fail_count_);
  if (id > 0) {
    channel_id_ = id;
  } else {
    result_ = id < 0 ? id : kErrFailed;
  }
}

bool ApRequest::ScheduleRetry(int error) {
  ++fail_count_;
  DOWNLOAD_LOG(kLogError, "%s request failed: %d, fail_count:%d (retry_count:%d)", transport_.name, error,
               fail_count_, backoff_.retry_count());
  if (fail_count_ >= fail_limit_) {
    DOWNLOAD_LOG(kLogError, "%s retries exhausted, count:%d, limit:%d", transport_.name, fail_count_,
                 fail_limit_);
    return false;
  }
  if (!IsRetryable(error)) return false;
  const uint64_t delay_ms = backoff_.retry_backoff_next(core_now_ms());
  DOWNLOAD_LOG(kLogInfo, "Will retry %s in:%" PRIu64 "ms at:%" PRIu64, transport_.name, delay_ms,
               backoff_.deadline_ms());
  return true;
}

}  // namespace orvik::spotify
