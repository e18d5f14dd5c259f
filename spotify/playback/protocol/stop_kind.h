#pragma once

namespace orvik::spotify {

// The value of a STOP event.
enum StopKind {
  kStopPlain = 0,
  kStopAfterErrors = 1,
  kStopDeactivate = 2,  // The device also ceases to be the active one.
};

}  // namespace orvik::spotify
