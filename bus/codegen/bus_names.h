#pragma once

// Where things are on the bus, for servers and clients alike.

namespace orvik::bus_names {

inline constexpr char kPlayer[] = "com.vantrell.player";
inline constexpr char kComponentPath[] = "/com/vantrell/component";
inline constexpr char kPlayablePath[] = "/com/vantrell/playable";
inline constexpr char kPlayerQueuePath[] = "/com/vantrell/player/queue";
inline constexpr char kPlayerStatePath[] = "/com/vantrell/player/state";

inline constexpr char kAction[] = "com.vantrell.action";
inline constexpr char kActionPath[] = "/com/vantrell/action";

struct Endpoint {
  const char* name;
  const char* path;
  const char* interface;
};

// The platform service and its siblings, which are no part of Orvik.
inline constexpr Endpoint kPlatform = {"com.vantrell.platform", "/com/vantrell/platformmanager",
                                       "com.vantrell.platform"};
inline constexpr Endpoint kSpeakerConfig = {"com.vantrell.platform", "/com/vantrell/speakerconfig",
                                            "com.vantrell.platform.speakerconfig"};
inline constexpr Endpoint kSpeakerProperties = {"com.vantrell.platform", "/com/vantrell/speakerconfig",
                                                "com.vantrell.platform.speakerproperties"};
inline constexpr Endpoint kFirmwareInfo = {"com.vantrell.firmware.info", "/com/vantrell/firmwaremanager/info",
                                           "com.vantrell.firmware.info"};
inline constexpr Endpoint kBluetoothService = {"com.vantrell.btservice", "/com/vantrell/btservice",
                                               "com.vantrell.btservice.bt1"};

}  // namespace orvik::bus_names
