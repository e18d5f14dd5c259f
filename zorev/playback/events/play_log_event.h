#pragma once

#include <string>
#include <vector>

#include "zorev/playback/events/zorev_event.h"

namespace quarn {

// Which stretches of a track were played, and when. Positions are in seconds.
struct PlayLogEvent : ZorevEvent {
  // A pause, a resumption, or one half of a seek.
  struct PlayLogEventAction {
    Timestamp timestamp;
    float asset_position;
    std::string action_type;

    Json::Object toJson() const;
  };

  PlayLogEvent(const EventSender& sender, const Product& product);
  Json::Object toJson() const override;
  void addAction(const std::string& action_type, int32_t position_ms, Timestamp timestamp);

  std::string playback_session_id;
  Timestamp start_timestamp = 0;
  float start_asset_position = 0;
  bool is_post_paywall = true;
  std::string product_type;
  std::string requested_product_id;
  std::string actual_product_id;
  std::string actual_asset_presentation;
  std::string actual_audio_mode;
  std::string actual_quality;
  SourceInfo source;
  std::vector<PlayLogEventAction> actions;
  Timestamp end_timestamp = 0;
  float end_asset_position = 0;
};

}  // namespace quarn
