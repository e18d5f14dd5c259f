#pragma once

#include <functional>

#include "spotify/connection/hermes.h"

namespace orvik::spotify {

// hermes_request, or what a test puts in its place.
using RequestFunction = std::function<decltype(hermes_request)>;

inline constexpr int kRequestTimeoutS = 10;
// For requests that the user is waiting on.
inline constexpr int kShortRequestTimeoutS = 4;

}  // namespace orvik::spotify
