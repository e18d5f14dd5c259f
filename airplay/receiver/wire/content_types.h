#pragma once

#include <string_view>

namespace airplay {

inline constexpr std::string_view kMIMEType_AppleBinaryPlist = "application/x-apple-binary-plist";
inline constexpr std::string_view kMIMEType_AppleXMLPlist = "text/x-apple-plist+xml";
inline constexpr std::string_view kMIMEType_Binary = "application/octet-stream";
inline constexpr std::string_view kMIMEType_DMAP = "application/x-dmap-tagged";
inline constexpr std::string_view kMIMEType_JSON = "application/json";
inline constexpr std::string_view kMIMEType_SDP = "application/sdp";
inline constexpr std::string_view kMIMEType_TextParameters = "text/parameters";

inline constexpr std::string_view kRTSPProtocol = "RTSP/1.0";

}  // namespace airplay
