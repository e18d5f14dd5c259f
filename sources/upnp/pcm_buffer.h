#pragma once

#include <gst/base/gstadapter.h>

#include <chrono>
#include <mutex>

#include "utility/bytes.h"
#include "utility/gst_ptr.h"

namespace orvik::upnp {

// All zero until a stream has been seen.
struct PcmFormat {
  bool IsKnown() const { return rate != 0 && bits != 0 && channels != 0; }
  std::chrono::milliseconds data_size_to_time_ms(uint64_t bytes) const;

  uint32_t rate = 0;
  uint8_t bits = 0;
  uint8_t channels = 0;
};

// The PCM between the renderer's pipeline and the player. It also knows when there is enough of it to set
// the player going. Any thread may call it.
class PcmBuffer {
 public:
  static constexpr std::chrono::milliseconds kStartLevel{500};
  static constexpr std::chrono::milliseconds kCapacity{5000};

  // Drops the PCM when full. True when Play is due: once after each start and each PlayAgainWhenFilled,
  // as soon as more than kStartLevel is buffered.
  [[nodiscard]] bool Push(const PcmFormat& format, GPtr<GstBuffer> pcm);

  // False on an underrun, which gives silence and discards the rest.
  [[nodiscard]] bool Take(MutableByteView output);
  // Has no effect unless the pipeline plays.
  void PlayAgainWhenFilled();

  void SetPipelinePlaying(bool playing);
  void Clear();

  PcmFormat format() const;
  std::chrono::milliseconds level() const;

 private:
  std::chrono::milliseconds LevelLocked() const;

  mutable std::mutex mutex_;  // guards all members
  const GPtr<GstAdapter> adapter_ = Adopt(gst_adapter_new());
  PcmFormat format_;
  bool pipeline_playing_ = false;
  bool play_pending_ = false;
};

}  // namespace orvik::upnp
