/*
 * Listens for playbin's source-setup signal and gives each curl HTTP source a transfer mode header
 * and the player's user agent. The mode is worked out anew at each setup from the player's current
 * MIME type and content features. Where none comes out, the source is left as it was, without the
 * user agent too.
 */
#include "sources/upnp/source_headers.h"

#include <libgupnp-av/gupnp-av.h>

#include "sources/upnp/curl_http_source.h"
#include "utility/gst_ptr.h"
#include "utility/text.h"

namespace orvik::upnp {
namespace {

// As rygel reads it from the content features that a control point's protocolInfo gives.
const char* TransferMode(RygelMediaPlayer* player) {
  const auto mime_type = Adopt(rygel_media_player_get_mime_type(player));
  const auto features = Adopt(rygel_media_player_get_content_features(player));
  if (!features) return nullptr;
  // The parser takes a whole protocolInfo, so the fields are put back together: "audio/flac" gives
  // "http-get:audio/flac:*:" and then the features.
  const std::string text = "http-get:" + std::string(TextOrEmpty(mime_type.get())) + ":*:" + features.get();
  const auto info = Adopt(gupnp_protocol_info_new_from_string(text.c_str(), nullptr));
  if (!info) return nullptr;
  const GUPnPDLNAFlags flags = gupnp_protocol_info_get_dlna_flags(info.get());
  // Tested first, so features that allow both modes give Interactive.
  if (flags & GUPNP_DLNA_FLAGS_INTERACTIVE_TRANSFER_MODE) return "Interactive";
  if (flags & GUPNP_DLNA_FLAGS_STREAMING_TRANSFER_MODE) return "Streaming";
  return nullptr;
}

void OnSourceSetup(GstElement*, GstElement* source, RygelMediaPlayer* player) {
  if (!IsCurlHttpSource(source)) return;
  const char* const mode = TransferMode(player);
  if (!mode) return;
  const auto headers =
      Adopt(gst_structure_new("HTTPHeaders", "transferMode.dlna.org", G_TYPE_STRING, mode, nullptr));
  const auto user_agent = Adopt(rygel_media_player_get_user_agent(player));
  g_object_set(source, "extra-headers", headers.get(), "user-agent", user_agent.get(), nullptr);
}

}  // namespace

void GiveHttpSourcesRygelsHeaders(RygelMediaPlayer* player, GstElement* playbin) {
  // The handler keeps a plain pointer, so the player must outlive the connection.
  g_signal_connect(playbin, "source-setup", G_CALLBACK(OnSourceSetup), player);
}

}  // namespace orvik::upnp
