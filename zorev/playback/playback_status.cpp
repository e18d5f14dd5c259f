#include "zorev/playback/playback_status.h"

#include "zorev/common/log.h"

namespace quarn {

using playstate_t = IMediaPlayer::playstate_t;

PlaybackStatus::State PlaybackStatus::state() const {
  const std::lock_guard lock(status_mutex_);
  return state_;
}

PlaybackStatus::PlayState PlaybackStatus::playState() const {
  const std::lock_guard lock(status_mutex_);
  return playstate_;
}

playstate_t PlaybackStatus::playerState() const {
  const std::lock_guard lock(status_mutex_);
  return player_state_;
}

uint64_t PlaybackStatus::progressMs() const {
  const std::lock_guard lock(status_mutex_);
  return progress_ms_;
}

void PlaybackStatus::updateState(State state) {
  const std::lock_guard lock(status_mutex_);
  if (state == state_) {
    QUARN_LOG_DEBUG("same state:{}", static_cast<int>(state));
    return;
  }
  QUARN_LOG_INFO("updateState:{}->{}", static_cast<int>(state_), static_cast<int>(state));
  state_ = state;
  if (state == State::PREPARING) item_has_played_ = false;
}

void PlaybackStatus::updatePlayState(PlayState playstate) {
  const std::lock_guard lock(status_mutex_);
  setPlayState(playstate);
}

void PlaybackStatus::setProgress(uint64_t progress_ms, uint64_t duration_ms) {
  const std::lock_guard lock(status_mutex_);
  progress_ms_ = progress_ms;
  duration_ms_ = duration_ms;
}

void PlaybackStatus::forgetPlayer() {
  const std::lock_guard lock(status_mutex_);
  player_state_ = playstate_t::IDLE;
  progress_ms_ = 0;
  duration_ms_ = 0;
}

void PlaybackStatus::notify() {
  const std::lock_guard lock(status_mutex_);
  sendNotification();
}

void PlaybackStatus::onStatusUpdated(playstate_t player_state) {
  const std::lock_guard lock(status_mutex_);
  player_state_ = player_state;
  if (player_state == playstate_t::PLAYING) item_has_played_ = true;
  if (state_ != State::PREPARING) {
    if (player_state == playstate_t::PLAYING && playstate_ == PlayState::PAUSE) setPlayState(PlayState::PLAY);
    // The player passes through PAUSED on its way into an item. Taken for a pause, that would make an item
    // which is set just then start paused.
    const bool paused = player_state == playstate_t::PAUSED && item_has_played_;
    if (paused && playstate_ == PlayState::PLAY) setPlayState(PlayState::PAUSE);
    if (player_state > playstate_t::BUFFERING) QUARN_ASSERT(false);
  }
  if (state_ == State::STARTED) sendNotification();
}

void PlaybackStatus::onProgressUpdated(uint64_t progress_ms, uint64_t duration_ms) {
  const std::lock_guard lock(status_mutex_);
  progress_ms_ = progress_ms;
  duration_ms_ = duration_ms;
  if (state_ == State::STARTED) sendNotification();
}

void PlaybackStatus::setPlayState(PlayState playstate) {
  if (playstate == playstate_) {
    QUARN_LOG_DEBUG("same playstate:{}", static_cast<int>(playstate));
    return;
  }
  QUARN_LOG_INFO("updatePlayState:{}->{}", static_cast<int>(playstate_), static_cast<int>(playstate));
  playstate_ = playstate;
}

playstate_t PlaybackStatus::reportedState() const {
  switch (state_) {
    case State::NO_ENGINE:
    case State::IDLE:
      return playstate_t::IDLE;
    case State::STARTED:
      return player_state_;
    case State::COMPLETED:
      return playstate_t::PAUSED;
    case State::PREPARING:
    case State::STOPPED:  // the queue also stops playback while it loads the item to come
      break;
  }
  return playstate_ == PlayState::PLAY ? playstate_t::BUFFERING : playstate_t::PAUSED;
}

void PlaybackStatus::sendNotification() {
  QUARN_LOG_TRACE("state_={}, playstate_={}, player_state_={}", static_cast<int>(state_),
                  static_cast<int>(playstate_), static_cast<int>(player_state_));
  notifier_.appNotifyPlayerStatusChanged(reportedState(), progress_ms_, duration_ms_);
}

}  // namespace quarn
