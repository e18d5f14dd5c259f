#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "spotify/connection/pb_codec.h"
#include "spotify/core/connection_status.h"
#include "spotify/core/log.h"
#include "spotify/core/temp_ram.h"
#include "spotify/playback/protocol/request_function.h"

namespace orvik::spotify {

// How one request is sent.
struct ServiceRequest {
  const char* name;  // For "Error encoding %s!".
  size_t max_size;   // Of the encoded message.
  HermesMethod method = HERMES_POST;
  std::string_view uri;
  int timeout_s = kRequestTimeoutS;
  HermesCallback on_reply;
  std::optional<HermesUserField> user_field;
};

// The device's standing with the remote-control service, and the one way to send it a message.
class ServiceLink {
 public:
  explicit ServiceLink(RequestFunction request) : request_(std::move(request)) {}

  // Encodes the message in scratch memory and sends it. Returns what hermes does, which is negative for a
  // refusal, or nothing when the message did not get that far.
  template <PbMessage Message>
  std::optional<int> Send(const Message& message, ServiceRequest request) {
    const TempRam buffer(request.max_size);
    if (!buffer) return std::nullopt;
    const std::optional<ByteView> body = pb_encode(message, buffer.bytes());
    if (!body) {
      SP_LOG(kLogError, "Error encoding %s!", request.name);
      return std::nullopt;
    }
    return request_(request.method, request.uri, *body, request.timeout_s, std::move(request.on_reply),
                    request.user_field);
  }

  uint64_t TakeMessageId() { return next_message_id++; }
  bool connected() const { return connstat_is_connected(connection_status); }

  bool logged_in = false;  // The service knows the device.
  ConnectionStatus connection_status = 0;
  // These two come with the answer to a registration.
  uint64_t next_message_id = 0;
  uint32_t state_refresh_interval_s = 0;

 private:
  RequestFunction request_;
};

}  // namespace orvik::spotify
