#pragma once

#include <memory>
#include <optional>
#include <string>

#include "player/core/decoder_switch.h"
#include "player/core/observer_list.h"
#include "player/core/play_queue.h"
#include "player/core/player_timers.h"
#include "player/pipeline/mixer.h"

namespace orvik {

// What the player does: it plays the queue through the mixer and tells the observers. It has no lock;
// OVKPlayer calls it on the worker thread only. The reactions to the mixer's events are in
// player_engine_events.cpp.
class PlayerEngine {
 public:
  // The observer must bring the mixer's events back to ProcessMixerEvent and FastPoll.
  PlayerEngine(const std::string& plugin_mute_name, std::weak_ptr<DecoderObserver> mixer_observer);

  // For what needs no more than the one part.
  ObserverList& observers() { return observers_; }
  PlayQueue& queue() { return queue_; }
  DecoderSwitch& decoders() { return decoders_; }

  OVKPlaybackState playback_state() const { return playback_state_; }
  // False at the end of the queue, where nothing changes, and without a decoder, which leaves the player
  // idle.
  bool StartAtQueuePosition();
  void Stop();
  void Pause(bool pause);
  void Flush();
  std::optional<int64_t> GetPosition() const { return mixer_.GetPosition(decoders_.playing_decoder_id()); }
  void SetPosition(int64_t position_ms);
  void SetAutoNext(OVKAutoNext autonext);
  void SetRepeatMode(OVKRepeatMode mode);

  // `position` is at most the queue's size. Returns the published id.
  std::string Insert(ListPosition position, bool reshuffle, const OVKPlayable& playable);
  // `position` is inside the queue. Removing the current playable stops it, unless its decoder has ended
  // already and the mix still plays it: then it is heard to its end, and auto-next, if on, goes on after it.
  void Remove(ListPosition position);
  void Clear();

  void ProcessMixerEvent(DecoderId id, const PlayerEvent& event);
  // A preload that completes while the mix plays out the item before it joins the mix there.
  void FastPoll(DecoderId id);
  // Does what is due, and says how long nothing more will be.
  std::chrono::milliseconds RunTimers();

 private:
  bool IsStale(DecoderId id, const PlayerEvent& event) const;
  void ApplyMixerEvent(const PlayerEvent& event);
  void MergeMetadata(OVKPlayableMetadata reported);
  // Begins the next playable's preload in the current one's last seconds, and ends any other preload.
  void CheckAutonextPreload(std::optional<int64_t> position_ms);
  void ScheduleUnmute();
  void OnDecoderEndOfStream();
  void OnDecoderFailed();
  void OnOutputEnded(const PlayerEvent& event);
  // Switches to the next playable's preload if it is ready and the mix still sounds.
  void JoinReadyPreload();
  bool NextCanJoin();
  // Moves the step on as auto-next says, and starts what it names.
  bool StartNext();

  // Adds the current playable and its place to the event.
  void NotifyObservers(PlayerEvent event) const;
  void NotifyQueuePosition();
  void NotifyQueueSize() const;
  std::string NotifyPlayableAdded(ListPosition position);
  PlayerEvent PlayableEvent(PlayerEventType type, ListPosition position);

  ObserverList observers_;
  PlayQueue queue_;
  Mixer mixer_;
  DecoderSwitch decoders_{mixer_};
  PlayerTimers timers_{PlayerTimers::Clock::now()};

  OVKPlaybackState playback_state_ = OVKPlaybackState::Idle;
  OVKPlayable current_playable_;  // a default one while idle
  // A mixing decoder ends while the mix still holds 650 ms of its audio, and the sink and the card some more.
  // Unless the next playable's preload joins the mix behind it, that is played out first: the mix fades when
  // it runs dry and ends its output behind the fade, and the next playable starts when the output has ended.
  bool playing_out_ = false;
  // Without auto-next the player stays on a playable whose decoder has ended, while the mix plays out the
  // rest of it and then stays silent.
  bool decoder_ended_ = false;
  // The playing decoder has prerolled: some of its sound has been decoded.
  bool decoder_has_sound_ = false;
  // The playing decoder failed before it had any sound, and its playable has ended for it.
  bool decoder_failed_ = false;
  // Decoders that failed before any sound since the last one that had some. With a repeat, auto-next would
  // otherwise go round a queue of bad playables, or one playable repeated, for ever.
  int failures_in_a_row_ = 0;
};

}  // namespace orvik
