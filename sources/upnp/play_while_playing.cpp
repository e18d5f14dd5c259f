#include "sources/upnp/play_while_playing.h"

#include <libgupnp/gupnp.h>
#include <rygel-renderer-gst.h>

#include <string_view>

#include "bus/ovdbus.h"
#include "utility/gst_ptr.h"

namespace orvik::upnp {
namespace {

constexpr std::string_view kAvTransport = "urn:schemas-upnp-org:service:AVTransport:";
constexpr char kNormalSpeed[] = "1";
// Set on a service while rygel's Play handlers are held back from one emission.
constexpr char kHeldKey[] = "orvik-play-held";
// Set on a service once the handler that lets them go again is connected.
constexpr char kReleaserKey[] = "orvik-play-releaser";
// rygel's handlers are the service's own methods, connected with the service as their data.
constexpr auto kRygelsHandlers =
    static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL | G_SIGNAL_MATCH_DATA);

GQuark PlayDetail() { return g_quark_from_static_string("Play"); }

bool IsAvTransport(GUPnPService* service) {
  const char* type = gupnp_service_info_get_service_type(GUPNP_SERVICE_INFO(service));
  return type && std::string_view(type).starts_with(kAvTransport);
}

// A Play at the speed that plays, for the one instance, while rygel plays or heads for a new URI.
bool AnswersHere(RygelMediaPlayer* player, GUPnPServiceAction* action) {
  guint instance = 1;
  char* speed_text = nullptr;  // variadic: no owner can stand in for it
  gupnp_service_action_get(action, "InstanceID", G_TYPE_UINT, &instance, "Speed", G_TYPE_STRING, &speed_text,
                           nullptr);
  const auto speed = Adopt(speed_text);
  if (instance != 0 || g_strcmp0(speed.get(), kNormalSpeed) != 0) return false;
  const auto state = Adopt(rygel_media_player_get_playback_state(player));
  return g_strcmp0(state.get(), "PLAYING") == 0 || g_strcmp0(state.get(), "TRANSITIONING") == 0;
}

// GUPnP answers an action by itself ("Invalid Action") when no handler for it is free to run, so rygel's
// must be free again as soon as the emission that held them back is over. This one runs last in each.
void ReleaseRygelsHandlers(GUPnPService* service, GUPnPServiceAction*, gpointer) {
  if (!g_object_steal_data(G_OBJECT(service), kHeldKey)) return;
  g_signal_handlers_unblock_matched(service, kRygelsHandlers,
                                    g_signal_lookup("action-invoked", GUPNP_TYPE_SERVICE), PlayDetail(),
                                    nullptr, nullptr, service);
}

// Emission hooks run before the instance's handlers.
gboolean OnActionInvoked(GSignalInvocationHint* hint, guint, const GValue* values, gpointer player) {
  auto* const service = GUPNP_SERVICE(g_value_get_object(&values[0]));
  if (!IsAvTransport(service)) return G_SOURCE_CONTINUE;
  // A handler connected during an emission runs from the next one on, so the first Play that is answered
  // here may find none yet: the next emission lets rygel's go before they are due.
  ReleaseRygelsHandlers(service, nullptr, nullptr);
  if (!g_object_get_data(G_OBJECT(service), kReleaserKey)) {
    g_signal_connect_after(service, "action-invoked::Play", G_CALLBACK(ReleaseRygelsHandlers), nullptr);
    g_object_set_data(G_OBJECT(service), kReleaserKey, GINT_TO_POINTER(1));
  }
  if (hint->detail != PlayDetail()) return G_SOURCE_CONTINUE;
  auto* const action = static_cast<GUPnPServiceAction*>(g_value_peek_pointer(&values[1]));
  auto* const media_player = static_cast<RygelMediaPlayer*>(player);
  if (!AnswersHere(media_player, action)) return G_SOURCE_CONTINUE;

  // An action answered twice is freed twice: rygel answers unless its handlers are held back.
  if (g_signal_handlers_block_matched(service, kRygelsHandlers, hint->signal_id, hint->detail, nullptr,
                                      nullptr, service) == 0) {
    return G_SOURCE_CONTINUE;
  }
  g_object_set_data(G_OBJECT(service), kHeldKey, GINT_TO_POINTER(1));
  const auto state = Adopt(rygel_media_player_get_playback_state(media_player));
  ovdbus_log(OVDBUS_INFO, "Rend: Play while %s: answered", state.get());
  // On its way to a new URI, the player may be headed for a pause or a stop that came before.
  if (g_strcmp0(state.get(), "TRANSITIONING") == 0) {
    rygel_media_player_set_playback_state(media_player, "PLAYING");
  }
  gupnp_service_action_return_success(action);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void AnswerPlaysWhilePlaying(RygelMediaPlayer* player) {
  g_type_class_ref(GUPNP_TYPE_SERVICE);  // which makes its signals; kept for the process
  g_signal_add_emission_hook(g_signal_lookup("action-invoked", GUPNP_TYPE_SERVICE), 0, OnActionInvoked,
                             g_object_ref(player), g_object_unref);
}

}  // namespace orvik::upnp
