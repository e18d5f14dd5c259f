#include "utility/data_message.h"

#include <ctime>

#include "utility/bytes.h"

namespace orvik {
namespace {

constexpr size_t kSendTimeOffset = 0;
constexpr size_t kReceiveTimeOffset = 8;

// Each layout names its fields with their offsets once, for both directions.
void VisitFields(PCMRequest& request, auto visit) {
  visit(17, request.signed_sample);
  visit(18, request.little_endian_sample);
  visit(19, request.triggered);
  visit(20, request.num_samples);
  visit(24, request.bits_per_sample);
  visit(28, request.duration_ns);
  visit(36, request.pts_ns);
}

void VisitFields(NewClock&, auto) {}

void VisitFields(ClockValue& value, auto visit) {
  visit(24, value.player_clock);
  visit(32, value.system_clock);
}

void VisitFields(TriggerValue& value, auto visit) { visit(24, value.trigger_time_ns); }

template <typename T>
using WireType = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

}  // namespace

uint64_t MonotonicRawNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return (std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)).count();
}

void DataMessagePayload::MarkReceived() {
  StoreLittle<uint64_t>(&bytes[kReceiveTimeOffset], MonotonicRawNs());
}

std::chrono::nanoseconds DataMessagePayload::transit_time() const {
  return std::chrono::nanoseconds(LoadLittle<uint64_t>(&bytes[kReceiveTimeOffset]) -
                                  LoadLittle<uint64_t>(&bytes[kSendTimeOffset]));
}

template <typename Fields>
void DataMessage<Fields>::ToPayload() {
  payload = {};
  StoreLittle<uint64_t>(&payload.bytes[kSendTimeOffset], MonotonicRawNs());
  payload.bytes[DataMessagePayload::kKindOffset] = static_cast<uint8_t>(Fields::kKind);
  VisitFields(message, [this]<typename T>(size_t offset, T field) {
    StoreLittle<WireType<T>>(&payload.bytes[offset], field);
  });
}

template <typename Fields>
bool DataMessage<Fields>::FromPayload() {
  if (payload.kind() != Fields::kKind) return false;
  VisitFields(message, [this]<typename T>(size_t offset, T& field) {
    field = LoadLittle<WireType<T>>(&payload.bytes[offset]);
  });
  return true;
}

template struct DataMessage<PCMRequest>;
template struct DataMessage<NewClock>;
template struct DataMessage<ClockValue>;
template struct DataMessage<TriggerValue>;

}  // namespace orvik
