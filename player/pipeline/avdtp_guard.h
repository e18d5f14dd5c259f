#pragma once

namespace orvik {

// GStreamer's AVDTP source reads its transport's "State" whenever that changes, and crashes when there is
// none, as after BlueZ has left the bus. From the first call on, such a transport reads as idle.
void GuardAvdtpSourcesAgainstLossOfBluez();

}  // namespace orvik
