/*
 * Holds what both ways of downloading share: starting, measuring speed and finding the end.
 */
#include "spotify/playback/download/download_source.h"

#include <algorithm>

namespace orvik::spotify {

// The order matters. Stop leaves a failed status, which must be overwritten; new statistics must
// not wipe the size and bitrate set after them; and Begin relies on all of it.
void DownloadSource::Start(const DownloadRequest& request, bool reset_stats) {
  Stop();
  if (reset_stats) {
    stats_ = {};
    bandwidth_ = {};
  }
  request_ = request;
  offset_ = request.range.offset;
  status_ = DownloadStatus::kRunning;
  stats_.total_size = request.known_size;
  bandwidth_.set_bitrate(request.track_info->selected_file.bitrate / 1000);
  Begin();
}

void DownloadSource::Measure(size_t bytes, bool chunk_done) {
  const BandwidthEstimator::Arrival arrival{static_cast<uint32_t>(bytes), chunk_done,
                                            stats_.chunk_request_ms};
  stats_.kbps = bandwidth_.bandwidth_update(core_now_ms(), arrival, request_.bandwidth_callback) /
                kBytesPerSecondPerKbps;
}

uint32_t DownloadSource::end_offset() const {
  // The largest offset that can be rounded up to a word.
  constexpr uint64_t kFarthest = 0xFFFFFFFC;
  const ByteRange& range = request_.range;
  // Added in 64 bits, so offset 0xFFFFFFF0 with size 100 stops at the cap instead of wrapping.
  if (range.size != 0) return std::min(uint64_t{range.offset} + range.size, kFarthest);
  return stats_.total_size != 0 ? stats_.total_size : kFarthest;
}

}  // namespace orvik::spotify
