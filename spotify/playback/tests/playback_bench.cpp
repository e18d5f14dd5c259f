/*
 * Runs the client's modules in one memory block, with the test in place of the network and the
 * clock. Requests are queued instead of sent, and a third module records the events. Raising,
 * pushing and answering end by running the core, so a test can look at the outcome at once. Module
 * functions and the clock capture nothing and reach the bench through `current_`, which is
 * therefore set before `core_init`.
 */
#include "spotify/playback/tests/playback_bench.h"

#include <algorithm>

#include "spotify/core/module_memory.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/modules.h"

namespace orvik::spotify {

const CoreModuleDef PlaybackBench::kModules[] = {
    {mediaout_init, nullptr, "MediaOut"},
    {[](CoreModule& module) {
       current_->playback_ = core_new<TrackPlayback>(current_->request_function());
       current_->playback_->Attach(module);
       return 0;
     },
     nullptr, "TrackPlayback"},
    {[](CoreModule& module) {
       module.on_event = [](const CoreEvent& event) {
         current_->events.push_back(event);
         // The pointer is kept as it is, so `shared` shows the live state and not a copy.
         if (const auto* state = event.get<const TrackPlaybackShared*>()) current_->shared = state;
       };
       return 0;
     },
     nullptr, "Recorder"},
};

PlaybackBench::PlaybackBench() {
  current_ = this;
  devcfg_set({.brand_name = "Brand", .model_name = "Model", .device_id = "device"});
  core_init(memory_, kModules);
  core_set_clock([] { return current_->now_ms_; });
  Raise(CoreEventKind::UPDATE_CAPABILITIES, 0, &capabilities_);
}

PlaybackBench::~PlaybackBench() { core_shutdown(kModules); }

RequestFunction PlaybackBench::request_function() {
  return [this](HermesMethod method, std::string_view uri, ByteView body, int, HermesCallback reply, auto) {
    // A refused request is not recorded, and its callback is dropped with it.
    if (refusal != 0) return refusal;
    requests.push_back({method, std::string(uri), Bytes(body.begin(), body.end()), std::move(reply)});
    // The same id is handed to the callback in Answer.
    return 65;
  };
}

void PlaybackBench::Connect() {
  ConnectionStatus status = 0;
  connstat_set_connectivity(status, 1);
  connstat_set_connected(status, true);
  Raise(CoreEventKind::CONNECTION_STATE_CHANGED, status);
}

void PlaybackBench::LogIn(const DevicesResponse& answer) {
  Connect();
  // A copy, because the queue is cleared before the answer, which may add requests of its own.
  const Request registration = requests.back();
  requests.clear();
  Answer(registration, 0, Encoded(answer));
}

void PlaybackBench::Raise(CoreEventKind kind, int64_t value, CoreEventPayload payload) {
  core_raise_event(kind, std::move(payload), value);
  core_pump();
  core_run();
}

void PlaybackBench::Push(std::string_view command, ByteView body) {
  playback_->trackplayback_handle_push(command, body);
  core_run();
}

void PlaybackBench::Answer(const Request& request, int error, ByteView body) {
  if (request.reply) request.reply(65, error, body);
  core_run();
}

void PlaybackBench::Wait(uint64_t ms) {
  // The core clock counts at most 10 s for one step.
  for (uint64_t step; (step = std::min<uint64_t>(ms, 10000)) > 0; ms -= step) {
    now_ms_ += step;
    core_run();
  }
}

}  // namespace orvik::spotify
