#pragma once

#include <cstdint>

#include "spotify/playback/control/playback_model.h"

namespace orvik::spotify {

// Shows the integration what another device plays. Its position is extrapolated from the last command.
class Observer {
 public:
  explicit Observer(PlaybackModel& model) : model_(model) {}

  // Takes up the installed command, whose observe state is the current one.
  void trackplayback_observe_update();
  // Moves the position on while the other device plays.
  void Pump();

 private:
  PlaybackModel& model_;
  uint32_t position_ms_ = 0;
  uint64_t observed_at_ms_ = 0;
};

}  // namespace orvik::spotify
