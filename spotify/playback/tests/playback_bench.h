#pragma once

#include <deque>
#include <string>
#include <vector>

#include "spotify/playback/control/track_playback.h"

namespace orvik::spotify {

// Media output and track playback in a context of their own, on a clock that the test moves. The test plays
// the service, the streamer and the integration. Only one may exist at a time.
class PlaybackBench {
 public:
  // A request that has gone out and has not been answered.
  struct Request {
    HermesMethod method;
    std::string uri;
    Bytes body;
    HermesCallback reply;
  };

  PlaybackBench();
  ~PlaybackBench();

  // Each of these runs the client until it has nothing more to do.
  void Connect();
  void LogIn(const DevicesResponse& answer = {});
  void Raise(CoreEventKind kind, int64_t value = 0, CoreEventPayload payload = {});
  void Push(std::string_view command, ByteView body = {});
  void Answer(const Request& request, int error, ByteView body = {});
  void Wait(uint64_t ms);

  // Records into `requests`, unless `refusal` is set.
  RequestFunction request_function();

  std::deque<Request> requests;
  int refusal = 0;
  std::vector<CoreEvent> events;
  const TrackPlaybackShared* shared = nullptr;

 private:
  static inline PlaybackBench* current_ = nullptr;
  static const CoreModuleDef kModules[3];

  std::vector<std::byte> memory_ = std::vector<std::byte>(512 * 1024);
  const DeviceCapabilities capabilities_{.format_sets = {70}};
  uint64_t now_ms_ = 1;
  TrackPlayback* playback_ = nullptr;
};

template <typename Message>
Bytes Encoded(const Message& message) {
  Bytes buffer(32768);
  buffer.resize(pb_encode(message, buffer).value().size());
  return buffer;
}

}  // namespace orvik::spotify
