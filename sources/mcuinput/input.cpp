/*
 * Builds an Input from three dictionary keys, limiting each value to 29 bytes.
 */
#include "sources/mcuinput/input.h"

#include "utility/utf8.h"

namespace orvik::mcuinput {

Input ParseInput(GVariant* dictionary) {
  constexpr size_t kMaxFieldBytes = 29;
  const auto field = [dictionary](const char* key) {
    const char* value = "";
    // The lookup leaves value untouched when the key is missing. Otherwise value points into the
    // dictionary, so it is copied before returning.
    g_variant_lookup(dictionary, key, "&s", &value);
    return std::string(Utf8Prefix(value, kMaxFieldBytes));
  };
  return {.id = field("id"), .name = field("name"), .type = field("type")};
}

}  // namespace orvik::mcuinput
