#pragma once

// rygel's player hands souphttpsrc, and only it (by its type's name), the DLNA transfer mode that the control
// point's protocolInfo asks for, with the player's user agent. The renderer's own HTTP source is given them
// here in the same way, so that a media server sees the same requests.

#include <gst/gst.h>
#include <rygel-renderer.h>

namespace orvik::upnp {

// Once, for rygel's one player and its playbin.
void GiveHttpSourcesRygelsHeaders(RygelMediaPlayer* player, GstElement* playbin);

}  // namespace orvik::upnp
