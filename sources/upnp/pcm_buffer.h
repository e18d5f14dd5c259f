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
// the player going, and when the player has played the end of a stream. Any thread may call it.
class PcmBuffer {
 public:
  static constexpr std::chrono::milliseconds kStartLevel{500};
  static constexpr std::chrono::milliseconds kCapacity{5000};

  enum class Taken {
    kSound,
    kUnderrun,   // silence; what was buffered is discarded
    kPlayedOut,  // once after EndStream: the stream's last frame is that far behind what has been taken
  };

  // Drops the PCM when full. True when Play is due: once after each start and each PlayAgainWhenFilled,
  // as soon as more than kStartLevel is buffered.
  [[nodiscard]] bool Push(const PcmFormat& format, GPtr<GstBuffer> pcm);

  // After EndStream the end of the buffer is followed by silence, which is no underrun.
  [[nodiscard]] Taken Take(MutableByteView output);
  // The stream has ended: what is buffered is its end. `play_out` is how much the taker holds before it is
  // heard. Ends with Clear, a discontinuity or the pipeline's next start.
  void EndStream(std::chrono::milliseconds play_out);
  bool Ending() const;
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
  bool ending_ = false;
  uint64_t silence_owed_ = 0;  // bytes of silence still to be taken after the end, while ending_
};

}  // namespace orvik::upnp
