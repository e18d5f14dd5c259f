#pragma once

// In GStreamer 1.22 the classic playbin can hang when it goes down, or starts again, while the source bin of
// an HTTP stream (uridecodebin) still streams: its buffering queue runs on its own thread, upstream of the
// decoders, and that thread may be
// - handing on a query into a decoder that the state change has just torn down (GstBin takes its sinks down
//   first), where it waits for good on a lock of the decoder's chain, or
// - posting a buffering message, which the playbin's handler answers under the lock of the stream's group,
//   while the playbin, holding that lock, sets the bin to READY to use it again;
// and the state change waits for that thread to stop. A Stop or a new URI then hangs the renderer. So in this
// process, before the playbin goes down to READY (from PAUSED, or from a change to PAUSED cut short) or from
// it to PAUSED, each of its source bins whose source still runs is flushed from its source down, and what
// feeds its decoders is taken down, upstream first, before the playbin's own change takes the lock of a
// group: with nothing left to push into them, the decoders go down alone.

namespace orvik::upnp {

// Call it once, before the first pipeline exists. Other processes are untouched.
void StopTheSourcesBeforeThePlaybin();

}  // namespace orvik::upnp
