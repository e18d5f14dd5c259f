#pragma once

// Request/reply messaging over the logged-in access-point connection. Up to 16 requests are open at a time;
// each ends with exactly one callback, unless it is cancelled. Callbacks run inside the connection's pump,
// and the bytes that they get are valid only until they return.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "spotify/core/util_bytes.h"

namespace orvik::spotify {

enum HermesMethod {
  HERMES_SEND,
  HERMES_SUB,
  HERMES_UNSUB,
  HERMES_GET,
  HERMES_MGET,
  HERMES_GETX,
  HERMES_ADD,
  HERMES_PUT,
  HERMES_POST,
  HERMES_DELETE,
};

// A header field of the caller's own.
struct HermesUserField {
  std::string_view key;
  std::string_view value;
};

// The result is 0 with the whole body; HermesStatusError with the first body part; or kErrBadReply,
// kErrTimeout or the reason of a disconnect with nothing.
using HermesCallback = std::function<void(int id, int result, ByteView body)>;
// Gets the URI without the registered prefix. Returns 0 or kStopReading.
using HermesPushHandler = std::function<int(std::string_view uri_remainder, ByteView body)>;

// Returns the request's id, which is positive, or kErrNoInstance, kErrNotConnected, kErrNoFreeSlot,
// kErrRateLimited, kErrHeaderTooLarge or kErrSendBufferFull. A time-out of 0 is none. The callback may be
// empty.
int hermes_request(HermesMethod method, std::string_view uri, ByteView body, int timeout_s,
                   HermesCallback callback, std::optional<HermesUserField> user_field = std::nullopt);
void hermes_cancel(int id);
// There is one handler. It gets only pushes that have a body part.
void hermes_register_push_handler(std::string_view uri_prefix, HermesPushHandler handler);

// What hermes needs of the connection that carries it.
struct HermesLink {
  std::function<uint64_t()> server_time_ms;
  std::function<uint32_t()> pump_count;
  std::function<void()> keepalive_if_due;
};

// For the connection. hermes_init returns 0 or kErrNoMemory, hermes_push 0 or kStopReading.
int hermes_init(HermesLink link);
void hermes_receive(ByteView payload);
int hermes_push(ByteView payload);
void hermes_tick();
void hermes_fail_all(int reason);

}  // namespace orvik::spotify
