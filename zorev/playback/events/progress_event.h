#pragma once

#include "zorev/playback/events/zorev_event.h"

namespace quarn {

// How far a track has been played. Sent when it pauses and when it ends.
struct ProgressEvent : ZorevEvent {
  ProgressEvent(const EventSender& sender, const Product& product);
  Json::Object toJson() const override;

  std::string product_id;
  std::string product_type;
  SourceInfo source;
  int32_t played_ms = 0;
  int32_t duration_ms = 0;
};

}  // namespace quarn
