#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spotify/playback/download/download_source.h"
#include "spotify/playback/download/httpio.h"
#include "spotify/playback/download/rate_limiter.h"

namespace orvik::spotify {

// Downloads over HTTP from a list of URLs. A body that breaks off or never comes, which includes any bad
// status, is asked for again from the byte reached, five times in all on each URL. A GET that fails in itself
// moves on to the next URL at once.
class CdnIo final : public DownloadSource {
 public:
  DownloadStatus Pump() override;
  void Stop() override;

  // Takes effect at once.
  void cdnio_set_rate(uint32_t bytes_per_second);
  std::string_view host() const { return http_.host(); }
  std::string_view scheme() const;

 private:
  enum class Step { kRequest, kAwaitHead, kStartChunk, kReadChunk };

  void Begin() override;
  // Each of these four is true when the pump can go straight on.
  bool Request();
  bool AwaitHead();
  bool StartChunk();
  bool ReadPiece();

  bool FollowRedirect();
  void BeginBody();
  uint32_t NextChunkSize() const;
  Pending Read(MutableByteView piece);
  bool FinishChunk();
  bool RetrySameUrl();
  bool TryNextUrl();
  void SendErrorReport() const;

  std::string_view url() const;
  uint32_t last_offset() const;
  bool is_manifest() const {
    return request_.track_info->selected_file.format == MediaFormat::kVideoManifest;
  }

  HttpIo http_;
  RateLimiter limiter_;
  Step step_ = Step::kRequest;

  size_t cdn_index_ = 0;
  int attempts_ = 0;  // That have failed on this URL; success in between does not reset them.
  int redirects_ = 0;
  std::string long_location_;  // A redirect too long for the list, while it is being followed.
  FixedText<254> first_host_;

  uint32_t chunk_size_ = 0;
  uint32_t chunk_read_ = 0;
};

}  // namespace orvik::spotify
