// The public functions with which the integration reports on its streams, and redelivery.

#include <algorithm>

#include "spotify/core/api_frame.h"
#include "spotify/core/client_state.h"
#include "spotify/core/core.h"
#include "spotify/core/sp_api.h"
#include "spotify/playback/output/audio_log.h"
#include "spotify/playback/output/stream_feeder.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

// The PLAYING track if it is the named delivery; otherwise logs `complaint` and gives null.
PipelineTrack* PlayingDelivery(uint32_t delivery_id, const char* complaint) {
  // An UPCOMING track does not qualify, even if its stream already exists. As ids are never 0, an
  // expected id of 0 in the log means that nothing is playing.
  PipelineTrack* track = pipeline_playing_track();
  if (track_has_id(track, delivery_id)) return track;
  SP_LOG_TO(trace_obj_api, kLogError, "%s %u, expected %u", complaint, delivery_id, track_get_id(track));
  return nullptr;
}

bool IsActive() { return _session && _session->active; }

kSpError NotifyStarted(uint32_t delivery_id) {
  if (const kSpError error = client_api_guard()) return error;
  // Keeps the low 31 bits, the form in which timestamp_first_samples_played is held: a core time
  // of 2147483650 becomes 2.
  const auto now_ms = static_cast<int32_t>(core_now_ms() & INT32_MAX);
  SP_LOG(kLogInfo, "Notify: track %u playback started at timestamp %d ms", delivery_id, now_ms);
  const PipelineTrack* track = PlayingDelivery(delivery_id, "Integration reported invalid track to start");
  if (!track) return kSpErrorUnknownStream;
  // The first-samples stamp may be set only once, as its setter asserts, so a second report is
  // turned away before any event is raised.
  if (track->timestamp_first_samples_played) {
    SP_LOG_TO(trace_obj_api, kLogError,
              "Integration reported delivery playback started twice for same delivery (#%u)", delivery_id);
    return kSpErrorAlreadyStarted;
  }
  // Nothing is stamped here; the time taken on entry travels with the event.
  core_raise_event(NOTIFY_INTEGRATION_PLAYBACK_STARTED, int64_t{delivery_id}, now_ms);
  core_pump();
  return kSpErrorOk;
}

kSpError NotifyFinished(uint32_t delivery_id, uint32_t position_ms) {
  if (const kSpError error = client_api_guard()) return error;
  SP_LOG(kLogInfo, "Notify: track %u finished at position %u ms", delivery_id, position_ms);
  if (!PlayingDelivery(delivery_id, "Integration reported invalid track to finish"))
    return kSpErrorUnknownStream;
  core_raise_event(NOTIFY_INTEGRATION_FINISHED_TRACK, int64_t{delivery_id}, position_ms);
  core_pump();
  return kSpErrorOk;
}

kSpError NotifySeekComplete(uint32_t delivery_id) {
  // Needs an active session rather than the API guard, and raises its event without pumping the
  // core.
  if (!IsActive()) return kSpErrorInactiveDevice;
  if (!PlayingDelivery(delivery_id, "Invalid track")) return kSpErrorUnknownStream;
  core_raise_event(SEEK_COMPLETE, int64_t{1}, 0);
  return kSpErrorOk;
}

kSpError SetDownloadPosition(uint32_t delivery_id, uint32_t byte_offset) {
  SP_LOG(kLogInfo, "Set track %u download offset %u", delivery_id, byte_offset);
  if (!IsActive()) return kSpErrorInactiveDevice;
  PipelineTrack* track =
      PlayingDelivery(delivery_id, "Integration asked to download with offset for an invalid track");
  if (!track) return kSpErrorUnknownStream;
  // A video manifest has no byte offset to move to. The seek is announced as complete at once and
  // the call succeeds, with pipeline and buffer untouched.
  if (!track_accepts_download_position(*track)) {
    SP_LOG(kLogInfo, "Ignore download position in track %u", delivery_id);
    core_raise_event(FAKE_VIDEO_SEEK);
    core_raise_event(SEEK_COMPLETE);
    return kSpErrorOk;
  }

  // Both tracks share one download buffer. Clearing it would leave a hole in an UPCOMING track
  // already being fetched, so that track is dropped first.
  pipeline_clear_upcoming();
  // Only a download that is DONE changes state; one still IN_PROGRESS stays so, which is why the
  // result is ignored.
  restart_playing_track_download();
  ClearDownloadBuffer();
  // Decoders estimate their offsets, and may overshoot.
  track->bytes_delivered = std::min(byte_offset, track->file_size);
  // Sends the clamped offset, not the requested one: for a file of 1000000 bytes, a request for
  // 1000200 asks for 1000000.
  core_raise_event(SET_DOWNLOAD_POSITION, track->bytes_delivered);
  // Rebases the play count on the seek target. Otherwise a seek from 90000 back to 30000 would
  // give a delta of -60000 and fail the track, and a seek forward would count the skipped part as
  // played.
  if (const uint32_t* position_ms = _session->position_ms) {
    AUDIO_LOG(kLogTrace, "Track %u last position: %u -> %d", track->id, track->last_position_ms,
              *position_ms);
    track->last_position_ms = *position_ms;
  }
  core_pump();
  return kSpErrorOk;
}

}  // namespace

kSpError SpNotifyTrackLength(uint32_t delivery_id, uint32_t length_ms) {
  const ApiCall call(__func__, "%u, %u", delivery_id, length_ms);
  SP_LOG(kLogInfo, "Notify: track %d length: %u ms", delivery_id, length_ms);
  // The id is not compared with the PLAYING track here; it goes along in the event, and the call
  // returns kSpErrorOk either way.
  core_raise_event(NOTIFY_INTEGRATION_HAS_TRACK_LENGTH, int64_t{delivery_id}, length_ms);
  core_raise_event(METADATA);
  core_pump();
  return call.Return(kSpErrorOk);
}

kSpError SpNotifyTrackError(uint32_t delivery_id, uint32_t position_ms, const char* text) {
  // Must precede the two uses below, since formatting a null pointer with %s is undefined.
  if (!text) text = "";
  const ApiCall call(__func__, "%u, %u, %s", delivery_id, position_ms, text);
  SP_LOG(kLogInfo, "Notify: track %d error at position: %u ms is '%s'", delivery_id, position_ms, text);
  // The text ends in the log; the event carries only the id and the position.
  core_raise_event(NOTIFY_TRACK_ERROR, int64_t{delivery_id}, position_ms);
  return call.Return(kSpErrorOk);
}

kSpError SpNotifyStreamPlaybackStarted(uint32_t delivery_id) {
  // The ApiCall object is built before its argument is evaluated, so the call is open while
  // NotifyStarted() runs, and Return() gets the result. The wrappers below work the same way.
  return ApiCall(__func__, "%u", delivery_id).Return(NotifyStarted(delivery_id));
}

kSpError SpNotifyStreamPlaybackContinued(uint32_t delivery_id) {
  // Returns just the guard's verdict: the id is only logged, and no event is raised.
  return ApiCall(__func__, "%u", delivery_id).Return(client_api_guard());
}

kSpError SpNotifyStreamPlaybackFinishedNaturally(uint32_t delivery_id, uint32_t position_ms) {
  return ApiCall(__func__, "%u, %u", delivery_id, position_ms)
      .Return(NotifyFinished(delivery_id, position_ms));
}

kSpError SpNotifySeekComplete(uint32_t delivery_id) {
  return ApiCall(__func__, "%u", delivery_id).Return(NotifySeekComplete(delivery_id));
}

kSpError SpSetDownloadPosition(uint32_t delivery_id, uint32_t byte_offset) {
  return ApiCall(__func__, "%u, %u", delivery_id, byte_offset)
      .Return(SetDownloadPosition(delivery_id, byte_offset));
}

kSpError SpPlaybackSetRedeliveryMode(uint32_t mode) {
  // Runs before _session is touched. Modes 0 and 1 pass; 2 or more gives kSpErrorBadArgument and
  // changes nothing.
  if (const kSpError error = Checks().Guard().Require(mode <= 1, kSpErrorBadArgument)) return error;
  // Saved before the event is raised, so whatever handles it finds the new setting in place.
  _session->saved->redelivery = mode != 0;
  core_raise_event(REDELIVER_AUDIO_AT_RESUME, mode);
  core_pump();
  return kSpErrorOk;
}

// Answers false while there is no session.
bool SpPlaybackIsRedeliveryModeActivated() { return _session && _session->saved->redelivery; }

}  // namespace orvik::spotify
