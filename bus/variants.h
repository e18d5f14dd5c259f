#pragma once

// Between C++ values and the GVariants of a bus call.

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utility/gdbus.h"

namespace orvik {

inline GVariant* ToVariant(bool value) { return g_variant_new_boolean(value); }
inline GVariant* ToVariant(uint8_t value) { return g_variant_new_byte(value); }
inline GVariant* ToVariant(int32_t value) { return g_variant_new_int32(value); }
inline GVariant* ToVariant(uint32_t value) { return g_variant_new_uint32(value); }
inline GVariant* ToVariant(const char* text) { return NewTextVariant(text); }
inline GVariant* ToVariant(const std::string& text) { return NewTextVariant(text); }
inline GVariant* ToVariant(GVariant* value) { return value; }

// A floating tuple. The C++ type of each argument chooses its type on the bus.
template <typename... Values>
GVariant* Arguments(const Values&... values) {
  const std::initializer_list<GVariant*> children = {ToVariant(values)...};
  return g_variant_new_tuple(children.begin(), children.size());
}

// Nothing for a null variant or one of another type. A string is an "s" or an "o".
template <typename T>
std::optional<T> FromVariant(GVariant* variant) {
  const auto is = [variant](const GVariantType* type) {
    return variant && g_variant_is_of_type(variant, type);
  };
  if constexpr (std::is_same_v<T, bool>) {
    if (is(G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(variant) != FALSE;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    if (is(G_VARIANT_TYPE_UINT16)) return g_variant_get_uint16(variant);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    if (is(G_VARIANT_TYPE_INT32)) return g_variant_get_int32(variant);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    if (is(G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(variant);
  } else {
    static_assert(std::is_same_v<T, std::string>);
    if (is(G_VARIANT_TYPE_STRING) || is(G_VARIANT_TYPE_OBJECT_PATH))
      return g_variant_get_string(variant, nullptr);
  }
  return std::nullopt;
}

// Null for a null tuple or a missing child.
inline GPtr<GVariant> ChildOf(GVariant* tuple, size_t index) {
  return Adopt(tuple && index < g_variant_n_children(tuple) ? g_variant_get_child_value(tuple, index)
                                                            : nullptr);
}

// One value of a reply; nothing when the call failed.
template <typename T>
std::optional<T> ReplyValue(const GPtr<GVariant>& reply, size_t index = 0) {
  return FromVariant<T>(ChildOf(reply.get(), index).get());
}

// Unlike the generated accessors, this is safe while another thread updates the proxy's cache.
template <typename T>
std::optional<T> CachedProperty(gpointer proxy, const char* property) {
  return FromVariant<T>(Adopt(g_dbus_proxy_get_cached_property(G_DBUS_PROXY(proxy), property)).get());
}

}  // namespace orvik
