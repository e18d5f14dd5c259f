#pragma once

#include <string_view>

namespace orvik::upnp {

// Whether GSSDP reads `datagram` as a request, and so hands it to its handlers: its head ends in an empty
// line before any NUL byte, and libsoup, which GSSDP parses it with, parses it. GSSDP drops anything else
// without a word to its handlers, so the renderer has to tell such a datagram apart before GSSDP reads it, or
// it could never charge its sender.
bool GssdpReadsAsRequest(std::string_view datagram);

}  // namespace orvik::upnp
