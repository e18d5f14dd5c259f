/*
 * Turns BlueZ's a{sv} dictionaries into typed values by way of tables of rules. Each public parser
 * hands its table to WalkDictionary, which matches names, checks types and has ToProperty copy the
 * values out. A new transport must pass in full or is refused, whereas for changes the properties
 * read before a bad one are kept. The results own their data, except for the view that BytesOf
 * returns.
 */
#include "sources/bluetooth/bluez_properties.h"

#include "bus/ovdbus.h"
#include "utility/gdbus.h"

namespace orvik::bluetooth {
namespace {

using Key = Property::Key;

// Ties a property's D-Bus name to the type its value must have and to the key it is reported
// under.
struct Rule {
  std::string_view name;
  const char* type;
  Key key;
};

constexpr Rule kState{"State", "s", Key::kState};
constexpr Rule kDelay{"Delay", "q", Key::kDelay};
constexpr Rule kVolume{"Volume", "q", Key::kVolume};
constexpr Rule kTransportRules[] = {kState, kDelay, kVolume};
constexpr Rule kConfigurationRules[] = {
    {"Device", "o", Key::kDevice},
    {"Codec", "y", Key::kCodec},
    {"Configuration", "ay", Key::kConfiguration},
    kState,
    kDelay,
    kVolume,
};
constexpr Rule kMediaPlayerRules[] = {
    {"Position", "u", Key::kPosition},
    {"Status", "s", Key::kStatus},
    {"Repeat", "s", Key::kRepeat},
    {"Shuffle", "s", Key::kShuffle},
};

// Chooses the member by the value's own type, which WalkDictionary has already checked against the
// rule. Whatever is no number or array is read as a string, which suits "s" and "o"; a rule with
// another type, such as "b", needs a case of its own.
Property ToProperty(Key key, GVariant* value) {
  switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BYTE:
      return {.key = key, .number = g_variant_get_byte(value)};
    case G_VARIANT_CLASS_UINT16:
      return {.key = key, .number = g_variant_get_uint16(value)};
    case G_VARIANT_CLASS_UINT32:
      return {.key = key, .number = g_variant_get_uint32(value)};
    case G_VARIANT_CLASS_ARRAY: {
      const ByteView bytes = BytesOf(value);
      return {.key = key, .bytes = Bytes(bytes.begin(), bytes.end())};
    }
    default:
      return {.key = key, .text = g_variant_get_string(value, nullptr)};
  }
}

struct Walk {
  std::vector<Property> properties;
  bool well_typed = true;
};

// Collects the known properties in order. For State "s", Delay "u", Volume "q", it keeps State,
// logs Delay and passes over Volume, with well_typed left false.
Walk WalkDictionary(GVariant* dictionary, std::span<const Rule> rules) {
  Walk walk;
  ForEachEntry(dictionary, [&](const char* name, GVariant* value) {
    const auto rule = std::ranges::find(rules, std::string_view(name), &Rule::name);
    // Testing well_typed first keeps a later good value from setting it back to true.
    if (!walk.well_typed || rule == rules.end()) return;
    walk.well_typed = g_variant_is_of_type(value, G_VARIANT_TYPE(rule->type));
    if (walk.well_typed) {
      walk.properties.push_back(ToProperty(rule->key, value));
    } else {
      ovdbus_log(OVDBUS_ERROR, "Invalid argument type for %s: %s != %s\n", name,
                 g_variant_get_type_string(value), rule->type);
    }
  });
  return walk;
}

}  // namespace

// Starts from the defaults and overwrites them with what was sent, so a key sent twice counts with
// its last value. Device is the one property checked for presence here; a missing Codec counts as
// SBC, and a missing Configuration reaches ParseSbcConfiguration as an empty view.
std::optional<TransportConfiguration> ParseTransportConfiguration(GVariant* properties) {
  const Walk walk = WalkDictionary(properties, kConfigurationRules);
  if (!walk.well_typed) return std::nullopt;

  TransportConfiguration configuration;
  uint32_t codec = kSbcCodec;
  ByteView sbc_bytes;
  // Taken by reference because sbc_bytes goes on pointing into the property's bytes after the
  // loop; a copy would leave it dangling. For the same reason walk must outlive the parsing below.
  for (const Property& property : walk.properties) {
    switch (property.key) {
      case Key::kDevice:
        configuration.device = property.text;
        break;
      case Key::kCodec:
        codec = property.number;
        break;
      case Key::kConfiguration:
        sbc_bytes = property.bytes;
        break;
      case Key::kState:
        configuration.state = property.text;
        break;
      case Key::kDelay:
        // The rule demands "q", a 16-bit value, so nothing is lost in going from 32 bits back to
        // 16. The same holds for the volume.
        configuration.delay = property.number;
        break;
      case Key::kVolume:
        configuration.volume = property.number;
        break;
      default:
        break;
    }
  }
  if (codec != kSbcCodec) {
    ovdbus_log(OVDBUS_ERROR, "Invalid configuration: Codec mismatch\n");
    return std::nullopt;
  }
  const auto sbc = ParseSbcConfiguration(sbc_bytes);
  if (!sbc || configuration.device.empty()) return std::nullopt;
  configuration.sbc = *sbc;
  return configuration;
}

std::vector<Property> ParseTransportChanges(GVariant* properties) {
  // well_typed is left unread on purpose of the contract: what came before a mistyped value is
  // still returned.
  return WalkDictionary(properties, kTransportRules).properties;
}

std::vector<Property> ParseMediaPlayerChanges(GVariant* properties) {
  return WalkDictionary(properties, kMediaPlayerRules).properties;
}

// Borrows the variant's memory, so the view is valid only while the variant lives. The elements
// must be one byte wide, as the 1 tells GLib.
ByteView BytesOf(GVariant* byte_array) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(byte_array, &size, 1);
  return {static_cast<const uint8_t*>(data), size};
}

}  // namespace orvik::bluetooth
