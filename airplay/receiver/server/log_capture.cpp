/*
 * Keeps the newest log text in memory by hooking a ring buffer into the log system's second
 * output. One mutex guards the offsets for both writing and reading.
 */
#include "airplay/receiver/server/log_capture.h"

#include <algorithm>
#include <memory>

#include "airplay/support/log/log.h"

namespace airplay {
namespace {

constexpr size_t kRingSize = 32768;
constexpr int kSecondOutput = 2;

}  // namespace

LogRing::LogRing() { MirroredRingBufferInit(ring_, kRingSize, true); }

void LogRing::Append(std::string_view text) {
  const std::lock_guard lock(mutex_);
  // Text longer than the ring keeps its tail, and a ring of size zero takes nothing.
  const auto length = static_cast<uint32_t>(std::min<size_t>(text.size(), ring_.size));
  // Drops the oldest bytes to make room: with 68 bytes free, 100 new ones move the read offset on
  // by 32.
  if (length > ring_.BytesFree()) ring_.readOffset += length - ring_.BytesFree();
  // The mirrored mapping lets a copy run past the ring's end without being split.
  std::copy(text.end() - length, text.end(), ring_.WritePointer());
  ring_.writeOffset += length;
}

std::string LogRing::Contents() const {
  const std::lock_guard lock(mutex_);
  return {ring_.ReadPointer(), ring_.ReadPointer() + ring_.BytesUsed()};
}

void AirPlayReceiverLogRequestInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    LogSetOutputCallback(
        {}, kSecondOutput,
        [ring = std::make_shared<LogRing>()](LogLevel, std::string_view text) { ring->Append(text); });
  });
}

}  // namespace airplay
