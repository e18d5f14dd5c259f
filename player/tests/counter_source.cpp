// A source for scenarios: it plays the rig's counter signal, 48,000 Hz 16-bit stereo, through its producer
// socket. It prints what the player asks and tells it, and sends each time on standard input as a trigger.

#include <cinttypes>
#include <cstdio>

#include "bus/source/bus_session.h"
#include "utility/expect.h"

namespace {

// Splits a frame's number over the two channels: frame 65,000 has 5,001 on the left and 3 on the
// right. The added 1 keeps a played frame from looking like silence.
constexpr int kCounterBase = 30'000;

int GetSamples(const OVDBusGetSamplesRequest* request, void* buffer, void* next_frame) {
  int& frame = *static_cast<int*>(next_frame);
  std::printf("request %d %" PRIu32 " %" PRIu64 " %" PRIu64 " %d\n", frame, request->num_samples,
              request->pts_ns, request->duration_ns, request->triggered);
  auto* samples = static_cast<int16_t*>(buffer);
  // num_samples counts both channels, so 960 samples advance the counter by 480 frames. The
  // counter lives in main and carries on from one request to the next.
  for (uint32_t i = 0; i < request->num_samples; i += 2, ++frame) {
    samples[i] = static_cast<int16_t>(frame % kCounterBase + 1);
    samples[i + 1] = static_cast<int16_t>(frame / kCounterBase + 1);
  }
  return static_cast<int>(request->num_samples);
}

void ClockReady(void*) { std::printf("clock_ready\n"); }

void ClockUpdate(const OVDBusClockValue* value, void*) {
  std::printf("clock_update %" PRIu64 " %" PRIu64 "\n", value->player_clock, value->system_clock);
}

}  // namespace

int main() {
  // Output to a pipe is fully buffered by default; line buffering lets a reader see each event as
  // it happens.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int next_frame = 0;
  orvik::BusSession session;
  OVK_ASSERT(session.Connect("counter") && session.Register({}) && ovdbus_master(session.handle()));

  char uri[128];
  const OVDBusSocketParams socket = {{GetSamples, ClockReady, ClockUpdate, &next_frame}};
  const OVDBusAudioFormat format = {.sink_buffer_ms = 200,
                                    .sampling_rate_hz = 48000,
                                    .bits_per_sample = 16,
                                    .codec = "audio/x-raw",
                                    .channels = 2,
                                    .signed_sample = true,
                                    .little_endian_sample = true};
  // This call fills in the uri that ovdbus_play needs, so it has to come first.
  OVK_ASSERT(ovdbus_init_socket(session.handle(), &socket, sizeof uri, uri));
  OVK_ASSERT(ovdbus_play(session.handle(), OVDBUS_BUFFERED_SOCKET, uri, nullptr, &format));

  // The source runs for as long as its input does: the end of the input, or anything that is not a
  // number, ends the loop and the program.
  for (OVDBusTriggerValue trigger{}; std::scanf("%" SCNu64, &trigger.trigger_time_ns) == 1;) {
    OVK_ASSERT(ovdbus_trigger_socket(session.handle(), &trigger));
  }
}
