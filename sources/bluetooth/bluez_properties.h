#pragma once

// BlueZ's property dictionaries (a{sv}), with the type of every value checked. Unknown keys are ignored.

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "sources/bluetooth/sbc.h"

namespace orvik::bluetooth {

constexpr uint16_t kMaxVolume = 127;

// What SetConfiguration says of a new transport.
struct TransportConfiguration {
  std::string device;
  SbcElement sbc{};
  std::optional<std::string> state;
  uint16_t delay = 150;  // in tenths of a millisecond
  uint16_t volume = kMaxVolume;
};

// Logs why it is refused.
std::optional<TransportConfiguration> ParseTransportConfiguration(GVariant* properties);

// One property, with its value in the member that suits it.
struct Property {
  enum class Key {
    kDevice,
    kCodec,
    kConfiguration,
    kState,
    kDelay,
    kVolume,
    kPosition,
    kStatus,
    kRepeat,
    kShuffle
  };

  Key key;
  std::string text;
  uint32_t number = 0;
  Bytes bytes;
};

// In the order sent, up to the first of a wrong type, which is logged.
std::vector<Property> ParseTransportChanges(GVariant* properties);
std::vector<Property> ParseMediaPlayerChanges(GVariant* properties);

ByteView BytesOf(GVariant* byte_array);

}  // namespace orvik::bluetooth
