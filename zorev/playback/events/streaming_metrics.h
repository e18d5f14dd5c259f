#pragma once

// The four events by which the service measures how well a track was streamed.

#include <string>
#include <utility>
#include <vector>

#include "zorev/playback/events/play_log_event.h"
#include "zorev/playback/events/zorev_event.h"

namespace quarn::StreamingMetrics {

// A track has been chosen.
struct StreamingSessionStart : ZorevEvent {
  StreamingSessionStart(const EventSender& sender, std::string platform)
      : ZorevEvent(sender), hardware_platform(std::move(platform)) {}
  Json::Object toJson() const override;

  std::string streaming_session_id;
  Timestamp timestamp = 0;
  std::string start_reason;  // "EXPLICIT", or "IMPLICIT" when the track follows on by itself
  std::string hardware_platform;
};

// The request for the track's stream URL.
struct PlaybackInfoFetch : ZorevEvent {
  using ZorevEvent::ZorevEvent;
  Json::Object toJson() const override;

  std::string streaming_session_id;
  Timestamp start_timestamp = 0;
  Timestamp end_timestamp = 0;
  std::string end_reason;  // "COMPLETE" or "ERROR"
  std::string error_message;
};

// The track has ended.
struct StreamingSessionEnd : ZorevEvent {
  using ZorevEvent::ZorevEvent;
  Json::Object toJson() const override;

  std::string streaming_session_id;
  Timestamp timestamp = 0;
};

// How late the track started, what was delivered, and where it stalled.
struct PlaybackStatistics : ZorevEvent {
  // An interruption by buffering.
  struct Stall {
    std::string reason;  // "SEEK" or "UNEXPECTED"
    float asset_position = 0;
    Timestamp start_timestamp = 0;
    Timestamp end_timestamp = 0;  // 0 while it lasts

    Json::Object toJson() const;
  };

  PlaybackStatistics(const EventSender& sender, const Product& product)
      : ZorevEvent(sender), product_type(product.isVideo() ? "VIDEO" : "TRACK") {}
  Json::Object toJson() const override;
  // Does nothing unless a stall is open.
  void endStall(Timestamp now);

  std::string streaming_session_id;
  Timestamp ideal_start_timestamp = 0;
  Timestamp actual_start_timestamp = 0;
  std::string product_type;
  std::string actual_product_id;
  std::string actual_asset_presentation;
  std::string actual_audio_mode;
  std::string actual_quality;
  std::string cdm;  // the encryption type
  std::vector<Stall> stalls;
  std::string end_reason;  // "COMPLETE", "OTHER" or "ERROR"
  Timestamp end_timestamp = 0;
};

// Ties a track's events together with one new id.
void setStreamingSessionId(StreamingSessionStart& start, PlaybackInfoFetch& info_fetch,
                           StreamingSessionEnd& end, PlaybackStatistics& statistics, PlayLogEvent& play_log);

}  // namespace quarn::StreamingMetrics
