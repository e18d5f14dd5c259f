// A series of pushes, answers and local events against a logged-in device. Each step is a byte that says what
// it is, a 16-bit length, and a body.

#include "spotify/playback/output/track_pipeline.h"
#include "spotify/playback/tests/playback_bench.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

constexpr const char* kPushes[] = {"replace_state", "observe_state", "stop_and_observe", "set_volume",
                                   "ping"};
constexpr CoreEventKind kEvents[] = {SKIP_NEXT,
                                     SKIP_PREV,
                                     PAUSE,
                                     RESUME,
                                     SEEK,
                                     INACTIVE,
                                     TRACK_FAILED,
                                     STREAM_STARTED,
                                     STREAM_FINISHED,
                                     STREAM_FAILED,
                                     NOTIFY_INTEGRATION_FINISHED_TRACK};

// `what` picks from three groups in a row: 0 to 4 are pushes, 5 to 15 are events, and from 16 on
// the latest request is answered. So 7 becomes 7 - 5 = 2, which is PAUSE.
void RunStep(PlaybackBench& bench, size_t what, ByteView body) {
  if (what < std::size(kPushes)) {
    bench.Push(kPushes[what], body);
  } else if (what -= std::size(kPushes); what < std::size(kEvents)) {
    // The body gives just its length, as the value. The payload names the playing track, so that
    // stream events concern it.
    bench.Raise(kEvents[what], body.size(), int64_t{track_get_id(pipeline_playing_track())});
  } else if (!bench.requests.empty()) {
    // Copied and removed first, because the answer may add requests to the queue.
    const PlaybackBench::Request request = bench.requests.back();
    bench.requests.pop_back();
    bench.Answer(request, 0, body);
  }
}

}  // namespace
}  // namespace orvik::spotify

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A new bench for each input, so that no state carries over from the last one.
  orvik::spotify::PlaybackBench bench;
  bench.LogIn();
  for (orvik::ByteReader reader({data, size}); !reader.empty();) {
    // Read in a statement of its own: the order in which arguments are evaluated is not fixed, and
    // this byte must be read before the length.
    const uint8_t what = reader.U8();
    orvik::spotify::RunStep(bench, what, reader.Take(reader.Big<uint16_t>()));
  }
  return 0;
}
