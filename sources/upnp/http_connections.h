#pragma once

// The HTTP server that GUPnP runs for each network context (libsoup 3.2's) holds on to two things that it no
// longer needs: the descriptor of a kept-alive connection once the control point has closed it, and the
// socket object of every connection that it has accepted by itself. A control point that polls the renderer
// would make either grow without end.

struct _SoupServer;

namespace orvik::upnp {

// Applies BoundHttpConnections to the server of every GUPnP context that appears from now on. Call it once,
// on the main loop, before the first renderer exists.
void BoundHttpConnectionsOfEveryContext();

// From now on the server closes each connection after its answer, and its connections are accepted here, on
// the calling thread's main context, and handed to it as streams, which loses nothing. Lasts as long as the
// server; a second call for the same server does nothing.
void BoundHttpConnections(_SoupServer* server);

}  // namespace orvik::upnp
