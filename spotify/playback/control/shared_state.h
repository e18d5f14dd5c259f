#pragma once

#include <cstdint>

#include "spotify/playback/protocol/state_machine.h"

namespace orvik::spotify {

// What the other modules may read of the playback state. TPAPI_STATE_CHANGE announces each change. The
// pointers lead into the installed machine, which the next packet may replace: do not keep them.
struct TrackPlaybackShared {
  const StateMachine* machine = nullptr;  // Null exactly when `state` is.
  const PlaybackState* state = nullptr;
  const TrackInfo* track = nullptr;
  StateId next_state_id;
  StateId prev_state_id;
  StateId current_state_id;
  StateId advance_state_id;
  FixedText<128> track_uri;
  FixedText<128> context_uri;
  int32_t item_number = 0;
  int32_t alias_index = kSpNoAlias;
};

}  // namespace orvik::spotify
