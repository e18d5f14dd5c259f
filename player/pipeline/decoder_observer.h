#pragma once

#include "player/model/ovkplayer_observer.h"

namespace orvik {

// The mixer gives each decoder an id, counted from 1.
using DecoderId = unsigned;
// Names no decoder. In an event it stands for the mixer itself.
inline constexpr DecoderId kNoDecoder = 0;

// How decoders report to the mixer, and the mixer to the player. Both calls come on any thread, at times with
// the caller's locks held: an observer only passes them on or queues them.
class DecoderObserver {
 public:
  virtual ~DecoderObserver() = default;

  virtual void Notify(DecoderId id, const PlayerEvent& event) = 0;
  // Asks for one call of that decoder's FastPoll on the player's thread.
  virtual void NotifyFastPoll(DecoderId id) = 0;
};

}  // namespace orvik
