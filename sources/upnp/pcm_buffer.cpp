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
  }
  if (LevelLocked() < kCapacity) gst_adapter_push(adapter_.get(), pcm.release());
  return LevelLocked() > kStartLevel && std::exchange(play_pending_, false);
}

bool PcmBuffer::Take(MutableByteView output) {
  if (output.empty()) return true;
  const std::lock_guard lock(mutex_);
  const size_t available = gst_adapter_available(adapter_.get());
  if (available >= output.size()) {
    gst_adapter_copy(adapter_.get(), output.data(), 0, output.size());
    gst_adapter_flush(adapter_.get(), output.size());
    return true;
  }
  ovdbus_log(OVDBUS_INFO, "Play: Buffer underrun want %d ms have %d ms Bytes : %zu",
             static_cast<int>(format_.data_size_to_time_ms(output.size()).count()),
             static_cast<int>(LevelLocked().count()), available);
  gst_adapter_clear(adapter_.get());
  std::ranges::fill(output, 0);
  return false;
}

void PcmBuffer::PlayAgainWhenFilled() {
  const std::lock_guard lock(mutex_);
  play_pending_ = pipeline_playing_;
}

void PcmBuffer::SetPipelinePlaying(bool playing) {
  const std::lock_guard lock(mutex_);
  pipeline_playing_ = play_pending_ = playing;
}

void PcmBuffer::Clear() {
  const std::lock_guard lock(mutex_);
  gst_adapter_clear(adapter_.get());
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
