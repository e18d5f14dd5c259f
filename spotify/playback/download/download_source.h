#pragma once

#include <cstdint>
#include <string_view>

#include "spotify/core/circular_buffer.h"
#include "spotify/core/core.h"
#include "spotify/playback/download/bandwidth_estimator.h"
#include "spotify/playback/download/httpio_headers.h"
#include "spotify/playback/download/stream_stats.h"
#include "spotify/playback/protocol/track_info.h"

namespace orvik::spotify {

// The addresses of one file, in the order in which they are tried.
using CdnUrlList = FixedVector<FixedText<513>, 3>;

enum RequestType : uint16_t { kRequestTypeInteractive = 0, kRequestTypeOffline = 1 };

// One download of part of a file. What it points to must outlast the download.
struct DownloadRequest {
  const TrackInfo* track_info = nullptr;
  RequestType request_type = kRequestTypeInteractive;
  CdnUrlList* cdn_info = nullptr;  // A redirect rewrites its entry.
  ByteRange range;
  uint32_t known_size = 0;       // Of the file; 0 when unknown.
  uint32_t rate_limit_kbps = 0;  // 0 is no limit.
  uint32_t duty_percent = 0;     // Replaces the rate limit unless 0.
  uint32_t duty_period_ms = 0;
  bool allow_full_buffer = false;  // Otherwise a CDN chunk takes at most half of `dest`.
  CircularByteBuffer* dest = nullptr;
  BandwidthCallback bandwidth_callback = nullptr;
  std::string_view user_agent;
};

enum class DownloadStatus { kRunning, kDone, kFailed };

// A way to get the bytes of a file: from the CDN or through the access point. It writes them to the request's
// buffer in file order, without gaps or repeats, and waits while that is full.
class DownloadSource {
 public:
  virtual ~DownloadSource() = default;

  // Without `reset_stats` the download counts as a continuation of the last.
  void Start(const DownloadRequest& request, bool reset_stats);
  // One step, which never blocks. Once the download has ended it keeps giving the outcome.
  virtual DownloadStatus Pump() = 0;
  // Abandons the download.
  virtual void Stop() = 0;

  const StreamStats& stats() const { return stats_; }

 protected:
  static constexpr uint32_t kFirstChunkSize = 16384;

  virtual void Begin() = 0;
  void Measure(size_t bytes, bool chunk_done);
  // The end of the range if it has one, else of the file as far as that is known.
  uint32_t end_offset() const;

  DownloadRequest request_;
  uint32_t offset_ = 0;  // Of the next byte to write.
  DownloadStatus status_ = DownloadStatus::kFailed;
  StreamStats stats_;

 private:
  BandwidthEstimator bandwidth_;
};

}  // namespace orvik::spotify
