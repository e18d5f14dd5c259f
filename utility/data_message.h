#pragma once

// The messages of the producer socket. Each DataMessage type binds a payload to typed fields:
//
//   DataMessagePayload payload;
//   DataMessageTrigger(payload, {.trigger_time_ns = time}).ToPayload();
//
//   DataMessageTrigger trigger(payload);
//   if (trigger.FromPayload()) Use(trigger.message.trigger_time_ns);

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvik {

// Appended to the stream socket's path: the datagram sockets that the source and the player bind.
inline constexpr std::string_view kSourceDatagramSuffix = "-ipc1";
inline constexpr std::string_view kPlayerDatagramSuffix = "-ipc2";

// CLOCK_MONOTONIC_RAW, the system clock of both ends.
uint64_t MonotonicRawNs();

enum class DataMessageKind : uint8_t { kNewClock = 1, kPCMRequest = 2, kTrigger = 3, kClockValue = 4 };

// One datagram, little-endian: send time at 0, receive time at 8, the kind at 16, then the kind's fields.
struct DataMessagePayload {
  static constexpr size_t kKindOffset = 16;
  static constexpr size_t kPCMRequestSize = 28;

  DataMessageKind kind() const { return DataMessageKind{bytes[kKindOffset]}; }
  // The part of a PCM request that travels on the stream socket.
  std::span<uint8_t, kPCMRequestSize> pcm_request() {
    return std::span(bytes).subspan<kKindOffset, kPCMRequestSize>();
  }

  void MarkReceived();
  std::chrono::nanoseconds transit_time() const;

  std::array<uint8_t, 48> bytes{};
};

struct PCMRequest {
  static constexpr DataMessageKind kKind = DataMessageKind::kPCMRequest;
  uint64_t answer_size() const { return uint64_t{num_samples} * bits_per_sample / 8; }

  uint32_t num_samples = 0;  // of all channels together
  uint32_t bits_per_sample = 0;
  bool signed_sample = false;
  bool little_endian_sample = false;
  uint64_t duration_ns = 0;
  uint64_t pts_ns = 0;
  bool triggered = false;
};

struct NewClock {
  static constexpr DataMessageKind kKind = DataMessageKind::kNewClock;
};

struct ClockValue {
  static constexpr DataMessageKind kKind = DataMessageKind::kClockValue;
  uint64_t player_clock = 0;
  uint64_t system_clock = 0;
};

struct TriggerValue {
  static constexpr DataMessageKind kKind = DataMessageKind::kTrigger;
  uint64_t trigger_time_ns = 0;
};

template <typename Fields>
struct DataMessage {
  explicit DataMessage(DataMessagePayload& bound, Fields fields = {}) : payload(bound), message(fields) {}

  // Fills the payload and stamps its send time.
  void ToPayload();
  // Fails for a payload of another kind.
  [[nodiscard]] bool FromPayload();

  DataMessagePayload& payload;
  Fields message;
};

using DataMessagePCMRequest = DataMessage<PCMRequest>;
using DataMessageNewClock = DataMessage<NewClock>;
using DataMessageClockValue = DataMessage<ClockValue>;
using DataMessageTrigger = DataMessage<TriggerValue>;

}  // namespace orvik
