#pragma once

// rygel's RenderingControl mutes by setting its player's volume to 0, and reads every change of that volume
// back as its own Volume: a mute sets Volume to 0 and tells the control points so, and the unmute then
// restores that 0, so the output stays silent. Mute and Volume are two state variables. Here a
// RenderingControl no longer hears a change of the player's volume that its own Mute and Volume account for;
// one that they do not, a Volume set through the device of another interface (they all share rygel's one
// player), it still takes up, as rygel does; a mute through another is no Volume.

#include <rygel-core.h>
#include <rygel-renderer.h>

namespace orvik::upnp {

// Call it once, with rygel's one player, before any RenderingControl exists; the RenderingControls of each
// root device that rygel hands on (root_devices.h) are kept from then on.
void KeepVolumeThroughMute(RygelMediaPlayer* player);

}  // namespace orvik::upnp
