#include "zorev/playback/events/streaming_metrics.h"

#include "zorev/common/log.h"

namespace quarn::StreamingMetrics {
namespace {

constexpr char kGroup[] = "streaming_metrics";
constexpr int kVersion = 2;

}  // namespace

Json::Object StreamingSessionStart::toJson() const {
  QUARN_ASSERT(timestamp);
  const Json::Object payload = {
      {"streamingSessionId", streaming_session_id},
      {"timestamp", timestamp},
      {"isOfflineModeStart", false},
      {"startReason", start_reason},
      {"hardwarePlatform", hardware_platform},
      {"operatingSystem", "Linux"},
      {"operatingSystemVersion", "NA"},
  };
  return envelope(kGroup, "streaming_session_start", kVersion, payload);
}

Json::Object PlaybackInfoFetch::toJson() const {
  QUARN_ASSERT(start_timestamp);
  QUARN_ASSERT(end_timestamp);
  const Json::Object payload = {
      {"streamingSessionId", streaming_session_id},
      {"startTimestamp", start_timestamp},
      {"endTimestamp", end_timestamp},
      {"endReason", end_reason},
      {"errorMessage", end_reason == "COMPLETE" ? Json() : Json(error_message)},
  };
  return envelope(kGroup, "playback_info_fetch", kVersion, payload);
}

Json::Object StreamingSessionEnd::toJson() const {
  QUARN_ASSERT(timestamp);
  const Json::Object payload = {{"streamingSessionId", streaming_session_id}, {"timestamp", timestamp}};
  return envelope(kGroup, "streaming_session_end", kVersion, payload);
}

Json::Object PlaybackStatistics::Stall::toJson() const {
  return {
      {"reason", reason},
      {"assetPosition", asset_position},
      {"startTimestamp", start_timestamp},
      {"endTimestamp", end_timestamp},
  };
}

Json::Object PlaybackStatistics::toJson() const {
  QUARN_ASSERT(ideal_start_timestamp);
  QUARN_ASSERT(actual_start_timestamp);
  QUARN_ASSERT(end_timestamp);

  Json::Array stall_list;
  for (const Stall& stall : stalls) stall_list.push_back(stall.toJson());
  const Json::Object payload = {
      {"streamingSessionId", streaming_session_id},
      {"idealStartTimestamp", ideal_start_timestamp},
      {"actualStartTimestamp", actual_start_timestamp},
      {"hasAds", false},
      {"productType", product_type},
      {"actualProductId", actual_product_id},
      {"actualAssetPresentation", actual_asset_presentation},
      {"actualAudioMode", actual_audio_mode},
      {"actualQuality", actual_quality},
      {"cdm", cdm},
      {"stalls", stall_list},
      {"endReason", end_reason},
      {"endTimestamp", end_timestamp},
  };
  return envelope(kGroup, "playback_statistics", kVersion, payload);
}

void PlaybackStatistics::endStall(Timestamp now) {
  if (!stalls.empty() && stalls.back().end_timestamp == 0) stalls.back().end_timestamp = now;
}

void setStreamingSessionId(StreamingSessionStart& start, PlaybackInfoFetch& info_fetch,
                           StreamingSessionEnd& end, PlaybackStatistics& statistics, PlayLogEvent& play_log) {
  const std::string id = generateUUID();
  start.streaming_session_id = id;
  info_fetch.streaming_session_id = id;
  end.streaming_session_id = id;
  statistics.streaming_session_id = id;
  play_log.playback_session_id = id;
}

}  // namespace quarn::StreamingMetrics
