/*
 * Brings one file into the compressed-audio buffer, from the CDN or through the access point. Each
 * Pump first empties the cache into that buffer, then starts a source if there is none, and pumps
 * it. A source covers the file from `position_` onward, so after a failure or a reconnection
 * another one can take over at the same byte. Throughout, an empty result means that the work goes
 * on, 0 that it is finished, and other values are errors.
 */
#include "spotify/playback/download/file_download.h"

#include <algorithm>
#include <utility>

#include "spotify/core/errors.h"
#include "spotify/core/events.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

// The download latency is the time that this many bytes take.
constexpr uint64_t kLatencyBytes = 0x10000;

void streamer_on_bandwidth_class(uint32_t kbps, bool high) {
  core_raise_event(high ? DOWNLOAD_BITRATE_HIGH : DOWNLOAD_BITRATE_LOW, kbps);
}

}  // namespace

FileDownload::FileDownload(const TrackInfo& track, uint32_t bandwidth_limit)
    : track_(track), bandwidth_limit_(bandwidth_limit), load_time_ms_(core_now_ms()) {
  DOWNLOAD_LOG(kLogInfo, "Loading audio resource for '%s'", track_.uri.c_str());
}

std::optional<int> FileDownload::Pump(uint8_t connectivity) {
  // A source is only ever changed with the cache empty, so that the next one starts exactly at `position_`.
  if (!MoveCache(connectivity)) return std::nullopt;
  // The flag is used up even when the CDN is already in use, so an old reconnection cannot cause a
  // switch later.
  if (std::exchange(reconnected_, false) && use_ap_ && source_) {
    DOWNLOAD_LOG(kLogInfo, "Restarting download fiber to move streaming from AP to CDN from offset: %u",
                 position_);
    StopTransfers();
    use_ap_ = false;
  }
  if (!source_) {
    if (complete()) return 0;  // After a seek to the very end.
    // An empty result also differs from 0, so this returns while the resolver is still busy.
    if (const std::optional<int> result = StartTransfer(); result != 0) return result;
  }
  return Transfer(connectivity);
}

std::optional<int> FileDownload::StartTransfer() {
  CdnUrlList& urls = resolver_.cdn_urls();
  // After a fallback to the access point the list is empty on purpose, and `use_ap_` keeps the
  // resolver from being asked again.
  if (!resource_loaded_ || (urls.empty() && !use_ap_)) {
    const std::optional<int> result = resolver_.apstreamio_resolve(track_, kRequestTypeInteractive);
    if (result.value_or(0) != 0)
      DOWNLOAD_LOG(kLogError, "%s: Failed to get stream (stream_error:%d)", track_.uri.c_str(), *result);
    if (result != 0) return result;
    resource_loaded_ = true;
  }
  if (urls.empty() && !std::exchange(use_ap_, true)) {
    DOWNLOAD_LOG(kLogInfo, "No CDN information provided, falling back to AP immediately");
  }

  source_ = use_ap_ ? static_cast<DownloadSource*>(&ap_stream_) : &cdn_;
  // A range size of 0 stands for an unknown length. The statistics restart only if no first chunk
  // has been noted since construction or the last seek, so a change of source continues the same
  // average.
  source_->Start({.track_info = &track_,
                  .cdn_info = &urls,
                  .range = {position_, file_size_ == 0 ? 0 : file_size_ - position_},
                  .rate_limit_kbps = bandwidth_limit_ / kBytesPerSecondPerKbps,
                  .dest = &core_cache_buffer(),
                  .bandwidth_callback = streamer_on_bandwidth_class,
                  .user_agent = devcfg_identity_text()},
                 !download_started_);
  return 0;
}

std::optional<int> FileDownload::Transfer(uint8_t connectivity) {
  const DownloadStatus status = source_->Pump();
  NoteFirstChunk();
  // If the cache cannot be emptied, the outcome is not lost: the source gives the same status at
  // the next pump.
  if (!MoveCache(connectivity) || status == DownloadStatus::kRunning) return std::nullopt;

  // Tested before the status, so a source that failed after delivering the whole file still counts
  // as a success.
  if (complete()) {
    const StreamStats& stats = source_->stats();
    DOWNLOAD_LOG(kLogInfo, "%s: Download finished. size:%u cdn_offset:%u total_time:%u, avg_bw:%ukbps",
                 track_.uri.c_str(), file_size_, position_, stats.stats_total_time(core_now_ms()),
                 stats.kbps);
    StopTransfers();
    return 0;
  }
  StopTransfers();
  // A CDN download that ends short of the file simply continues with a new transfer. The same from
  // the access point is a failure.
  if (status == DownloadStatus::kFailed || use_ap_) return OnTransferFailed();
  DOWNLOAD_LOG(kLogInfo, "will download next missing part of file '%s' from:%u size:%u", track_.uri.c_str(),
               position_, file_size_ - position_);
  return std::nullopt;
}

std::optional<int> FileDownload::OnTransferFailed() {
  if (use_ap_) {
    DOWNLOAD_LOG(kLogError, "AP download failed, cancelling download");
    // Still readable here, because stopping the stream does not clear its error.
    const int error = ap_stream_.apstreamio_stream_error();
    return error != 0 ? error : kErrFailed;
  }
  if (trackinfo_skips_streaming(track_)) {
    DOWNLOAD_LOG(kLogError, "CDN download failed for external URL");
    return kErrFailed;
  }
  DOWNLOAD_LOG(kLogWarning, "CDN download failed, falling back to AP with offset: %u", position_);
  core_raise_event(ALT_DOWNLOAD_ERROR, position_);
  use_ap_ = true;
  resolver_.cdn_urls().clear();  // A return to the CDN starts with fresh ones.
  // Not an error for the caller: the next pump starts the access point at `position_`.
  return std::nullopt;
}

void FileDownload::NoteFirstChunk() {
  const StreamStats& stats = source_->stats();
  // Acts once until the next seek. If the access point takes over after this, its latency is
  // therefore not recorded.
  if (download_started_ || !stats.first_done) return;
  download_started_ = true;
  if (file_size_ == 0) file_size_ = stats.total_size;
  path_stats().latency_ms = stats.first_byte_latency_ms();
  if (!use_ap_) {
    dl_stats_.cdn_host = cdn_.host();
    dl_stats_.cdn_scheme = cdn_.scheme();
  }
}

// All of the cache or nothing. False while the compressed-audio buffer has no room for it.
bool FileDownload::MoveCache(uint8_t connectivity) {
  CircularByteBuffer& cache = core_cache_buffer();
  CircularByteBuffer& audio = core_compressed_audio_buffer();
  const size_t count = cbuf_used(cache);
  if (count == 0) return true;
  if (circular_buffer_available_space(audio) < count) return false;
  cbuf_move(audio, cache, count);
  position_ += count;

  path_stats().bytes += count;
  dlstats_add_bytes(dl_stats_, connectivity, count);
  // True only for the move that crosses 65536 bytes: going from 60000 to 68000 raises the event,
  // later moves do not. The time runs from construction, so resolving is included.
  if (std::exchange(bytes_arrived_, bytes_arrived_ + count) < kLatencyBytes &&
      bytes_arrived_ >= kLatencyBytes) {
    const auto latency_ms = static_cast<uint32_t>(core_now_ms() - load_time_ms_);
    DOWNLOAD_LOG(kLogInfo, "Download latency: %u", latency_ms);
    core_raise_event(DATA_DOWNLOAD_LATENCY, latency_ms);
  }
  return true;
}

void FileDownload::Seek(uint32_t offset, uint32_t known_file_size) {
  // A resolve that is under way goes on.
  if (source_) StopTransfers();
  // These bytes belong to the old position and would otherwise be moved and counted as data from
  // the new one.
  cbuf_clear(core_cache_buffer());
  download_started_ = false;
  if (file_size_ == 0) file_size_ = known_file_size;
  position_ = file_size_ == 0 ? offset : std::min(offset, file_size_);
}

void FileDownload::SetBandwidthLimit(uint32_t bytes_per_second) {
  // Kept for the next transfer, while the call below changes a CDN download already running. The
  // access point stream does not read the limit.
  bandwidth_limit_ = bytes_per_second;
  cdn_.cdnio_set_rate(bytes_per_second);
}

void FileDownload::Report() {
  if (file_size_ != 0) dl_stats_.file_size = file_size_;
  // The figures are emptied as they are sent, so a second report sends nothing unless more bytes
  // have been moved.
  dlstats_send(std::exchange(dl_stats_, {}), track_.selected_file, track_.playback_id);
}

// Callers that need the source's statistics must read them first, as `source_` is null afterwards.
// `position_` and the cache are left alone.
void FileDownload::StopTransfers() {
  resolver_.Stop();
  cdn_.Stop();
  ap_stream_.Stop();
  source_ = nullptr;
}

}  // namespace orvik::spotify
