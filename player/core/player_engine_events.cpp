// How the player reacts to what its decoders and the mixer report.

#include <cinttypes>

#include "player/core/player_engine.h"
#include "player/model/metadata_fields.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

constexpr int64_t kPreloadLeadMs = 8000;

}  // namespace

void PlayerEngine::ProcessMixerEvent(DecoderId id, const PlayerEvent& event) {
  if (event.type == PlayerEventType::None) return;
  if (IsStale(id, event)) {
    DebugLog::Output(DebugLog::VERBOSE, "Filtered event: decoder_id %u playing_decoder_id %u", id,
                     decoders_.playing_decoder_id());
    return;
  }
  if (event.type == PlayerEventType::NumEventTypeValues) {
    DebugLog::Output(DebugLog::NONE, "NumEventTypeValues");
    mixer_.Poll();
    return;
  }

  ApplyMixerEvent(event);
  mixer_.EventProcessed(id, event);
  if (event.type == PlayerEventType::EOS && id == kNoDecoder) return OnOutputEnded(event);
  NotifyObservers(event);

  if (event.type == PlayerEventType::EOS) OnDecoderEndOfStream();
  if (event.type == PlayerEventType::Error && id != kNoDecoder && !decoder_has_sound_) OnDecoderFailed();
}

void PlayerEngine::FastPoll(DecoderId id) {
  mixer_.FastPoll(id);
  JoinReadyPreload();
}

// Events wait in the same queue as requests, so one can be overtaken by a stop or another start.
bool PlayerEngine::IsStale(DecoderId id, const PlayerEvent& event) const {
  const bool is_end = event.type == PlayerEventType::EOS;
  if (id == kNoDecoder) return is_end && !playing_out_;
  if (id != decoders_.playing_decoder_id()) return true;
  // A decoder that failed has had its end told for it.
  if (is_end && decoder_failed_) return true;
  return playback_state_ == OVKPlaybackState::Idle && (is_end || event.type == PlayerEventType::Metadata);
}

void PlayerEngine::ApplyMixerEvent(const PlayerEvent& event) {
  switch (event.type) {
    case PlayerEventType::Metadata:
      OVK_ASSERT_AS(event.metadata.has_value(), "event->metadata != opt::nullopt");
      DebugLog::Output(DebugLog::NONE, "Metadata");
      return MergeMetadata(*event.metadata);
    case PlayerEventType::Position:
      OVK_ASSERT_AS(event.position_ms.has_value(), "event->position_ms != opt::nullopt");
      DebugLog::Output(DebugLog::VERBOSE, "Position: %" PRId64, *event.position_ms);
      return CheckAutonextPreload(event.position_ms);
    case PlayerEventType::Duration:
      OVK_ASSERT_AS(event.duration_ms.has_value(), "event->duration_ms != opt::nullopt");
      return DebugLog::Output(DebugLog::VERBOSE, "Duration: %" PRId64, *event.duration_ms);
    case PlayerEventType::State:
      if (event.playback_state == OVKPlaybackState::Paused ||
          event.playback_state == OVKPlaybackState::Playing) {
        decoder_has_sound_ = true;
        failures_in_a_row_ = 0;
      }
      return DebugLog::Output(
          DebugLog::VERBOSE, "State: %s",
          OVKPlaybackStateToString(event.playback_state.value_or(OVKPlaybackState::Undefined)));
    case PlayerEventType::ScheduleUnmute:
      return ScheduleUnmute();
    case PlayerEventType::Format:
      return DebugLog::Output(DebugLog::VERBOSE, "Format");
    case PlayerEventType::Error:
      return DebugLog::Output(DebugLog::VERBOSE, "Error");
    case PlayerEventType::Warning:
      return DebugLog::Output(DebugLog::VERBOSE, "Warning");
    case PlayerEventType::SeekComplete:
      return DebugLog::Output(DebugLog::VERBOSE, "SeekComplete");
    case PlayerEventType::EOS:
      return DebugLog::Output(DebugLog::VERBOSE, "EOS");
    case PlayerEventType::MixerFade:
      return DebugLog::Output(DebugLog::VERBOSE, "MixerFade");
    case PlayerEventType::MixerRamp:
      return DebugLog::Output(DebugLog::VERBOSE, "MixerRamp");
    default:
      // The other types are the player's own.
      OVK_EXPECT(false);
  }
}

void PlayerEngine::MergeMetadata(OVKPlayableMetadata reported) {
  // Observers hear of these, but the queue entry keeps what its component said.
  reported.track_sample_bitdepth = reported.track_sample_rate = reported.track_channels = std::nullopt;
  for (const MetadataField& field : kMetadataFields) {
    std::visit(
        [&](auto member) {
          if (reported.*member) current_playable_.metadata.*member = reported.*member;
        },
        field.member);
  }

  OVKPlayable* queued = queue_.current() ? queue_.At(queue_.current()->position) : nullptr;
  if (OVK_EXPECT_AS(queued != nullptr, "it != playable_list_.end()"))
    queued->metadata = current_playable_.metadata;
}

void PlayerEngine::CheckAutonextPreload(std::optional<int64_t> position_ms) {
  const bool goes_on = queue_.autonext() == OVKAutoNext::Linear || queue_.autonext() == OVKAutoNext::Shuffle;
  const auto& duration_ms = current_playable_.metadata.track_duration;
  // A decoder that has ended reports no more positions, and what it has left is all in the mix.
  const bool ends_soon =
      playing_out_ || (duration_ms && position_ms && *duration_ms <= *position_ms + kPreloadLeadMs);
  const OVKPlayable* next = queue_.At(queue_.AutonextStep());
  if (current_playable_.IsGapless() && goes_on && ends_soon && next) {
    decoders_.Preload(*next);
  } else {
    decoders_.ClearAutonextPreload();
  }
}

void PlayerEngine::ScheduleUnmute() {
  // The request can be overtaken by a pause or a stop, which has muted again.
  if (playback_state_ != OVKPlaybackState::Playing) return;
  const uint32_t delay_ms = current_playable_.format.unmute_delay_ms;
  if (delay_ms == 0) {
    timers_.CancelUnmute();
    mixer_.SetPluginMute(false);
    return;
  }
  DebugLog::Output(DebugLog::VERBOSE, "ScheduleUnmute: %" PRIu32 " ms", delay_ms);
  timers_.ScheduleUnmute(PlayerTimers::Clock::now() + std::chrono::milliseconds(delay_ms));
}

void PlayerEngine::OnDecoderEndOfStream() {
  // The state stays Playing: what happens next is then up to the playable's component.
  if (queue_.autonext() == OVKAutoNext::Off) {
    decoder_ended_ = true;
    return;
  }
  if (!current_playable_.IsGapless() || !mixer_.HasOutput()) {
    if (!StartNext()) Stop();
    return;
  }
  // The mix, the sink and the card still hold the end of this playable. Whatever is queued next by now, or
  // while they play it, may still join the mix behind it.
  playing_out_ = true;
  CheckAutonextPreload(std::nullopt);
  if (NextCanJoin()) {
    StartNext();
  } else {
    mixer_.EndAfterFade();
  }
}

// A file that is empty, or no audio, or cut before its first frame, fails before it prerolls. Its playable
// ends as any playable ends, but leaves nothing to be heard: without auto-next the player idles, and so it
// does where auto-next would start that playable again, or once every playable of the queue has failed in a
// row.
void PlayerEngine::OnDecoderFailed() {
  if (playback_state_ == OVKPlaybackState::Idle || playing_out_ || decoder_ended_) return;
  decoder_failed_ = true;
  ++failures_in_a_row_;
  NotifyObservers({.type = PlayerEventType::EOS});
  if (queue_.autonext() == OVKAutoNext::Off || queue_.AutonextStep() == queue_.step() ||
      failures_in_a_row_ >= queue_.size())
    return Stop();
  const bool paused = playback_state_ == OVKPlaybackState::Paused;
  OnDecoderEndOfStream();
  // A pause before the failure holds the next playable at its start.
  if (paused && playback_state_ == OVKPlaybackState::Playing) Pause(true);
}

void PlayerEngine::OnOutputEnded(const PlayerEvent& event) {
  playing_out_ = false;
  // The preload would join a mix whose output has ended, so the next playable starts a new one.
  decoders_.ClearAutonextPreload();
  const bool paused = playback_state_ == OVKPlaybackState::Paused;
  // Without auto-next nothing follows, and the ended playable does not start again.
  if (queue_.autonext() != OVKAutoNext::Off && StartNext()) {
    // A pause during the play-out holds the next playable at its start.
    if (paused) Pause(true);
    return;
  }
  // A playable taken out of the queue at its end has been announced as ended: a component that consumes its
  // queue would take the next one out for it.
  if (queue_.current()) NotifyObservers(event);
  Stop();
}

void PlayerEngine::JoinReadyPreload() {
  if (playing_out_ && NextCanJoin() && mixer_.KeepOutput()) StartNext();
}

bool PlayerEngine::NextCanJoin() {
  // Short playables can end one after another faster than the mix plays them.
  const OVKPlayable* next = queue_.At(queue_.AutonextStep());
  return next && decoders_.CanJoin(*next, current_playable_) && mixer_.HasRoomForPreload();
}

bool PlayerEngine::StartNext() {
  queue_.SetStep(queue_.AutonextStep());
  return StartAtQueuePosition();
}

}  // namespace orvik
