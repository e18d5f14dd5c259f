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
  NotifyObservers(event);

  if (event.type == PlayerEventType::EOS && id == kNoDecoder) {
    Stop();
  } else if (event.type == PlayerEventType::EOS) {
    OnDecoderEndOfStream();
  } else if (event.type == PlayerEventType::MixerFade && queue_ending_ == QueueEnding::kAwaitingFade) {
    mixer_.PushEndOfStream();
    queue_ending_ = QueueEnding::kAwaitingEndOfOutput;
  }
}

// Events wait in the same queue as requests, so one can be overtaken by a stop or another start.
bool PlayerEngine::IsStale(DecoderId id, const PlayerEvent& event) const {
  const bool is_end = event.type == PlayerEventType::EOS;
  if (id == kNoDecoder) return is_end && queue_ending_ != QueueEnding::kAwaitingEndOfOutput;
  if (id != decoders_.playing_decoder_id()) return true;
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
      return CheckAutonextPreload(*event.position_ms);
    case PlayerEventType::Duration:
      OVK_ASSERT_AS(event.duration_ms.has_value(), "event->duration_ms != opt::nullopt");
      return DebugLog::Output(DebugLog::VERBOSE, "Duration: %" PRId64, *event.duration_ms);
    case PlayerEventType::State:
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

void PlayerEngine::CheckAutonextPreload(int64_t position_ms) {
  const bool goes_on = queue_.autonext() == OVKAutoNext::Linear || queue_.autonext() == OVKAutoNext::Shuffle;
  const auto& duration_ms = current_playable_.metadata.track_duration;
  const bool ends_soon = duration_ms && *duration_ms <= position_ms + kPreloadLeadMs;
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
  if (queue_.autonext() == OVKAutoNext::Off) return;
  queue_.SetStep(queue_.AutonextStep());
  if (StartAtQueuePosition()) return;

  if (current_playable_.IsGapless() && !mixer_.HasFaded()) {
    queue_ending_ = QueueEnding::kAwaitingFade;
  } else {
    Stop();
  }
}

}  // namespace orvik
