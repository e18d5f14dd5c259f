#pragma once

// The player's state and modes. The text forms are for log lines.

#include <cstddef>

namespace orvik {

// Idle, Paused and Playing have the same numbers on the bus.
enum class OVKPlaybackState : unsigned { Idle, Paused, Playing, Undefined };

// Off, Queue and Track have the same numbers on the bus.
enum class OVKRepeatMode : unsigned { Off, Queue, Track, Undefined };

// Takes the place of the repeat mode unless it is Disabled.
enum class OVKRepeatOverrideMode : unsigned { Off, Queue, Track, Disabled, Undefined };

// Whether, and in which order, the player goes on by itself when a playable ends.
enum class OVKAutoNext : unsigned { Off, Linear, Shuffle, Undefined };

namespace detail {

template <typename Enum, size_t N>
constexpr const char* EnumText(Enum value, const char* const (&texts)[N], const char* unknown) {
  const auto index = static_cast<size_t>(value);
  return index < N ? texts[index] : unknown;
}

}  // namespace detail

constexpr const char* OVKPlaybackStateToString(OVKPlaybackState state) {
  return detail::EnumText(state,
                          {"OVKPlaybackState::Idle", "OVKPlaybackState::Paused", "OVKPlaybackState::Playing",
                           "OVKPlaybackState::Undefined"},
                          "OVKPlaybackState:?");
}

constexpr const char* OVKRepeatModeToString(OVKRepeatMode mode) {
  return detail::EnumText(
      mode,
      {"OVKRepeatMode::Off", "OVKRepeatMode::Queue", "OVKRepeatMode::Track", "OVKRepeatMode::Undefined"},
      "OVKRepeatMode:?");
}

constexpr const char* OVKRepeatOverrideModeToString(OVKRepeatOverrideMode mode) {
  return detail::EnumText(
      mode,
      {"OVKRepeatOverrideMode::Off", "OVKRepeatOverrideMode::Queue", "OVKRepeatOverrideMode::Track",
       "OVKRepeatOverrideMode::Disabled", "OVKRepeatOverrideMode::Undefined"},
      "OVKRepeatOverrideMode:?");
}

constexpr const char* OVKAutoNextToString(OVKAutoNext autonext) {
  return detail::EnumText(
      autonext, {"OVKAutoNext::Off", "OVKAutoNext::Linear", "OVKAutoNext::Shuffle", "OVKAutoNext::Undefined"},
      "OVKAutoNext:?");
}

}  // namespace orvik
