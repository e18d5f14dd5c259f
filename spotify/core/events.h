#pragma once

// The events through which the modules talk to each other.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "spotify/core/event_kind.h"

namespace orvik::spotify {

struct AliasTable;
struct ApConnection;
struct DeviceCapabilities;
struct LoginCredentials;
struct PlayRequest;
struct SessionRecord;
struct TrackInfo;
struct TrackPlaybackShared;
struct WebServer;

// Records a step of a login for the service: its name, whether it opens or closes a sequence, the login id.
using TimerStepCallback =
    std::function<void(std::string_view name, bool is_first, bool is_last, std::string_view login_id)>;
// Receives every log line, then a newline.
using NetLogCallback = std::function<void(const char* text)>;
// Uploads a text log under a name, which may be empty; 0 when sent.
using ApLogSender = std::function<int(std::string_view text, std::string_view name)>;
// A copy of a track, because the next packet may replace the machine that it came from.
using TrackInfoPtr = std::shared_ptr<const TrackInfo>;

// What an event carries besides its value. Texts are copies; pointers lead into a module's record, which
// lives as long as the client.
using CoreEventPayload = std::variant<std::monostate,
                                      int64_t,                     // an alias index or a delivery id
                                      std::string,                 // names, paths, URIs, log texts
                                      uint32_t*,                   // a position or a counter
                                      ApConnection*,               // AP_CREATED
                                      WebServer*,                  // WEBSERVER_STARTED, WEBSERVER_UPDATED
                                      const AliasTable*,           // UPDATE_ALIASES
                                      const DeviceCapabilities*,   // UPDATE_CAPABILITIES
                                      const LoginCredentials*,     // AP_LOGIN, AP_LOGIN_OFFLINE
                                      const PlayRequest*,          // PLAY_URI
                                      SessionRecord*,              // AP_SET_SESSION
                                      const TrackPlaybackShared*,  // TPAPI_SHARED_STATE_POINTER
                                      TrackInfoPtr,                // PLAY_FILE and its like
                                      TimerStepCallback,           // TIMER_STEP_LOG_CALLBACK
                                      NetLogCallback,              // NETLOG_CALLBACK
                                      ApLogSender>;                // AP_SET_LOGGER

// One event. The value is wide enough for error codes and for unsigned 32-bit quantities alike.
struct CoreEvent {
  CoreEventKind kind{};
  int64_t value = 0;
  CoreEventPayload payload;

  // The payload; null, zero or empty when it is of another type.
  template <typename T>
  T get() const {
    const T* held = std::get_if<T>(&payload);
    return held ? *held : T{};
  }
};

// Queues an event for all modules; it is delivered by the next core_pump, or by the running one.
// Returns 0, kErrFailed without a context, or kErrNoMemory when 48 are pending and it is lost.
int core_raise_event(CoreEventKind kind, CoreEventPayload payload, int64_t value);
inline int core_raise_event(CoreEventKind kind, int64_t value = 0) {
  return core_raise_event(kind, std::monostate{}, value);
}

}  // namespace orvik::spotify
