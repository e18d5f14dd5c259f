#pragma once

// The line with which the client tells the service, once per login, what it is able to do.

#include <string_view>

#include "spotify/core/fixed_text.h"

namespace orvik::spotify {

// The words of that line, separated by commas.
struct ClientCapabilities {
  FixedText<6> words;
};

// A word that does not fit is logged and left out.
void caps_append(ClientCapabilities& capabilities, std::string_view word);
// Raises CAPABILITIES_LOG with the line.
void caps_report(std::string_view device_id, const ClientCapabilities& capabilities);

constexpr const char* caps_log_categories() {
  return "TPAPI;PLAY;ZC_MDNS;ZC_WEB;DELIVERY;API_TRACE;TLS;VERBOSE;";
}

}  // namespace orvik::spotify
