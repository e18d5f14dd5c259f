#pragma once

// The HTTP server that GUPnP runs for each network context (libsoup 3.2's) holds on to two things that it no
// longer needs: the descriptor of a kept-alive connection once the control point has closed it, and the
// socket object of every connection that it has accepted by itself. A control point that polls the renderer
// would make either grow without end.

#include <glib.h>

#include <string>

struct _SoupMessage;
struct _SoupServer;

namespace orvik::upnp {

// A SOAP action, even one carrying a track's metadata, is a few kilobytes; a subscription has no body.
constexpr goffset kMaxRequestBody = 256 * 1024;

// GUPnP's event of the transport tells a track's URI and metadata twice (the transport's and the current
// track's) and a next track's once, each as an attribute value in LastChange, which is escaped again as the
// property's text. A byte of the SOAP action that set them stands for at most one byte of them, and the
// worst, a quote, becomes "&quot;" and then "&amp;quot;". The rest of the event is a few hundred bytes.
constexpr goffset kEventCopiesOfAnAction = 3;
constexpr goffset kWorstEventEscape = 10;
constexpr goffset kMaxEventBody = kEventCopiesOfAnAction * kWorstEventEscape * kMaxRequestBody + 64 * 1024;

// Applies BoundHttpConnections to the server of every GUPnP context that appears from now on. Call it once,
// on the main loop, before the first renderer exists.
void BoundHttpConnectionsOfEveryContext();

// From now on the server closes each connection after its answer, and its connections are accepted here, on
// the calling thread's main context, and handed to it as streams, which loses nothing. Lasts as long as the
// server; a second call for the same server does nothing.
void BoundHttpConnections(_SoupServer* server);

// As BoundHttpConnections, for the server that takes in GUPnP's own events on loopback: it serves only
// NOTIFYs for the path returned, which is made at random here and is to be told to nobody but GUPnP, and
// takes their bodies up to kMaxEventBody. A connection that does not begin with such a request line is
// closed before anything more of it is read, and holds no place. Empty if no path could be made.
std::string BoundEventIntake(_SoupServer* server);

// `notify`, a message of this process's that is about to go to the intake `server`, is let through the
// intake's gate ahead of any stranger, however many wait there: its connection is known by the end that it
// is bound to as it connects.
void SendAsOwnEvent(_SoupServer* intake, _SoupMessage* notify);

}  // namespace orvik::upnp
