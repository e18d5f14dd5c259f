/*
 * Gathers the figures for one file's download and sends them as a single event. Bytes are added by
 * kind of connectivity as they arrive, while the caller fills in the other fields before sending.
 */
#include "spotify/playback/download/dl_stats_log.h"

#include "spotify/playback/download/download_log.h"
#include "spotify/playback/report/evs_send.h"

namespace orvik::spotify {

// Every value other than 2 and 3 lands in the third counter, so no bytes are lost from the sum.
void dlstats_add_bytes(DownloadStats& stats, uint8_t connectivity, size_t bytes) {
  if (connectivity == 2) {
    stats.bytes_on_connectivity_2 += bytes;
  } else if (connectivity == 3) {
    stats.bytes_on_connectivity_3 += bytes;
  } else {
    stats.bytes_on_other_connectivity += bytes;
  }
}

void dlstats_send(const DownloadStats& stats, const AudioFile& file, const StateId& playback_id) {
  if (stats.ap.bytes == 0 && stats.cdn.bytes == 0) return;
  // A path that was not used goes out with 0 bytes and its default latency of -1; an unknown file
  // size is also -1.
  const DownloadEvent event{
      .file_id = file.file_id,
      .playback_id = ToPlaybackIdBytes(playback_id),
      .ap_bytes = stats.ap.bytes,
      .cdn_bytes = stats.cdn.bytes,
      .not_measured = -1,
      .file_size = stats.file_size,
      .ap_latency_ms = stats.ap.latency_ms,
      .cdn_latency_ms = stats.cdn.latency_ms,
      .cdn_scheme = stats.cdn_scheme,
      .cdn_host = stats.cdn_host,
      .field_32 = "unknown",
      .bytes_on_connectivity_3 = stats.bytes_on_connectivity_3,
      .bytes_on_other_connectivity = stats.bytes_on_other_connectivity,
      .bytes_on_connectivity_2 = stats.bytes_on_connectivity_2,
      .request_type = stats.request_type == kRequestTypeOffline ? "offline" : "interactive",
      .bitrate = file.bitrate};
  // A failed send is only logged, and these figures are not kept for another try.
  if (!evs_send(event)) DOWNLOAD_LOG(kLogError, "Sending ClientDownload failed");
}

}  // namespace orvik::spotify
