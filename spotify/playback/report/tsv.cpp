/*
 * Queues track reports and sends the front one until the service accepts it. An accepted report is
 * erased and its answer starts the next, so one request is under way at a time. Failures go
 * through a timer that sends the same front report again.
 */
#include "spotify/playback/report/tsv.h"

#include <array>
#include <cinttypes>
#include <string>

#include "spotify/core/error_reports.h"
#include "spotify/core/log.h"
#include "spotify/core/posix_system.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/device/device_config.h"
#include "utility/bytes.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMaxStoredReports = 3;
constexpr size_t kMaxReportSize = 303;
constexpr uint32_t kMaxRetryMs = 16000;

}  // namespace

void TsvStore::tsv_new_series() {
  std::array<uint8_t, 8> random{};
  posix_random_bytes(random);
  series_id_ = ToHex(random);
  sequence_ = 0;
}

bool TsvStore::tsv_report_track(std::string_view track, uint32_t ms_played, std::string_view playback_id,
                                std::string_view next_playback_id) {
  // Advertisements count as handled and use up no sequence number.
  if (track.starts_with("spotify:ad:")) return true;
  if (reports_.size() == kMaxStoredReports) {
    SP_LOG(kLogInfo, "Storage full, TSV lost!");
    SpSendTsvError(std::string(track).c_str(), ms_played);
    return false;
  }

  TsvReport& report = reports_.emplace_back();
  report.play_track = track;
  report.ms_played = ms_played;
  report.series_id = series_id_;
  report.sequence = sequence_++;
  report.playback_id_v3 = playback_id;
  report.next_playback_id = next_playback_id;
  report.brand = devcfg_brand_name();
  report.model = devcfg_model_name();
  SP_LOG(kLogTrace,
         "TSV: play_track: %s ** ms_played: %" PRIu64 " ** playback_id_v3: %s ** next_playback_id: %s",
         report.play_track.c_str(), report.ms_played, report.playback_id_v3.c_str(),
         report.next_playback_id.c_str());
  // With more than one waiting, a request or a retry is already pending for the front, and its
  // answer will start this one in turn.
  if (reports_.size() == 1) Send();
  return true;
}

void TsvStore::Send() {
  std::array<uint8_t, kMaxReportSize> buffer;
  const std::optional<ByteView> body = pb_encode(reports_.front(), buffer);
  if (!body) {
    SP_LOG(kLogError, "Error encoding TSV!");
    // Taking the path of an accepted report also moves on to the next, so one that cannot be
    // encoded does not block the queue.
    tsv_response(0);  // Drops it.
    return;
  }
  const int result = request_(
      HERMES_POST, util_tsv_uri(), *body, kRequestTimeoutS,
      [this](int, int error, ByteView) { tsv_response(error); }, std::nullopt);
  if (result < 0) {
    SP_LOG(kLogError, "Failed to send tsv (error %d)", result);
    tsv_retry();
  }
}

void TsvStore::tsv_response(int error) {
  if (error != 0) {
    SP_LOG(kLogError, "tsv response error %d", error);
    // The timer starts before the delay doubles, so the waits are 1, 2, 4, 8 and then 16 seconds
    // each time. A request that could not even be queued is retried without doubling.
    tsv_retry();
    if (retry_delay_ms_ < kMaxRetryMs) retry_delay_ms_ *= 2;
    return;
  }
  retry_delay_ms_ = kFirstRetryMs;
  reports_.erase(reports_.begin());
  if (!reports_.empty()) Send();
}

void TsvStore::tsv_retry() {
  retry_timer_.Start(retry_delay_ms_, [this] { Send(); });
}

}  // namespace orvik::spotify
