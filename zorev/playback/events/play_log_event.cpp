#include "zorev/playback/events/play_log_event.h"

#include "zorev/common/log.h"

namespace quarn {

Json::Object PlayLogEvent::PlayLogEventAction::toJson() const {
  return {{"timestamp", timestamp}, {"assetPosition", asset_position}, {"actionType", action_type}};
}

PlayLogEvent::PlayLogEvent(const EventSender& sender, const Product& product)
    : ZorevEvent(sender),
      product_type(product.isVideo() ? "VIDEO" : "TRACK"),
      requested_product_id(product.id),
      source(extractSourceInfo(product.source_info)) {}

Json::Object PlayLogEvent::toJson() const {
  QUARN_ASSERT(!actual_product_id.empty());
  QUARN_ASSERT(start_timestamp);
  QUARN_ASSERT(end_timestamp);

  Json::Array action_list;
  for (const PlayLogEventAction& action : actions) action_list.push_back(action.toJson());
  const Json::Object payload = {
      {"playbackSessionId", playback_session_id},
      {"startTimestamp", start_timestamp},
      {"startAssetPosition", start_asset_position},
      {"isPostPaywall", is_post_paywall},
      {"productType", product_type},
      {"requestedProductId", requested_product_id},
      {"actualProductId", actual_product_id},
      {"actualAssetPresentation", actual_asset_presentation},
      {"actualAudioMode", actual_audio_mode},
      {"actualQuality", actual_quality},
      {"sourceType", source.source_type},
      {"sourceId", source.source_id},
      {"actions", action_list},
      {"endTimestamp", end_timestamp},
      {"endAssetPosition", end_asset_position},
  };
  return envelope("play_log", "playback_session", 2, payload);
}

void PlayLogEvent::addAction(const std::string& action_type, int32_t position_ms, Timestamp timestamp) {
  actions.push_back({timestamp, assetPosition(position_ms), action_type});
}

}  // namespace quarn
