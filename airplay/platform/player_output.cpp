/*
 * Runs one audio stream at a time from the receiver into the player's socket. Starting stores the
 * callback and format, resets the clock, takes the mastership, opens the socket and then asks the
 * player to play its URI; from there the player pulls through get_samples on the socket's threads.
 * Those threads do not take the mutex, so the callback and format are set before the socket opens,
 * and the callback is cleared after it closes.
 */
#include "airplay/platform/player_output.h"

#include <cstring>
#include <utility>

#include "airplay/support/base/ticks.h"
#include "bus/source/member_callback.h"

namespace airplay {

using orvik::kCallback;

bool PlayerOutput::orvik_start_playback(AudioOutputCallback callback,
                                        const AudioStreamBasicDescription& format) {
  const std::lock_guard lock(mutex_);
  // A callback that is still set means that another stream holds the socket, so this one is
  // refused and the running one is left untouched.
  if (output_callback_) {
    ovdbus_log(OVDBUS_ERROR, "Could not init socket\n");
    return false;
  }
  output_callback_ = std::move(callback);
  format_ = format;
  sample_time_ = 0;
  clock_.Reset(static_cast<uint32_t>(format.mSampleRate));

  ovdbus_master(handle_);
  volume_.RestoreSoftVolume();

  const OVDBusSocketParams params = {{.get_samples = kCallback<&PlayerOutput::get_samples>,
                                      .clock_ready = kCallback<&PlayerOutput::clock_ready>,
                                      .clock_update = kCallback<&PlayerOutput::clock_update>,
                                      .data = this}};
  char uri[256];
  if (!ovdbus_init_socket(handle_, &params, sizeof uri, uri)) {
    ovdbus_log(OVDBUS_ERROR, "Could not init socket\n");
    output_callback_ = nullptr;
    return false;
  }
  in_use_ = Play(uri);
  if (!in_use_) orvik_stop_socket();
  return in_use_;
}

void PlayerOutput::orvik_stop_playback() {
  const std::lock_guard lock(mutex_);
  // Another source may have taken over by now, and an unconditional stop would end its playback.
  if (ovdbus_is_current_master(handle_)) ovdbus_stop(handle_);
  orvik_stop_socket();
  in_use_ = false;
}

void PlayerOutput::orvik_set_audio_type(std::string_view type) {
  const std::lock_guard lock(mutex_);
  audio_type_ = type;
  ovdbus_log(OVDBUS_VERBOSE, "orvik_set_audio_type: %s\n", audio_type_.c_str());
}

std::string PlayerOutput::orvik_get_audio_type() const {
  const std::lock_guard lock(mutex_);
  return audio_type_;
}

bool PlayerOutput::Play(const char* uri) const {
  const OVDBusAudioFormat format = {.sink_buffer_ms = PresentationClock::kSinkBufferMs,
                                    .sampling_rate_hz = format_.mSampleRate,
                                    .bits_per_sample = static_cast<uint8_t>(format_.mBitsPerChannel),
                                    .codec = "audio/x-raw",
                                    .channels = static_cast<uint8_t>(format_.mChannelsPerFrame),
                                    .signed_sample = true,
                                    .little_endian_sample = true};
  // Has to live until ovdbus_play returns, because metadata points into its strings and numbers.
  const Metainfo metainfo = track_.Copy();
  const OVDBusMetadata metadata = metainfo.ForPlay();
  return ovdbus_play(handle_, OVDBUS_BUFFERED_SOCKET, uri, &metadata, &format);
}

void PlayerOutput::orvik_stop_socket() {
  // The socket goes first: get_samples calls output_callback_ without a lock, so clearing it while
  // pulls still come would break them.
  if (!ovdbus_term_socket(handle_)) ovdbus_log(OVDBUS_ERROR, "Could not term socket\n");
  output_callback_ = nullptr;
}

int PlayerOutput::get_samples(const OVDBusGetSamplesRequest* request, void* buffer) {
  // num_samples counts the channels separately. In 16-bit stereo, 1024 samples are 2048 bytes,
  // which at 4 bytes a frame moves sample_time_ on by 512.
  const size_t length = size_t{request->num_samples} * (request->bits_per_sample / 8);
  if (const auto placed = clock_.HostTime(UpTicks(), sample_time_)) {
    if (placed->firstWithoutClock) {
      ovdbus_log(OVDBUS_WARNING,
                 "No clock from the player after %u ms of pulls: placing the stream by them\n",
                 static_cast<unsigned>(PresentationClock::kNoClockForNs / 1'000'000));
    }
    output_callback_(sample_time_, placed->hostTime, {static_cast<uint8_t*>(buffer), length});
  } else {
    // Without a placement the player gets silence, and the receiver is not asked for audio.
    std::memset(buffer, 0, length);
  }
  // Advances for silence too, so the sample times keep step with what was pulled. It wraps at
  // 2^32, which PresentationClock allows for.
  sample_time_ += static_cast<uint32_t>(length / format_.mBytesPerFrame);
  return static_cast<int>(request->num_samples);
}

void PlayerOutput::clock_ready() {
  ovdbus_log(OVDBUS_INFO, "clock_ready\n");
  clock_.clock_ready();
}

void PlayerOutput::clock_update(const OVDBusClockValue* value) { clock_.clock_update(*value); }

}  // namespace airplay
