/*
 * Gathers the stalls, underruns and latencies of one track and sends them as a single event, after
 * which counting starts afresh. The grace period has two stages: a request holds it open without
 * limit, and arming it replaces that with a deadline.
 */
#include "spotify/playback/report/playback_stats.h"

#include <cinttypes>
#include <utility>

#include "spotify/core/log.h"
#include "spotify/playback/report/evs_send.h"

namespace orvik::spotify {
namespace {

constexpr uint64_t kGracePeriodMs = 500;

const char* SourceName(SourceKind kind) {
  constexpr const char* kNames[] = {"local", "remote", "progress", "internal"};
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "invalid";
}

}  // namespace

void PlaybackStats::pbstats_count_stall() {
  // Further calls add nothing until the flags are cleared, so one long stall counts once.
  if (!std::exchange(stall_counted_, true)) ++stalls_;
}

void PlaybackStats::pbstats_request_grace_period() {
  grace_requested_ = true;
  grace_deadline_ms_ = 0;
}

void PlaybackStats::pbstats_arm_grace_period(uint64_t now_ms) {
  // Without a pending request this does nothing, so repeated calls cannot push the deadline back.
  // Armed at 10000, the period ends at 10500.
  if (!std::exchange(grace_requested_, false)) return;
  grace_deadline_ms_ = now_ms + kGracePeriodMs;
  SP_LOG(kLogDebug, "Arming grace period: %" PRIu64, grace_deadline_ms_);
}

// The reset also drops the source and any grace period. It assigns in place, so the pointer from
// underrun_counter stays valid.
void PlaybackStats::pbstats_report(std::string_view playback_id, const PlayedFile& file) {
  evs_send(PlaybackStatsEvent{.playback_id = playback_id,
                              .stalls = stalls_,
                              .delivery = "media",
                              .integration_underruns = underruns_,
                              .file_size = file.size,
                              .bytes_delivered = static_cast<int64_t>(file.bytes_delivered),
                              .bitrate = file.bitrate,
                              .is_mp3 = file.format == MediaFormat::kMp3,
                              .is_vorbis = file.format == MediaFormat::kOggVorbis,
                              .source_kind = SourceName(source_),
                              .delivery_latency_ms = delivery_latency_ms_,
                              .integration_latency_ms = integration_latency_ms_});
  *this = {};
}

}  // namespace orvik::spotify
