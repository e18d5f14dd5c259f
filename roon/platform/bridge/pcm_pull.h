#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "bus/ovdbus.h"
#include "utility/bytes.h"

namespace orvik::roon {

// Where the audio comes from. Both are called under the pull's mutex, and must not call the bridge.
struct PcmSource {
  // Fills the buffer with `frames` frames from a sample index on, and returns how many frames that used up.
  std::function<int32_t(int64_t index, MutableByteView buffer, int32_t frames)> get_samples;
  std::function<bool()> has_frames_available;
};

// Answers the player's requests: with the source's audio, ramped up after each start; with a faded tail after
// a stop; and otherwise with silence. Any thread may use it. Answering does not allocate.
class PcmPull {
 public:
  struct Format {
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t rate = 0;
  };

  // For a new producer socket.
  void configure(const Format& format);
  // Also disables pulling.
  void set_source(PcmSource source);
  // Enables pulling, from a sample index that is to be heard at a time on the player's clock.
  void schedule(int64_t index, int64_t time_ns);
  // Disables pulling and keeps the next 10 ms, faded out, to be played.
  void fade();
  // Disables pulling and forgets the tail and the position.
  void reset();

  void get_samples(const OVDBusGetSamplesRequest& request, MutableByteView buffer);

  // The end of the latest request, on the player's clock.
  int64_t buffer_delay_ns();

 private:
  void reset_sample_time();
  int32_t ramp_frames() const;
  bool is_triggered(const OVDBusGetSamplesRequest& request) const;
  void pull(MutableByteView buffer, int32_t frames);

  std::mutex mutex_;  // guards the rest
  Format format_;
  PcmSource source_;
  bool disabled_ = true;
  int64_t trigger_ns_ = 0;
  int64_t next_index_ = 0;
  int64_t last_pulled_index_ = -1;
  int64_t samples_faded_in_ = 0;
  Bytes tail_;
  ByteView tail_left_;
  int64_t buffer_delay_ns_ = 0;
};

}  // namespace orvik::roon
