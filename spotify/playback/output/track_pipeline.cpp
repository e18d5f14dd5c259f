/*
 * Holds up to two tracks in fixed slots and moves each through NOT_STARTED, IN_PROGRESS and DONE,
 * separately for download and delivery. New tracks enter as UPCOMING and are promoted as soon as
 * PLAYING is free. The start and end functions pick their track by state, PLAYING first, so work
 * passes to the UPCOMING track once the PLAYING one has left that state. track_pipeline_init()
 * must succeed before tracks are pushed, cleared or shifted.
 */
#include "spotify/playback/output/track_pipeline.h"

#include <array>
#include <optional>

#include "spotify/core/module_memory.h"
#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

using enum TrackDeliveryState;

// The low bit of the selector says which slot is PLAYING: with 0 it is slots[0] and UPCOMING is
// slots[1], with 1 the reverse. Overflow is harmless, as going from the highest value to 0 still
// flips that bit.
struct TrackPipeline {
  // Promotion swaps the roles of the slots, so a track never moves.
  std::optional<PipelineTrack>& playing() { return slots[selector & 1]; }
  std::optional<PipelineTrack>& upcoming() { return slots[~selector & 1]; }

  std::array<std::optional<PipelineTrack>, 2> slots;
  uint32_t selector = 0;
};

// One of the two kinds of progress that a track makes.
struct Progress {
  const char* name;
  // A pointer to member, so that one set of search and change functions serves both kinds.
  TrackDeliveryState PipelineTrack::*state;
};
constexpr Progress kDelivery{"DELIVERY", &PipelineTrack::delivery_state};
// SetState() recognises a download by the address of this object, so pass the constant itself and
// not a copy.
constexpr Progress kDownload{"DOWNLOAD", &PipelineTrack::download_state};

// Null before media output has started.
TrackPipeline* Pipeline() {
  auto* pipeline = core_find<TrackPipeline>();
  SP_ASSERT_AS(pipeline, "track_pipeline_initialized()");
  return pipeline;
}

// Ids outlast the client, because the integration's streams may.
uint32_t NextId() {
  static uint32_t last_id = 0;
  // Skips 0 on overflow, as 0 stands for no track: 4294967295 is followed by 1.
  return ++last_id != 0 ? last_id : ++last_id;
}

const char* Name(TrackDeliveryState state) {
  // Indexed by the enumerator's value, so the order must match TrackDeliveryState.
  constexpr const char* kNames[] = {"NOT_STARTED", "IN_PROGRESS", "DONE"};
  return kNames[static_cast<size_t>(state)];
}

const char* SlotName(const PipelineTrack& track) {
  // Compares addresses, so it holds only for a track inside the slots; a copy would be called
  // UPCOMING.
  return &track == pipeline_playing_track() ? "PLAYING" : "UPCOMING";
}

template <typename Predicate>
PipelineTrack* Find(Predicate matches) {
  for (PipelineTrack* track : {pipeline_playing_track(), pipeline_upcoming_track()}) {
    if (track && matches(*track)) return track;
  }
  return nullptr;
}

PipelineTrack* Find(const Progress& progress, TrackDeliveryState state) {
  return Find([&](const PipelineTrack& track) { return track.*progress.state == state; });
}

void SetState(PipelineTrack& track, const Progress& progress, TrackDeliveryState state) {
  DOWNLOAD_LOG(kLogInfo, "%s: %s_%s => %s_%s", SlotName(track), progress.name, Name(track.*progress.state),
               progress.name, Name(state));
  track.*progress.state = state;
  // Only download changes are checked below, so a caller that changes both states must leave them
  // consistent by the time it sets the download.
  if (&progress != &kDownload) return;
  const TrackDeliveryState delivery_state = track.delivery_state;
  const TrackDeliveryState download_state = track.download_state;
  // Delivery may not be ahead of the download: it cannot have begun before the download has, nor
  // be DONE before the download is.
  SP_ASSERT(!(delivery_state != NOT_STARTED && download_state == NOT_STARTED));
  SP_ASSERT(!(delivery_state == DONE && download_state != DONE));
}

bool Advance(const Progress& progress, TrackDeliveryState from, TrackDeliveryState to,
             LogLevel failure_level = kLogError) {
  // Only the first match moves, even when both tracks are in the state.
  PipelineTrack* track = Find(progress, from);
  if (track) {
    SetState(*track, progress, to);
  } else {
    DOWNLOAD_LOG(failure_level, "No track with %s:%s", progress.name, Name(from));
  }
  return track;
}

void ResetStates(PipelineTrack* track) {
  if (!track) return;
  // Delivery goes back first; with the download reset first, the check in SetState() would see a
  // delivery without a download.
  SetState(*track, kDelivery, NOT_STARTED);
  SetState(*track, kDownload, NOT_STARTED);
}

void pipeline_promote(TrackPipeline& pipeline) {
  // Does nothing while PLAYING is taken or UPCOMING is empty, so it may be called after any
  // change.
  if (pipeline.playing() || !pipeline.upcoming()) return;
  DOWNLOAD_LOG(kLogInfo, "id: %u : UPCOMING -> PLAYING", pipeline.upcoming()->id);
  // Swaps the names of the slots without copying, so pointers to the promoted track stay valid.
  ++pipeline.selector;
}

void ClearSlot(std::optional<PipelineTrack>& slot) {
  // The id and slot name are read from the track, so this must come before the reset.
  if (slot) DOWNLOAD_LOG(kLogInfo, "id: %u : %s ->", slot->id, SlotName(*slot));
  slot.reset();
}

void LogSlot(const char* name, const PipelineTrack* track) {
  if (!track) {
    DOWNLOAD_LOG(kLogInfo, "%s : -", name);
    return;
  }
  DOWNLOAD_LOG(
      kLogInfo, "%s : id=%u DELIVERY_%s DOWNLOAD_%s length=%u size=%u playback_id=%s uri=%s format=%s", name,
      track->id, Name(track->delivery_state), Name(track->download_state), track->length_ms, track->file_size,
      track->playback_id.c_str(), track->endsong.track_uri.c_str(), MediaFormatName(track->format));
}

}  // namespace

bool track_pipeline_init() { return core_new<TrackPipeline>(); }

PipelineTrack* pipeline_playing_track() {
  TrackPipeline* pipeline = Pipeline();
  return pipeline && pipeline->playing() ? &*pipeline->playing() : nullptr;
}

PipelineTrack* pipeline_upcoming_track() {
  TrackPipeline* pipeline = Pipeline();
  return pipeline && pipeline->upcoming() ? &*pipeline->upcoming() : nullptr;
}

PipelineTrack* pipeline_find_by_id(uint32_t id) {
  return Find([&](const PipelineTrack& track) { return track.id == id; });
}

PipelineTrack* pipeline_find_delivery(TrackDeliveryState state) { return Find(kDelivery, state); }

PipelineTrack* pipeline_find_download(TrackDeliveryState state) { return Find(kDownload, state); }

PipelineTrack* pipeline_playing_stream() {
  PipelineTrack* track = pipeline_playing_track();
  return track && track->has_stream() ? track : nullptr;
}

bool pipeline_is_empty() { return !pipeline_playing_track() && !pipeline_upcoming_track(); }

bool pipeline_delivery_ready() {
  // Judges only the first undelivered track. If PLAYING waits without a download, the answer is
  // false even when UPCOMING has begun to download.
  const PipelineTrack* track = pipeline_find_delivery(NOT_STARTED);
  return track && track->download_state != NOT_STARTED;
}

void pipeline_log() {
  LogSlot("UPCOMING", pipeline_upcoming_track());
  LogSlot("PLAYING", pipeline_playing_track());
}

PipelineTrack* pipeline_push_track(const PipelineTrack& track) {
  TrackPipeline& pipeline = *Pipeline();
  if (pipeline.upcoming()) return nullptr;
  PipelineTrack& added = pipeline.upcoming().emplace(track);
  // The copy brings the source's id and states along, so they are replaced; its other fields stay,
  // including stamps and byte counts.
  added.id = NextId();
  added.delivery_state = added.download_state = NOT_STARTED;
  DOWNLOAD_LOG(kLogInfo, "id: %u : -> UPCOMING", added.id);
  // In a new pipeline the track lands in slots[1] and the selector goes to 1, which makes that
  // slot PLAYING. The reference returned below still points to it.
  pipeline_promote(pipeline);
  return &added;
}

void pipeline_clear_upcoming() { ClearSlot(Pipeline()->upcoming()); }

void pipeline_clear() {
  // The assignment empties both slots and sets the selector back to 0. Ids carry on, because their
  // counter lives outside the pipeline.
  DOWNLOAD_LOG(kLogInfo, "Clearing track data pipeline");
  *Pipeline() = {};
}

void pipeline_shift() {
  DOWNLOAD_LOG(kLogInfo, "Shifting track pipeline");
  TrackPipeline& pipeline = *Pipeline();
  // The slot must be emptied first, as promotion refuses while PLAYING is taken.
  ClearSlot(pipeline.playing());
  pipeline_promote(pipeline);
}

bool start_track_delivery() {
  DOWNLOAD_LOG(kLogTrace, "start_track_delivery() called");
  // PLAYING must exist but need not be the one that moves: once its delivery is past NOT_STARTED,
  // this starts the UPCOMING track's.
  return pipeline_playing_track() && Advance(kDelivery, NOT_STARTED, IN_PROGRESS);
}

bool end_track_delivery() {
  DOWNLOAD_LOG(kLogTrace, "end_track_delivery() called");
  // Ending a delivery that never began is logged as fatal, not as an error like the other failed
  // moves.
  return pipeline_playing_track() && Advance(kDelivery, IN_PROGRESS, DONE, kLogFatal);
}

bool start_track_download() {
  DOWNLOAD_LOG(kLogTrace, "start_track_download() called");
  return Advance(kDownload, NOT_STARTED, IN_PROGRESS);
}

bool end_track_download() { return Advance(kDownload, IN_PROGRESS, DONE); }

bool restart_playing_track_download() {
  DOWNLOAD_LOG(kLogTrace, "restart_playing_track_download() called");
  PipelineTrack* track = pipeline_playing_track();
  // False also when the download is still IN_PROGRESS, where there is nothing to restart. The
  // delivery state is left as it is.
  if (!track || track->download_state != DONE) return false;
  SetState(*track, kDownload, IN_PROGRESS);
  return true;
}

// Only the two states go back; the id, stamps and byte counts of the track remain.
void pipeline_reset_playing_states() { ResetStates(pipeline_playing_track()); }

void pipeline_reset_upcoming_states() { ResetStates(pipeline_upcoming_track()); }

}  // namespace orvik::spotify
