#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace orvik::roon {

// When every session's place is held, a newcomer gets the place of a link that has long stopped framing
// anything. A controller that keeps alive frames every few seconds, so it is never that link.
inline constexpr std::chrono::seconds kQuietBeforeEviction{30};

// Which link to close for a newcomer at `now_ns`, given when each last completed a frame, or none for one
// that is leaving anyway: the one quiet the longest, if it has been quiet for kQuietBeforeEviction.
std::optional<size_t> choose_quiet_link(std::span<const std::optional<int64_t>> last_frame_ns,
                                        int64_t now_ns);

}  // namespace orvik::roon
