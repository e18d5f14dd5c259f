#pragma once

// How the receiver names itself to senders, which choose their protocol by the source version.

namespace airplay {

inline constexpr char kAirPlaySourceVersion[] = "366.0";
inline constexpr char kAirPlayProtocolVersion[] = "1.1";
inline constexpr char kAirPlaySDK[] = "AirPlay;2.0.7";
inline constexpr char kAirPlayBuild[] = "47.0";
inline constexpr char kAirPlayBuildDate[] = "Feb 12 2024";

}  // namespace airplay
