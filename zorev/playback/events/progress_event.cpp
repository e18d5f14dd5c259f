#include "zorev/playback/events/progress_event.h"

namespace quarn {

ProgressEvent::ProgressEvent(const EventSender& sender, const Product& product)
    : ZorevEvent(sender),
      product_id(product.id),
      product_type(product.isVideo() ? "video" : "track"),
      source(extractSourceInfo(product.source_info)) {}

Json::Object ProgressEvent::toJson() const {
  const Json::Object playback = {
      {"id", product_id},
      {"playedMS", played_ms},
      {"durationMS", duration_ms},
      {"type", product_type},
      {"source", Json::Object{{"type", source.source_type}, {"id", source.source_id}}},
  };
  return envelope("playback", "progress", 1, {{"playback", playback}});
}

}  // namespace quarn
