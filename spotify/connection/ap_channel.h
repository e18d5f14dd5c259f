#pragma once

// Data channels: up to 64 numbered streams of file data from the access point. Callbacks run inside the
// connection's pump.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "spotify/core/util_bytes.h"

namespace orvik::spotify {

// What the header list at the start of a channel said. Empty in all later deliveries.
struct ApChannelHeader {
  bool list_ended = false;
  bool has_value = false;
  bool has_cdn_address = false;
  uint32_t value = 0;
};

// The status of a delivery; else kErrMalformed, a ChannelError or the reason of a disconnect.
inline constexpr int kChannelData = 1;
inline constexpr int kChannelEnded = 0;
// The result of a packet for a channel without a callback.
inline constexpr int kChannelNoHandler = 3;

// A negative result ends the connection with that reason, except for kStopReading.
using ApChannelDataCallback =
    std::function<int(int channel, int status, const ApChannelHeader& header, ByteView data)>;
using ApChannelAddressCallback = std::function<void(int channel, std::string_view cdn_address)>;

// A range of a file. On the wire both of its ends are rounded down to 32-bit words.
struct ApStreamRequest {
  Id160 file_id{};
  uint32_t rate = 0;  // Bytes per second.
  uint32_t bytes_needed = 0;
  uint32_t start_offset = 0;
  uint32_t length = 0;
  uint16_t request_type = 0;
};

// Opens a channel and asks for the range on it. Returns as apchan_open does.
int apsend_stream_request(const ApStreamRequest& request, ApChannelDataCallback on_data,
                          ApChannelAddressCallback on_address);

// Returns the channel's number, 1 to 64, or kErrNoInstance, kErrNotConnected, kErrNoFreeSlot, or
// kErrSendBufferFull when a request of `request_size` bytes could not follow.
int apchan_open(ApChannelDataCallback on_data, ApChannelAddressCallback on_address, size_t request_size);
// Tells the server; nothing more is delivered.
void apchan_release(int channel);
bool apchan_is_closing(int channel);

// For the connection. apchan_init returns 0 or kErrNoMemory; the next two return the callback's result.
int apchan_init();
int apchan_on_data(ByteView payload);
int apchan_on_error(ByteView payload);
void apchan_fail_all(int reason);

}  // namespace orvik::spotify
