#pragma once

struct _RygelMediaPlayer;

// rygel refuses a Play while its transport plays, or is on its way to a new URI ("Transition not
// available"), though AVTransport keeps PLAYING on a Play. A casting app loads a track as SetAVTransportURI
// and then Play, without knowing how far the renderer has got into the new URI, and reports the load failed.
// Such a Play is answered here before rygel's handler sees it, and sets the player going where it was not
// headed there.

namespace orvik::upnp {

// Call it once; it serves every AVTransport of the process, all of which drive this one player.
void AnswerPlaysWhilePlaying(_RygelMediaPlayer* player);

}  // namespace orvik::upnp
