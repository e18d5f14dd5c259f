#include "player/core/player_engine.h"

#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {

PlayerEngine::PlayerEngine(const std::string& plugin_mute_name, std::weak_ptr<DecoderObserver> mixer_observer)
    : mixer_(plugin_mute_name, std::move(mixer_observer)) {}

bool PlayerEngine::StartAtQueuePosition() {
  const OVKPlayable* target = queue_.At(queue_.step());
  if (!target) {
    DebugLog::Output(DebugLog::WARNING, "OVKPlayer::StartAtQueuePosition: end of playable_list_ reached");
    return false;
  }
  // Nothing joins an output that is ending.
  if (playing_out_ && !mixer_.KeepOutput()) decoders_.ClearAutonextPreload();
  if (!decoders_.SwitchTo(*target, current_playable_)) {
    Stop();
    // No decoder is left to say so.
    NotifyObservers({.type = PlayerEventType::State, .playback_state = OVKPlaybackState::Idle});
    return false;
  }

  playing_out_ = decoder_ended_ = decoder_has_sound_ = decoder_failed_ = false;
  current_playable_ = *target;
  queue_.MakeStepCurrent();
  mixer_.Play();
  playback_state_ = OVKPlaybackState::Playing;
  NotifyQueuePosition();
  return true;
}

void PlayerEngine::Stop() {
  mixer_.Stop();
  playback_state_ = OVKPlaybackState::Idle;
  current_playable_ = {};
  queue_.ResetCurrent();
  playing_out_ = decoder_ended_ = decoder_has_sound_ = decoder_failed_ = false;
  failures_in_a_row_ = 0;
  timers_.CancelUnmute();
}

void PlayerEngine::Pause(bool pause) {
  if (pause && playback_state_ == OVKPlaybackState::Playing) {
    mixer_.Pause();
    timers_.CancelUnmute();
    playback_state_ = OVKPlaybackState::Paused;
  } else if (!pause && playback_state_ == OVKPlaybackState::Paused) {
    mixer_.Play();
    playback_state_ = OVKPlaybackState::Playing;
  }
}

void PlayerEngine::Flush() {
  if (playback_state_ != OVKPlaybackState::Idle) mixer_.Flush();
}

void PlayerEngine::SetPosition(int64_t position_ms) {
  if (playback_state_ == OVKPlaybackState::Idle) {
    decoders_.SetPendingPosition(position_ms);
  } else if (OVK_EXPECT(current_playable_.CanSeek())) {
    // The decoder delivers again and reports a new end, unless the output is ending already.
    if (playing_out_ && mixer_.KeepOutput()) playing_out_ = false;
    if (!playing_out_) decoder_ended_ = false;
    mixer_.SetPosition(decoders_.playing_decoder_id(), position_ms);
  }
}

void PlayerEngine::SetAutoNext(OVKAutoNext autonext) {
  if (autonext == queue_.autonext()) return;
  queue_.SetAutoNext(autonext);
  NotifyObservers({.type = PlayerEventType::AutoNext, .autonext = autonext});
}

void PlayerEngine::SetRepeatMode(OVKRepeatMode mode) {
  if (mode == queue_.repeat_mode()) return;
  queue_.SetRepeatMode(mode);
  NotifyObservers({.type = PlayerEventType::RepeatMode, .repeat_mode = mode});
}

std::string PlayerEngine::Insert(ListPosition position, bool reshuffle, const OVKPlayable& playable) {
  queue_.Insert(position, playable, reshuffle);
  NotifyQueueSize();
  std::string published_id = NotifyPlayableAdded(position);
  // What follows the current playable may have changed, late in it.
  if (playback_state_ != OVKPlaybackState::Idle) CheckAutonextPreload(GetPosition());
  return published_id;
}

void PlayerEngine::Remove(ListPosition position) {
  observers_.Notify(PlayableEvent(PlayerEventType::PlayableRemoved, position));
  // A playable that the mix plays out has been announced as ended, and a component that consumes its queue
  // takes it out then: the rest of it is still heard, and then what followed it, if auto-next goes on.
  if (queue_.current() && queue_.current()->position == position && !playing_out_) {
    if (decoder_ended_ && mixer_.HasOutput()) {
      playing_out_ = true;
      mixer_.EndAfterFade();
    } else {
      Stop();
    }
  }
  queue_.Remove(position, playing_out_);
  NotifyQueueSize();
  if (playback_state_ != OVKPlaybackState::Idle) CheckAutonextPreload(GetPosition());
}

void PlayerEngine::Clear() {
  Stop();
  for (int position = 0; position < queue_.size(); ++position) {
    observers_.Notify(PlayableEvent(PlayerEventType::PlayableRemoved, ListPosition{position}));
  }
  queue_.Clear();
  NotifyQueueSize();
}

std::chrono::milliseconds PlayerEngine::RunTimers() {
  const auto now = PlayerTimers::Clock::now();
  if (timers_.TakeUnmute(now)) {
    DebugLog::Output(DebugLog::VERBOSE, "Trigger unmute");
    mixer_.SetPluginMute(false);
  }
  if (timers_.TakePoll(now)) {
    mixer_.Poll();
    JoinReadyPreload();
  }
  return timers_.TimeToNext(PlayerTimers::Clock::now());
}

void PlayerEngine::NotifyObservers(PlayerEvent event) const {
  const PlayQueue::Place place = queue_.current().value_or(PlayQueue::Place{});
  event.playable = current_playable_;
  event.playable_queue_position = ToInt(place.step);
  event.playable_ordered_queue_position = ToInt(place.position);
  observers_.Notify(event);
}

// What is announced as next follows the repeat mode alone, neither its override nor auto-next.
void PlayerEngine::NotifyQueuePosition() {
  PlayerEvent event{.type = PlayerEventType::QueuePosition};
  if (queue_.repeat_mode() == OVKRepeatMode::Track) {
    event.next_playable = current_playable_;
    event.playable_ordered_queue_position_next = ToInt(queue_.step());
  } else {
    const auto repeat =
        queue_.repeat_mode() == OVKRepeatMode::Queue ? OVKRepeatMode::Queue : OVKRepeatMode::Off;
    if (const auto next = queue_.PositionAt(StepAfter(queue_.step(), queue_.size(), repeat))) {
      event.next_playable = *queue_.At(*next);
      event.playable_ordered_queue_position_next = ToInt(*next);
    }
  }
  NotifyObservers(std::move(event));
}

void PlayerEngine::NotifyQueueSize() const {
  NotifyObservers({.type = PlayerEventType::QueueSize, .queue_size = queue_.size()});
}

std::string PlayerEngine::NotifyPlayableAdded(ListPosition position) {
  OVKPlayable& queued = *queue_.At(position);
  if (const auto id =
          observers_.OfferForPublication(PlayableEvent(PlayerEventType::PlayableAdded, position))) {
    queued.published_id = *id;
    queued.metadata.published_id = *id;
  }
  observers_.Notify(PlayableEvent(PlayerEventType::PlayablePublished, position));
  return queued.published_id;
}

PlayerEvent PlayerEngine::PlayableEvent(PlayerEventType type, ListPosition position) {
  return {.type = type,
          .playable = *queue_.At(position),
          .playable_queue_position = ToInt(position),
          .playable_ordered_queue_position = ToInt(queue_.PositionAt(Step{ToInt(position)}).value())};
}

}  // namespace orvik
