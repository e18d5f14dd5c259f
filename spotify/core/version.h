#pragma once

// How the client names itself to the service.

#include <cstdint>

namespace orvik::spotify {

inline constexpr char kLibraryVersion[] = "3.194.61";
inline constexpr char kLibraryVersionTag[] = "v3.194.61";
inline constexpr uint64_t kPackedLibraryVersion = (3 << 24) + (194 << 16) + 61;
inline constexpr uint64_t kClientBuildNumber = 71780250819756093;
inline constexpr char kPartnerName[] = "vantrell_armv7";

}  // namespace orvik::spotify
