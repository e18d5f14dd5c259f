#include "sources/upnp/pcm_buffer.h"

#include <algorithm>
#include <utility>

#include "bus/ovdbus.h"

namespace orvik::upnp {

std::chrono::milliseconds PcmFormat::data_size_to_time_ms(uint64_t bytes) const {
  return std::chrono::milliseconds(IsKnown() ? bytes * 8 / (bits * channels) * 1000 / rate : 0);
}

bool PcmBuffer::Push(const PcmFormat& format, GPtr<GstBuffer> pcm) {
  const std::lock_guard lock(mutex_);
  format_ = format;
  if (GST_BUFFER_IS_DISCONT(pcm.get())) {
    ovdbus_log(OVDBUS_INFO, "Rend: Sample discontinuity - flushing adapter");
    gst_adapter_clear(adapter_.get());
    ending_ = false;
  }
  if (LevelLocked() < kCapacity) gst_adapter_push(adapter_.get(), pcm.release());
  return LevelLocked() > kStartLevel && std::exchange(play_pending_, false);
}

PcmBuffer::Taken PcmBuffer::Take(MutableByteView output) {
  if (output.empty()) return Taken::kSound;
  const std::lock_guard lock(mutex_);
  const size_t available = gst_adapter_available(adapter_.get());
  if (available >= output.size()) {
    gst_adapter_copy(adapter_.get(), output.data(), 0, output.size());
    gst_adapter_flush(adapter_.get(), output.size());
    return Taken::kSound;
  }
  if (ending_) {
    gst_adapter_copy(adapter_.get(), output.data(), 0, available);
    gst_adapter_clear(adapter_.get());
    const size_t silence = output.size() - available;
    std::ranges::fill(output.subspan(available), 0);
    if (silence_owed_ == 0) return Taken::kSound;
    silence_owed_ -= std::min<uint64_t>(silence_owed_, silence);
    return silence_owed_ == 0 ? Taken::kPlayedOut : Taken::kSound;
  }
  ovdbus_log(OVDBUS_INFO, "Play: Buffer underrun want %d ms have %d ms Bytes : %zu",
             static_cast<int>(format_.data_size_to_time_ms(output.size()).count()),
             static_cast<int>(LevelLocked().count()), available);
  gst_adapter_clear(adapter_.get());
  std::ranges::fill(output, 0);
  return Taken::kUnderrun;
}

void PcmBuffer::EndStream(std::chrono::milliseconds play_out) {
  const std::lock_guard lock(mutex_);
  ending_ = true;
  const uint64_t frame_bytes = format_.bits / 8 * format_.channels;
  // At least one byte, so that the end is reported even when the format is unknown.
  silence_owed_ = std::max<uint64_t>(1, uint64_t{format_.rate} * play_out.count() / 1000 * frame_bytes);
}

bool PcmBuffer::Ending() const {
  const std::lock_guard lock(mutex_);
  return ending_;
}

void PcmBuffer::PlayAgainWhenFilled() {
  const std::lock_guard lock(mutex_);
  play_pending_ = pipeline_playing_;
}

void PcmBuffer::SetPipelinePlaying(bool playing) {
  const std::lock_guard lock(mutex_);
  pipeline_playing_ = play_pending_ = playing;
  if (playing) ending_ = false;
}

void PcmBuffer::Clear() {
  const std::lock_guard lock(mutex_);
  gst_adapter_clear(adapter_.get());
  ending_ = false;
}

PcmFormat PcmBuffer::format() const {
  const std::lock_guard lock(mutex_);
  return format_;
}

std::chrono::milliseconds PcmBuffer::level() const {
  const std::lock_guard lock(mutex_);
  return LevelLocked();
}

std::chrono::milliseconds PcmBuffer::LevelLocked() const {
  return format_.data_size_to_time_ms(gst_adapter_available(adapter_.get()));
}

}  // namespace orvik::upnp
