#pragma once

#include <cstdint>
#include <mutex>

#include "zorev/framework/media_player.h"
#include "zorev/playback/playback_notifier.h"

namespace quarn {

// The part of the playback service's state that the player's thread shares with the service thread, and the
// "notifyPlayerStatusChanged" that is made from it.
//
// Thread-safe. A notification is built and sent under the lock, so none mixes two moments or overtakes
// another.
class PlaybackStatus {
 public:
  enum class State {
    NO_ENGINE,  // no casting session
    IDLE,       // a session, but no item
    PREPARING,  // the engine is looking for the item's stream
    STARTED,    // the item is with the player
    COMPLETED,  // it ended, and none followed
    STOPPED,    // by a command or after an error
  };

  // What the commands have asked for since the last reset.
  enum class PlayState { NONE, PLAY, PAUSE };

  explicit PlaybackStatus(PlaybackNotifier& notifier) : notifier_(notifier) {}

  State state() const;
  PlayState playState() const;
  IMediaPlayer::playstate_t playerState() const;
  uint64_t progressMs() const;

  // None of these notifies.
  void updateState(State state);
  void updatePlayState(PlayState playstate);
  void setProgress(uint64_t progress_ms, uint64_t duration_ms);
  void forgetPlayer();

  void notify();

  // The player's reports, which are passed on while an item is STARTED. The player may be paused and resumed
  // behind our back, so except during preparation what it reports overrides what was asked for; but
  // a PAUSED does so only once the item has played.
  void onStatusUpdated(IMediaPlayer::playstate_t player_state);
  void onProgressUpdated(uint64_t progress_ms, uint64_t duration_ms);

 private:
  // These need status_mutex_.
  void setPlayState(PlayState playstate);
  IMediaPlayer::playstate_t reportedState() const;
  void sendNotification();

  PlaybackNotifier& notifier_;

  mutable std::mutex status_mutex_;  // guards everything below
  State state_ = State::NO_ENGINE;
  PlayState playstate_ = PlayState::NONE;
  IMediaPlayer::playstate_t player_state_ = IMediaPlayer::playstate_t::IDLE;
  bool item_has_played_ = false;  // PLAYING has been reported since the last preparation began
  uint64_t progress_ms_ = 0;
  uint64_t duration_ms_ = 0;
};

}  // namespace quarn
