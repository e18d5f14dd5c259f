#include "sources/upnp/ssdp_searches.h"

#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>

#include <charconv>
#include <memory>
#include <string_view>

#include "bus/ovdbus.h"
#include "utility/answer_budget.h"
#include "utility/once_per_interval.h"

namespace orvik::upnp {
namespace {

// GSSDP's own numbering of what it received; a search is the first.
constexpr int kSearchRequest = 0;
constexpr int kLongestWait = 5;
constexpr char kWaitHeader[] = "MX";
// A control point searches a few times when it starts, and again now and then.
constexpr AnswerBudget::Limits kLimits{.per_address = {.burst = 8, .per_second = 4},
                                       .in_all = {.burst = 64, .per_second = 32},
                                       .addresses = 256};

// Shared by the contexts of every interface, on the main loop.
struct Searches {
  AnswerBudget budget{kLimits};
  OncePerInterval refusals;
};

void CapWait(SoupMessageHeaders* headers) {
  const char* text = soup_message_headers_get_one(headers, kWaitHeader);
  if (!text) return;
  const std::string_view wait(text);
  int seconds = 0;
  const auto [end, error] = std::from_chars(wait.data(), wait.data() + wait.size(), seconds);
  // What GSSDP refuses by itself is left to it.
  if (error != std::errc() || end != wait.data() + wait.size() || seconds <= kLongestWait) return;
  soup_message_headers_replace(headers, kWaitHeader, std::to_string(kLongestWait).c_str());
}

// Connected before the resource groups of the context, so that a search refused here never reaches them.
void OnMessage(GSSDPClient* client, const char* from, guint, int type, SoupMessageHeaders* headers,
               gpointer data) {
  if (type != kSearchRequest) return;
  auto& searches = *static_cast<Searches*>(data);
  const auto address = AnswerBudget::AddressOf(from);
  if (address && searches.budget.Take(*address)) {
    CapWait(headers);
    return;
  }
  g_signal_stop_emission_by_name(client, "message-received");
  if (const auto held_back = searches.refusals.Take()) {
    ovdbus_log(OVDBUS_WARNING,
               "Rend: too many searches from %s, not answered (%llu more refused since the last line)", from,
               static_cast<unsigned long long>(*held_back));
  }
}

}  // namespace

void BoundSsdpSearchesOfEveryContext() {
  // rygel makes the devices of a context in its own handler of this signal, which runs after the hook.
  const GSignalEmissionHook hook = [](GSignalInvocationHint*, guint, const GValue* arguments,
                                      gpointer data) -> gboolean {
    g_signal_connect(g_value_get_object(&arguments[1]), "message-received", G_CALLBACK(OnMessage), data);
    return TRUE;
  };
  g_type_class_ref(GUPNP_TYPE_CONTEXT_MANAGER);
  g_signal_add_emission_hook(g_signal_lookup("context-available", GUPNP_TYPE_CONTEXT_MANAGER), 0, hook,
                             std::make_unique<Searches>().release(),
                             [](gpointer data) { delete static_cast<Searches*>(data); });
}

}  // namespace orvik::upnp
