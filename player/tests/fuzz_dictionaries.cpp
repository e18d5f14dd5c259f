// The input is a serialised a{sv}. It is read as metadata and as a format, and published.

#include "player/dbus/playable_dictionaries.h"
#include "player/dbus/playable_properties.h"
#include "utility/expect.h"
#include "utility/glib_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  const auto bytes = Adopt(g_bytes_new(data, size));
  const auto dictionary =
      Retain(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes.get(), /*trusted=*/FALSE));
  const auto playable = Adopt(ovkdbus_playable_skeleton_new());
  UpdatePlayableMetadata(playable.get(), VariantToMetadata(dictionary.get()));
  UpdatePlayableFormat(playable.get(), VariantToFormat(dictionary.get()));
  OVK_ASSERT(g_utf8_validate(TextProperty(playable.get(), "track-uid").value_or("").c_str(), -1, nullptr));
  return 0;
}
