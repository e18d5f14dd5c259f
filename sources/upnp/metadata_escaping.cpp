#include "sources/upnp/metadata_escaping.h"

#include <glib.h>

#include <utility>

namespace orvik::upnp {
namespace {

// rygel's decoding acts on the five named entities alone, each of which begins with an ampersand: with every
// ampersand escaped, it gives back each character as it came, at one match for each ampersand.
constexpr std::string_view kEscapedAmpersand = "&amp;";

using SetUri = void (*)(RygelPlayerController*, const gchar*, const gchar*, const gchar*, const gchar*);

// rygel's own implementation, replaced in the controller's interface table: a C interface holds it there.
SetUri rygels_single = nullptr;

void SetSingle(RygelPlayerController* self, const gchar* uri, const gchar* metadata, const gchar* mime,
               const gchar* features) {
  rygels_single(self, uri, metadata ? EscapeForRygelsDecoding(metadata).c_str() : nullptr, mime, features);
}

}  // namespace

std::string EscapeForRygelsDecoding(std::string_view metadata) {
  const size_t start = metadata.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || metadata[start] != '<') return std::string(metadata);
  std::string escaped;
  escaped.reserve(metadata.size() + metadata.size() / 8);
  for (const char character : metadata) {
    if (character == '&') {
      escaped += kEscapedAmpersand;
    } else {
      escaped += character;
    }
  }
  return escaped;
}

void KeepMetadataWhole(RygelPlayerController* controller) {
  auto* const table = static_cast<RygelPlayerControllerIface*>(
      g_type_interface_peek(G_OBJECT_GET_CLASS(controller), RYGEL_TYPE_PLAYER_CONTROLLER));
  if (!table || table->set_single_play_uri == SetSingle) return;
  rygels_single = std::exchange(table->set_single_play_uri, SetSingle);
}

}  // namespace orvik::upnp
