#pragma once

#include <cstdint>
#include <string_view>

#include "spotify/playback/protocol/media_format.h"

namespace orvik::spotify {

// What made a track play.
enum class SourceKind { kLocal = 0, kRemote = 1, kProgress = 2, kInternal = 3 };

// The file that a track was played from.
struct PlayedFile {
  MediaFormat format = MediaFormat::kUnknown;
  uint32_t bitrate = 0;  // Bits per second.
  uint32_t size = 0;
  uint64_t bytes_delivered = 0;
};

// Counts what went wrong between one track's report and the next.
class PlaybackStats {
 public:
  // The integration adds to this.
  uint32_t* underrun_counter() { return &underruns_; }

  // One stall lasts until the flags are cleared.
  void pbstats_count_stall();
  void pbstats_clear_stall_flags() { stall_counted_ = false; }

  // After a load or a seek an empty buffer is no stall, until 500 ms after data has flowed again.
  void pbstats_request_grace_period();
  void pbstats_arm_grace_period(uint64_t now_ms);
  bool pbstats_in_grace_period(uint64_t now_ms) const {
    return grace_requested_ || now_ms < grace_deadline_ms_;
  }

  void pbstats_set_delivery_latency(uint32_t ms) { delivery_latency_ms_ = ms; }
  void pbstats_set_integration_latency(uint32_t ms) { integration_latency_ms_ = ms; }
  void pbstats_set_source(SourceKind kind) { source_ = kind; }

  // Sends the event and starts a new period.
  void pbstats_report(std::string_view playback_id, const PlayedFile& file);

 private:
  uint32_t stalls_ = 0;
  uint32_t underruns_ = 0;
  bool stall_counted_ = false;
  bool grace_requested_ = false;
  uint64_t grace_deadline_ms_ = 0;
  int64_t delivery_latency_ms_ = -1;
  int64_t integration_latency_ms_ = 0;
  SourceKind source_ = SourceKind::kLocal;
};

}  // namespace orvik::spotify
