#pragma once

// The record behind api_callbacks.h, shared by the registration functions and the invokers.

#include "spotify/core/sp_callbacks.h"
#include "spotify/core/sp_platform.h"
#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// A record of callbacks and the context that each of them gets.
template <typename Record>
struct CallbackFamily {
  Record callbacks{};
  void* context = nullptr;
};

// SpConfig's error callback, as a family of one.
struct ErrorCallback {
  SpCallbackError on_error = nullptr;
};

// Every family; an absent callback is null.
struct CallbackRegistry {
  CallbackFamily<SpPlaybackCallbacks> playback;
  CallbackFamily<SpStreamCallbacks> stream;
  CallbackFamily<SpConnectionCallbacks> connection;
  CallbackFamily<SpDeviceAliasCallbacks> device_alias;
  CallbackFamily<SpDnsHALCallbacks> dns;
  CallbackFamily<SpSocketHALCallbacks> socket;
  CallbackFamily<SpTLSCallbacks> tls;
  CallbackFamily<SpDebugCallbacks> debug;
  CallbackFamily<ErrorCallback> error;
};

CallbackRegistry& Callbacks();

}  // namespace orvik::spotify
