#pragma once

#include <cstdint>
#include <optional>

namespace orvik::spotify {

// Sizes and times of one download, which proceeds in chunks.
struct StreamStats {
  uint32_t total_size = 0;  // As the source announced it; 0 while unknown.
  uint32_t bytes_received = 0;
  uint32_t kbps = 0;

  std::optional<uint64_t> first_request_ms;
  std::optional<uint64_t> first_byte_ms;
  uint64_t chunk_request_ms = 0;
  std::optional<uint64_t> chunk_finished_ms;
  bool first_done = false;  // The first chunk has finished.

  bool chunk_done() const { return chunk_finished_ms.has_value(); }

  void stats_chunk_requested(uint64_t now_ms);
  void stats_first_byte(uint64_t now_ms);
  void stats_chunk_finished(uint64_t now_ms);
  // From the first request to the end of the latest chunk.
  uint32_t stats_total_time(uint64_t now_ms) const;
  // From the request of the first chunk to its first byte; -1 when none came.
  int64_t first_byte_latency_ms() const;
};

}  // namespace orvik::spotify
