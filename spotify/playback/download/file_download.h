#pragma once

#include <cstdint>
#include <optional>

#include "spotify/core/connection_status.h"
#include "spotify/playback/download/apstreamio.h"
#include "spotify/playback/download/cdnio.h"
#include "spotify/playback/download/dl_stats_log.h"
#include "spotify/playback/download/url_resolver.h"

namespace orvik::spotify {

inline constexpr uint32_t kDefaultBandwidthLimit = 524288;  // Bytes per second.

// Gets one track's file into the compressed-audio buffer, from any offset on: finds its URLs, downloads from
// the CDN, and carries on through the access point at the byte where the CDN has failed.
class FileDownload {
 public:
  FileDownload(const TrackInfo& track, uint32_t bandwidth_limit);
  FileDownload(const FileDownload&) = delete;
  FileDownload& operator=(const FileDownload&) = delete;
  ~FileDownload() { StopTransfers(); }

  // One step, for each pump while connected. Nothing while it runs; then 0 or the error that has ended it.
  std::optional<int> Pump(uint8_t connectivity);
  // Drops what has not reached the buffer and goes on from `offset`, also after the end or a failure.
  void Seek(uint32_t offset, uint32_t known_file_size);
  // The CDN gets another chance.
  void OnReconnect() { reconnected_ = true; }
  void SetBandwidthLimit(uint32_t bytes_per_second);
  // Sends the statistics so far, and counts anew.
  void Report();

  // 0 until the first chunk has come.
  uint32_t file_size() const { return file_size_; }
  // The offset of the next byte for the buffer.
  uint32_t position() const { return position_; }

 private:
  std::optional<int> StartTransfer();
  std::optional<int> Transfer(uint8_t connectivity);
  std::optional<int> OnTransferFailed();
  void NoteFirstChunk();
  bool MoveCache(uint8_t connectivity);
  void StopTransfers();
  bool complete() const { return file_size_ != 0 && position_ >= file_size_; }
  DownloadStats::Path& path_stats() { return use_ap_ ? dl_stats_.ap : dl_stats_.cdn; }

  const TrackInfo track_;
  UrlResolver resolver_;
  CdnIo cdn_;
  ApStreamIo ap_stream_;
  DownloadSource* source_ = nullptr;  // One of the two, while a transfer runs.
  uint32_t bandwidth_limit_;

  bool resource_loaded_ = false;
  bool use_ap_ = false;
  bool reconnected_ = false;
  bool download_started_ = false;  // The first chunk since the last seek has come.
  uint32_t file_size_ = 0;
  uint32_t position_ = 0;

  const uint64_t load_time_ms_;
  uint64_t bytes_arrived_ = 0;
  DownloadStats dl_stats_;
};

}  // namespace orvik::spotify
