#pragma once

// The states and modes that travel to the speaker controller.

#include <cstdint>
#include <string_view>

namespace quarn {

// The "serviceState" of "notifyServiceStateChanged".
enum class ServiceState : int32_t { STOPPED = 0, STARTED = 1 };

namespace common {

// The "state" of "notifySessionState".
enum class SessionState : int32_t {
  IDLE = 0,
  STARTING = 1,   // the speaker has been requested and not yet granted
  CASTING = 2,    // the session has the speaker
  SWITCHING = 3,  // another app is taking the session over
  CANCELING = 4,  // ended before the grant, which is still awaited so that the speaker can be handed back
};

}  // namespace common

enum class RepeatMode : int32_t { OFF = 0, ALL = 1, ONE = 2 };

// The "repeatMode" text; empty for a value that is no mode.
constexpr std::string_view repeatModeText(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::OFF:
      return "OFF";
    case RepeatMode::ALL:
      return "ALL";
    case RepeatMode::ONE:
      return "ONE";
  }
  return "";
}

// Every text that names no mode means OFF.
constexpr RepeatMode repeatModeFromText(std::string_view text) {
  if (text == repeatModeText(RepeatMode::ALL)) return RepeatMode::ALL;
  if (text == repeatModeText(RepeatMode::ONE)) return RepeatMode::ONE;
  return RepeatMode::OFF;
}

}  // namespace quarn
