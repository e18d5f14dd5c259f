#include "zorev/playback/events/zorev_event_handler.h"

#include <algorithm>
#include <utility>

#include "zorev/common/log.h"

namespace quarn {

ZorevEventHandler::ZorevEventHandler(std::string client_id, std::string hardware_platform,
                                     std::string base_url)
    : client_id_(std::move(client_id)),
      hardware_platform_(std::move(hardware_platform)),
      base_url_(std::move(base_url)) {}

void ZorevEventHandler::initialiseNewTrack(const std::string& credential, const Product& product,
                                           bool implicit_start, bool next_track, Timestamp now) {
  using namespace StreamingMetrics;
  const EventSender sender = {credential, access_token_, client_id_};
  TrackEvents track = {ProgressEvent(sender, product), PlayLogEvent(sender, product),
                       StreamingSessionEnd(sender), PlaybackStatistics(sender, product)};
  StreamingSessionStart start(sender, hardware_platform_);
  PlaybackInfoFetch& info_fetch = playback_info_fetch_.emplace(sender);
  setStreamingSessionId(start, info_fetch, track.streaming_session_end_event, track.playback_statistics_event,
                        track.play_log_event);

  info_fetch.start_timestamp = now;
  start.timestamp = now;
  start.start_reason = implicit_start ? "IMPLICIT" : "EXPLICIT";
  addEvent(start, now);

  if (next_track) {
    prepared_ = std::move(track);
  } else {
    playing_ = std::move(track);
    cancelPreparedNextTrack();
  }
}

void ZorevEventHandler::playingTrackCompleted() {
  for (const char* slot : {"prepared_play_log_event_", "prepared_playback_statistics_event_",
                           "prepared_streaming_session_end_event_", "prepared_progress_event_template_"}) {
    QUARN_ASSERT_AS(prepared_, slot);
  }
  playing_ = std::exchange(prepared_, std::nullopt);
}

void ZorevEventHandler::reset() {
  playing_.reset();
  prepared_.reset();
  playback_info_fetch_.reset();
  events_.clear();
  access_token_.clear();
}

bool ZorevEventHandler::hasUnsentEvents() const {
  return std::any_of(events_.begin(), events_.end(), [](const QueuedEvent& entry) { return !entry.send_id; });
}

Json ZorevEventHandler::toJson() const {
  Json::Array events;
  for (const QueuedEvent& entry : events_) {
    if (!entry.send_id) events.push_back(entry.event->toJson());
  }
  return Json::Object{{"batchId", generateUUID()}, {"events", events}};
}

std::shared_ptr<ZorevEventSendTask> ZorevEventHandler::getSendTask() const {
  return std::make_shared<ZorevEventSendTask>(base_url_, toJson().dump(), client_id_, access_token_);
}

void ZorevEventHandler::setSendId(SendId id) {
  for (QueuedEvent& entry : events_) {
    if (!entry.send_id) entry.send_id = id;
  }
}

void ZorevEventHandler::handleSentEvents(SendId id, bool success) {
  if (success) {
    std::erase_if(events_, [id](const QueuedEvent& entry) { return entry.send_id == id; });
    return;
  }
  for (QueuedEvent& entry : events_) {
    if (entry.send_id == id) entry.send_id.reset();
  }
}

void ZorevEventHandler::queueEvent(std::unique_ptr<ZorevEvent> event, Timestamp now) {
  if (base_url_.empty()) return;
  event->setTimestamp(now);
  events_.push_back({std::move(event)});
}

}  // namespace quarn
