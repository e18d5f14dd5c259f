#pragma once

// rygel's controller decodes the five named XML entities once more in the metadata of the URI that it is
// handed to play (for control points that escape the DIDL twice; the next URI's it keeps as it comes), after
// GUPnP has already read the SOAP argument: a title "A &amp; B" reaches the player as "A & B", which no XML
// parser reads, and "a &lt;b&gt;" as an element. The player's parse, GetMediaInfo and every LastChange then
// carry the broken text. Here the controller is handed DIDL that is markup already with its ampersands
// escaped once more, so that its decoding gives it back whole; metadata that is escaped text still reaches it
// as it came.

#include <string>
#include <string_view>

#include <rygel-renderer.h>

namespace orvik::upnp {

// What rygel's decoding turns back into `metadata` when it is markup; `metadata` itself when it is not.
std::string EscapeForRygelsDecoding(std::string_view metadata);

// Call it once, with rygel's controller; it serves every controller of that type in the process. A playlist's
// metadata is left to rygel.
void KeepMetadataWhole(RygelPlayerController* controller);

}  // namespace orvik::upnp
