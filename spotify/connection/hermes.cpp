#include "spotify/connection/hermes.h"

#include <algorithm>

#include "spotify/connection/ap_send.h"
#include "spotify/connection/hermes_frame.h"
#include "spotify/connection/hermes_rate_limit.h"
#include "spotify/connection/hermes_reassembly.h"
#include "spotify/connection/pb_wire.h"
#include "spotify/core/core.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

// Request ids follow the channel numbers.
constexpr int kFirstRequestId = 65;
constexpr int kMaxTimeoutSeconds = 255;
constexpr int kGenerationShift = 16;

// An open request. On the wire it is named by the slot's index and generation, so that a late reply cannot
// be taken for the answer to the slot's next request.
struct HermesSlot {
  bool in_use = false;
  bool reply_started = false;
  int seconds_left = 0;  // 0: no time-out.
  uint16_t generation = 0;
  HermesCallback callback;
};

// The open requests, and what they and the pushes share.
struct HermesState {
  explicit HermesState(HermesLink connection) : link(std::move(connection)) {}

  HermesLink link;
  std::array<HermesSlot, kHermesSlotCount> slots;
  HermesRateLimit rate_limit;
  FixedText<64> push_prefix;
  HermesPushHandler push_handler;
  HermesReassembly reassembly;
};

ApPacketType PacketTypeFor(HermesMethod method) {
  return method == HERMES_SUB     ? PKT_HERMES_SUB
         : method == HERMES_UNSUB ? PKT_HERMES_UNSUB
                                  : PKT_HERMES_REQUEST;
}

int Send(HermesState& hermes, uint32_t sequence, HermesMethod method, std::string_view uri, ByteView body,
         const std::optional<HermesUserField>& user_field) {
  SP_LOG(kLogDebug, "id %u method %d uri %.*s %zu bytes", sequence, method, SP_TEXT_ARGS(uri), body.size());
  if (!apsend_is_authenticated()) return kErrNotConnected;
  if (!hermes.rate_limit.Allows(hermes.link.server_time_ms())) return kErrRateLimited;
  const auto head = BuildHermesRequestHead(sequence, method, uri, body.size(), user_field);
  return head ? apsend_packet(PacketTypeFor(method), {*head, body}) : kErrHeaderTooLarge;
}

HermesCallback FreeSlot(HermesState& hermes, size_t index) {
  HermesSlot& slot = hermes.slots[index];
  hermes.reassembly.Take(index);
  return std::exchange(slot, {.generation = slot.generation}).callback;
}

// The slot is free before the callback runs, which may well send the next request.
void Finish(HermesState& hermes, size_t index, int result, ByteView body = {}) {
  if (const HermesCallback callback = FreeSlot(hermes, index)) {
    callback(kFirstRequestId + static_cast<int>(index), result, body);
  }
}

// Decodes the header of a message's first frame, and lets its status act on the rate limit.
std::optional<HermesHeader> ReadHeader(HermesState& hermes, const HermesFrame& frame) {
  if (frame.parts.empty()) return std::nullopt;
  const auto header = ParseHermesHeader(frame.parts[0]);
  if (!SP_ASSERT_AS(header, "decode_result != NULL")) {
    SP_LOG(kLogError, "Failed to decode HermesHeader: %s", pb_last_error());
    return std::nullopt;
  }
  hermes.rate_limit.OnStatus(*header, hermes.link.server_time_ms(), hermes.link.pump_count());
  return header;
}

// Returns the request's result if its first frame already decides it, else 0.
int CheckFirstFrame(HermesState& hermes, const HermesFrame& frame) {
  const bool header_incomplete = frame.parts.size() == 1 && frame.flags > kHermesLastFrame;
  const auto header = header_incomplete ? std::nullopt : ReadHeader(hermes, frame);
  if (!header) return kErrBadReply;
  SP_LOG(kLogDebug, "Got hermes uri %s status_code %d", header->uri.c_str(), header->status_code);
  return header->ok() ? 0 : HermesStatusError(header->status_code);
}

void ReceiveReply(HermesState& hermes, size_t index, const HermesFrame& frame) {
  std::span<const ByteView> body(frame.parts);
  if (!std::exchange(hermes.slots[index].reply_started, true)) {
    const int result = CheckFirstFrame(hermes, frame);
    if (result == kErrBadReply) return Finish(hermes, index, result);
    body = body.subspan(1);
    if (result != 0) return Finish(hermes, index, result, body.empty() ? ByteView() : body[0]);
  }
  for (const ByteView part : body) {
    if (!hermes.reassembly.Append(index, part)) return Finish(hermes, index, kErrBadReply);
  }
  if (frame.flags == kHermesLastFrame) Finish(hermes, index, 0, hermes.reassembly.Take(index));
}

}  // namespace

int hermes_init(HermesLink link) { return core_new<HermesState>(std::move(link)) ? 0 : kErrNoMemory; }

int hermes_request(HermesMethod method, std::string_view uri, ByteView body, int timeout_s,
                   HermesCallback callback, std::optional<HermesUserField> user_field) {
  SP_ASSERT_AS(timeout_s >= 0 && timeout_s <= kMaxTimeoutSeconds, "timeout >= 0 && timeout <= 255");
  auto* hermes = core_find<HermesState>();
  if (!hermes) return kErrNoInstance;
  const auto slot = std::find_if(hermes->slots.begin(), hermes->slots.end(),
                                 [](const HermesSlot& candidate) { return !candidate.in_use; });
  if (slot == hermes->slots.end()) return kErrNoFreeSlot;

  const auto index = static_cast<uint32_t>(slot - hermes->slots.begin());
  const uint16_t generation = slot->generation + 1;
  const uint32_t sequence = uint32_t{generation} << kGenerationShift | index;
  if (const int result = Send(*hermes, sequence, method, uri, body, user_field); result != 0) return result;
  *slot = {.in_use = true,
           .seconds_left = std::clamp(timeout_s, 0, kMaxTimeoutSeconds),
           .generation = generation,
           .callback = std::move(callback)};
  return kFirstRequestId + static_cast<int>(index);
}

void hermes_cancel(int id) {
  auto* hermes = core_find<HermesState>();
  if (hermes && id >= kFirstRequestId && id < kFirstRequestId + static_cast<int>(kHermesSlotCount)) {
    FreeSlot(*hermes, id - kFirstRequestId);
  }
}

void hermes_register_push_handler(std::string_view uri_prefix, HermesPushHandler handler) {
  if (auto* hermes = core_find<HermesState>()) {
    hermes->push_prefix = uri_prefix;
    hermes->push_handler = std::move(handler);
  }
}

void hermes_receive(ByteView payload) {
  auto* hermes = core_find<HermesState>();
  const auto frame = ParseHermesFrame(payload);
  if (!hermes || !frame) return;
  const size_t index = static_cast<uint16_t>(frame->sequence);
  if (index >= kHermesSlotCount) {
    ReadHeader(*hermes, *frame);
    return;
  }
  const HermesSlot& slot = hermes->slots[index];
  if (slot.in_use && slot.generation == frame->sequence >> kGenerationShift)
    ReceiveReply(*hermes, index, *frame);
}

int hermes_push(ByteView payload) {
  auto* hermes = core_find<HermesState>();
  const auto frame = ParseHermesFrame(payload);
  if (!hermes || !frame || frame->flags != kHermesLastFrame) return 0;
  const auto header = ReadHeader(*hermes, *frame);
  if (!header || !header->ok()) return 0;

  SP_LOG(kLogDebug, "Got hermes push from %s", header->uri.c_str());
  const std::string_view uri = header->uri;
  if (!hermes->push_handler || frame->parts.size() < 2 || !uri.starts_with(hermes->push_prefix.view()))
    return 0;
  const int result = hermes->push_handler(uri.substr(hermes->push_prefix.size()), frame->parts[1]);
  return result == kStopReading ? kStopReading : 0;
}

void hermes_tick() {
  auto* hermes = core_find<HermesState>();
  for (size_t index = 0; hermes && index < kHermesSlotCount; ++index) {
    HermesSlot& slot = hermes->slots[index];
    if (slot.seconds_left == 0 || --slot.seconds_left > 0) continue;
    Finish(*hermes, index, kErrTimeout);
    hermes->link.keepalive_if_due();
  }
}

void hermes_fail_all(int reason) {
  auto* hermes = core_find<HermesState>();
  for (size_t index = 0; hermes && index < kHermesSlotCount; ++index) {
    if (hermes->slots[index].in_use) Finish(*hermes, index, reason);
  }
}

}  // namespace orvik::spotify
