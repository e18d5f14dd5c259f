// The input is the datagrams that a source sends while its stream plays.

#include <algorithm>

#include "player/pipeline/pcm_timeline.h"
#include "utility/data_message.h"
#include "utility/expect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  PcmTimeline timeline(192000, 8);
  DataMessagePayload payload;
  // Only whole payloads are used; leftover bytes at the end are ignored.
  for (size_t offset = 0; offset + payload.bytes.size() <= size; offset += payload.bytes.size()) {
    std::copy_n(data + offset, payload.bytes.size(), payload.bytes.begin());
    if (DataMessageTrigger trigger(payload); trigger.FromPayload()) {
      // Times above the int64_t maximum turn negative here, so the timeline is tried with those
      // too.
      timeline.SetTrigger(static_cast<int64_t>(trigger.message.trigger_time_ns));
    }
    const int64_t before_ns = timeline.push_time_ns();
    const auto silence = timeline.TakeSilence();
    OVK_ASSERT(!silence || (silence->frames > 0 && silence->frames <= PcmTimeline::kMaxSilenceFrames));
    // Whatever the trigger says, the push time must not go back. Advancing after each payload
    // makes the next trigger meet a later time.
    OVK_ASSERT(timeline.push_time_ns() >= before_ns);
    timeline.Advance(512);
  }
  return 0;
}
