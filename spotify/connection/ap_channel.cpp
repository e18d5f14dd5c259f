#include "spotify/connection/ap_channel.h"

#include "spotify/connection/ap_send.h"
#include "spotify/connection/channel_headers.h"
#include "spotify/core/core.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr size_t kChannelCount = 64;
constexpr size_t kStreamRequestSize = 46;
constexpr size_t kReleaseSize = 6;
constexpr uint32_t kBytesPerWord = 4;

// A slot of the table; the channel's number is its index + 1.
struct ApChannel {
  bool open = false;
  bool headers_received = false;
  bool finished = false;
  uint64_t closing_order = 0;  // From 1 once released or failed.
  ApChannelDataCallback on_data;
  ApChannelAddressCallback on_address;

  bool closing() const { return closing_order != 0; }
};

// All channels, and where the search for a free one goes on.
struct ApChannelTable {
  std::array<ApChannel, kChannelCount> slots;
  size_t next_search = 0;
  uint64_t closed_count = 0;
};

ApChannel* FindOpen(int channel) {
  auto* table = core_find<ApChannelTable>();
  if (!table || channel < 1 || channel > static_cast<int>(kChannelCount)) return nullptr;
  ApChannel& slot = table->slots[channel - 1];
  return slot.open ? &slot : nullptr;
}

void MarkClosing(ApChannel& slot) { slot.closing_order = ++core_find<ApChannelTable>()->closed_count; }

// Numbers are handed out in turn and come back as late as possible: packets for the old user of a number may
// still be on their way.
std::optional<size_t> FindSlot(ApChannelTable& table) {
  std::optional<size_t> oldest_closing;
  for (size_t step = 0; step < kChannelCount; ++step) {
    const size_t index = (table.next_search + step) % kChannelCount;
    if (index == 0) {
      for (ApChannel& slot : table.slots) {
        if (slot.finished) slot = {};
      }
    }
    if (!table.slots[index].open) return index;
  }
  for (size_t index = 0; index < kChannelCount; ++index) {
    const ApChannel& slot = table.slots[index];
    if (!slot.open) return index;
    if (slot.closing() &&
        (!oldest_closing || slot.closing_order < table.slots[*oldest_closing].closing_order)) {
      oldest_closing = index;
    }
  }
  return oldest_closing;
}

// Calls a copy of the callback, which may open a new channel in this very slot.
int Deliver(const ApChannel& slot, int channel, int status, const ApChannelHeader& header = {},
            ByteView data = {}) {
  const ApChannelDataCallback on_data = slot.on_data;
  return on_data ? on_data(channel, status, header, data) : kChannelNoHandler;
}

int DeliverHeaders(ApChannel& slot, int channel, ByteView bytes) {
  const auto list = ParseChannelHeaders(bytes);
  if (!list) {
    MarkClosing(slot);
    return Deliver(slot, channel, kErrMalformed);
  }
  slot.headers_received = list->header.list_ended;
  if (const auto on_address = slot.on_address; on_address && !list->cdn_address.empty()) {
    on_address(channel, list->cdn_address);
  }
  return slot.closing() ? 0 : Deliver(slot, channel, kChannelData, list->header, list->data);
}

}  // namespace

int apchan_init() { return core_new<ApChannelTable>() ? 0 : kErrNoMemory; }

int apchan_open(ApChannelDataCallback on_data, ApChannelAddressCallback on_address, size_t request_size) {
  auto* table = core_find<ApChannelTable>();
  if (!table) return kErrNoInstance;
  if (!apsend_is_connected() || !apsend_is_authenticated()) return kErrNotConnected;
  if (apsend_free_space() <= request_size + kApPacketOverhead) {
    SP_LOG(kLogError, "out of buffer! asked for %zu bytes", request_size);
    return kErrSendBufferFull;
  }
  const auto index = FindSlot(*table);
  if (!index) {
    SP_LOG(kLogError, "error: out of channels");
    return kErrNoFreeSlot;
  }
  table->slots[*index] = {.open = true, .on_data = std::move(on_data), .on_address = std::move(on_address)};
  table->next_search = (*index + 1) % kChannelCount;
  return static_cast<int>(*index) + 1;
}

int apsend_stream_request(const ApStreamRequest& request, ApChannelDataCallback on_data,
                          ApChannelAddressCallback on_address) {
  const int channel = apchan_open(std::move(on_data), std::move(on_address), kStreamRequestSize);
  if (channel < 0) return channel;

  uint8_t payload[kStreamRequestSize];
  ByteWriter writer(payload);
  writer.Big<uint16_t>(channel);
  writer.U8(0);
  writer.U8(1);
  writer.Big<uint16_t>(request.request_type);
  writer.Big<uint32_t>(0);
  writer.Big<uint32_t>(request.rate);
  writer.Big<uint32_t>(request.bytes_needed);
  writer.Put(request.file_id);
  writer.Big<uint32_t>(request.start_offset / kBytesPerWord);
  writer.Big<uint32_t>((uint64_t{request.start_offset} + request.length) / kBytesPerWord);
  apsend_single(PKT_STREAM_REQUEST, payload);
  return channel;
}

void apchan_release(int channel) {
  ApChannel* slot = FindOpen(channel);
  if (!slot || slot->closing() || !apsend_is_connected()) return;
  MarkClosing(*slot);
  uint8_t payload[kReleaseSize] = {};
  util_write_be16(channel, payload);
  apsend_single(PKT_CHANNEL_RELEASE, payload);
}

bool apchan_is_closing(int channel) {
  const ApChannel* slot = FindOpen(channel);
  return slot && slot->closing();
}

int apchan_on_data(ByteView payload) {
  ByteReader reader(payload);
  const int channel = reader.Big<uint16_t>();
  if (!reader.ok()) return kErrShortPacket;
  ApChannel* slot = FindOpen(channel);
  if (!slot) return 0;

  if (reader.empty()) slot->finished = true;
  if (slot->closing()) return 0;
  if (reader.empty()) return Deliver(*slot, channel, kChannelEnded);
  if (!slot->headers_received) return DeliverHeaders(*slot, channel, reader.rest());
  return Deliver(*slot, channel, kChannelData, {}, reader.rest());
}

int apchan_on_error(ByteView payload) {
  ByteReader reader(payload);
  const int channel = reader.Big<uint16_t>();
  const int code = reader.Big<uint16_t>();
  if (!reader.ok()) return kErrShortPacket;
  SP_LOG(kLogError, "AP error %d on channel %d", code, channel);
  const ApChannel* slot = FindOpen(channel);
  if (!slot || slot->closing()) return 0;

  const int result = Deliver(*slot, channel, ChannelError(code));
  if (result >= 0 || result == kStopReading) apchan_release(channel);
  return result;
}

void apchan_fail_all(int reason) {
  auto* table = core_find<ApChannelTable>();
  for (size_t index = 0; table && index < kChannelCount; ++index) {
    const ApChannel slot = std::exchange(table->slots[index], {});
    if (slot.open && !slot.closing() && !slot.finished) Deliver(slot, static_cast<int>(index) + 1, reason);
  }
}

}  // namespace orvik::spotify
