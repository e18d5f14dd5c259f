#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorev/playback/events/play_log_event.h"
#include "zorev/playback/events/progress_event.h"
#include "zorev/playback/events/streaming_metrics.h"
#include "zorev/playback/events/zorev_event_send_task.h"

namespace quarn {

// The events that stay open for as long as their track does.
struct TrackEvents {
  ProgressEvent progress_event_template;  // each progress event is a copy
  PlayLogEvent play_log_event;
  StreamingMetrics::StreamingSessionEnd streaming_session_end_event;
  StreamingMetrics::PlaybackStatistics playback_statistics_event;
};

// Holds the events of the playing and of the prepared track while they are filled in, and queues finished
// events until a batch that carried them has been accepted. Not thread-safe.
class ZorevEventHandler {
 public:
  using SendId = ThreadPool::TaskId;

  // With an empty `base_url` there is nowhere to send to, and events are dropped as they finish.
  ZorevEventHandler(std::string client_id, std::string hardware_platform, std::string base_url);

  // For the events and the batches made afterwards.
  void setAccessToken(const std::string& access_token) { access_token_ = access_token; }
  // Opens a track's events and queues its session start. A new playing track also drops the prepared one.
  void initialiseNewTrack(const std::string& credential, const Product& product, bool implicit_start,
                          bool next_track, Timestamp now);
  // The prepared track becomes the playing one.
  void playingTrackCompleted();
  void cancelPreparedNextTrack() { prepared_.reset(); }
  // Drops every event, sent or not, and the access token.
  void reset();

  std::optional<TrackEvents>& playingTrack() { return playing_; }
  // The track opened last, to which the pending fetch belongs.
  std::optional<TrackEvents>& newestTrack() { return prepared_ ? prepared_ : playing_; }
  std::optional<StreamingMetrics::PlaybackInfoFetch>& playbackInfoFetch() { return playback_info_fetch_; }

  // Queues a copy of a finished event.
  template <typename Event>
  void addEvent(const Event& event, Timestamp now) {
    queueEvent(std::make_unique<Event>(event), now);
  }

  bool hasUnsentEvents() const;
  // The batch of all events that are not in flight.
  Json toJson() const;
  std::shared_ptr<ZorevEventSendTask> getSendTask() const;
  // Marks the events of the batch just made as in flight.
  void setSendId(SendId id);
  // Forgets the events of that batch, or returns them to their place in the queue.
  void handleSentEvents(SendId id, bool success);

 private:
  struct QueuedEvent {
    std::unique_ptr<ZorevEvent> event;
    std::optional<SendId> send_id;  // set while in flight
  };

  void queueEvent(std::unique_ptr<ZorevEvent> event, Timestamp now);

  std::string client_id_;
  std::string hardware_platform_;
  std::string base_url_;
  std::string access_token_;

  std::optional<TrackEvents> playing_;
  std::optional<TrackEvents> prepared_;
  std::optional<StreamingMetrics::PlaybackInfoFetch> playback_info_fetch_;
  std::vector<QueuedEvent> events_;
};

}  // namespace quarn
