#include "spotify/playback/download/stream_stats.h"

#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {

void StreamStats::stats_chunk_requested(uint64_t now_ms) {
  chunk_request_ms = now_ms;
  chunk_finished_ms.reset();
  if (first_done) return;
  first_request_ms = now_ms;
  first_byte_ms.reset();
}

void StreamStats::stats_first_byte(uint64_t now_ms) {
  if (!first_done && !first_byte_ms) first_byte_ms = now_ms;
}

void StreamStats::stats_chunk_finished(uint64_t now_ms) {
  chunk_finished_ms = now_ms;
  first_done = true;
}

uint32_t StreamStats::stats_total_time(uint64_t now_ms) const {
  if (!first_request_ms) {
    DOWNLOAD_LOG(kLogWarning, "first_chunk_request_time not set");
    return 0;
  }
  if (!chunk_finished_ms) DOWNLOAD_LOG(kLogWarning, "latest_chunk_finished_time not set");
  return chunk_finished_ms.value_or(now_ms) - *first_request_ms;
}

int64_t StreamStats::first_byte_latency_ms() const {
  return first_request_ms && first_byte_ms ? static_cast<int64_t>(*first_byte_ms - *first_request_ms) : -1;
}

}  // namespace orvik::spotify
