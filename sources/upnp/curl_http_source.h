#pragma once

// The renderer's own HTTP source element, on libcurl, in place of GStreamer's souphttpsrc for "http" and
// "https" in this process. souphttpsrc (1.22, on libsoup 3.2) frees a request's I/O on its session thread
// while a stop or a flush cancels it, and a request that it sends again inside a read, after a server cut a
// body short, can land on freed I/O: the renderer dies. This element does all of a request's I/O on its own
// streaming thread, so an unlock cuts any wait (connecting, headers, body) short at once and a stop leaves no
// request behind. A body cut short is asked for again from where it stopped, a few times at most, so that the
// rest is heard.
//
// Properties: "location", "user-agent", "extra-headers" (a GstStructure of header names and values).

#include <gst/gst.h>

namespace orvik::upnp {

inline constexpr char kCurlHttpSourceName[] = "orvikcurlhttpsrc";

// Call it once, before the first pipeline exists. Other processes are untouched.
void PreferCurlHttpSource();

// Whether the element is one of this kind.
bool IsCurlHttpSource(GstElement* element);

}  // namespace orvik::upnp
