#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "player/model/ovkplayable.h"
#include "player/model/ovkplayer_observer.h"
#include "player/model/player_modes.h"

namespace orvik {

// The player as its bus service sees it; callable from any thread between Init and Term.
//
// Calls take effect in order on the player's worker thread. Those with a result wait for it, and so do
// Synchronise, AddObserver and RemoveObserver; the others return at once.
//
// A "position" counts playables in the order of queueing, a "step" in the order of play. They differ only
// under shuffle. Times are milliseconds.
class OVKPlayerAPI {
 public:
  virtual ~OVKPlayerAPI() = default;

  virtual void Init() = 0;
  virtual void Term() = 0;
  // The period of the socket decoder's sink, for decoders made from now on.
  virtual void SetLatencyTimeUS(int64_t latency_time_us) = 0;
  // Returns when everything asked before it has been done.
  virtual void Synchronise() = 0;
  virtual void AddObserver(std::shared_ptr<OVKPlayerObserver> observer) = 0;
  virtual void RemoveObserver(std::shared_ptr<OVKPlayerObserver> observer) = 0;

  virtual OVKPlaybackState PlaybackGetState() = 0;
  virtual int PlaybackGetPollPeriod() = 0;
  virtual std::optional<int64_t> PlaybackGetPosition() = 0;
  // While idle, sets where the next playable starts.
  virtual void PlaybackSetPosition(int64_t position_ms) = 0;
  // Starts the playable at the queue's step.
  virtual bool PlaybackStart() = 0;
  virtual void PlaybackPause(bool pause) = 0;
  virtual void PlaybackStop() = 0;
  virtual void PlaybackFlush() = 0;
  virtual void PlaybackSetAutoNext(OVKAutoNext autonext) = 0;
  virtual OVKAutoNext PlaybackGetAutoNext() = 0;
  virtual void PlaybackSetRepeatMode(OVKRepeatMode mode) = 0;
  virtual void PlaybackSetRepeatOverrideMode(OVKRepeatOverrideMode mode) = 0;
  // The mode, whatever the override.
  virtual OVKRepeatMode PlaybackGetRepeatMode() = 0;
  // More than 100 counts as 100.
  virtual void PlaybackSetSoftVolume(unsigned percentage) = 0;
  virtual unsigned PlaybackGetSoftVolume() = 0;

  virtual void QueueClear() = 0;
  virtual std::list<OVKPlayable> QueueGet() = 0;
  // Inserts before an existing playable and answers the published id; empty if there is none at `position`.
  virtual std::string QueueInsertAt(int position, bool reshuffle, const OVKPlayable& playable) = 0;
  virtual void QueueRemoveAt(int position) = 0;
  // Answers the published id.
  virtual std::string QueuePushBack(bool reshuffle, const OVKPlayable& playable) = 0;
  virtual std::optional<OVKPlayable> QueueGetItemAt(int position) = 0;
  // Sets the step that PlaybackStart plays; one outside the queue means its end.
  virtual void QueueSetPosition(int step) = 0;
  // The queue's step.
  virtual int QueueGetPosition() = 0;
  // The step that Next plays: the one after the queue's step, or that step itself while it names what
  // followed a playable that was taken out of the queue as it was heard to its end.
  virtual int QueueGetNextPosition() = 0;
  // The position played at `step`, or at the queue's step.
  virtual std::optional<int> QueueGetOrderedPosition(std::optional<int> step) = 0;
  virtual int QueueGetSize() = 0;
};

}  // namespace orvik
