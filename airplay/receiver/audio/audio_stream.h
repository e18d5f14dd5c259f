#pragma once

#include <string_view>

#include "airplay/receiver/audio/audio_output.h"
#include "airplay/receiver/delegates.h"
#include "airplay/support/base/audio_format.h"

namespace airplay {

// A session's handle on the device's output. It has no thread of its own: once started, the output pulls
// through the callback. Destroying it stops it. For the thread that handles the session's requests.
class AudioStream {
 public:
  explicit AudioStream(AudioOutput& output) : output_(output) {}
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream() { Stop(); }

  void SetOutputCallback(AudioOutputCallback callback) { outputCallback_ = std::move(callback); }
  void SetFormat(const AudioStreamBasicDescription& format) { format_ = format; }

  // kUnexpectedErr when the output cannot be had.
  OSStatus Start();
  void Stop();
  bool started() const { return started_; }

  // "volume", in dB, can only be set, and is the device's.
  PropertyAnswer CopyProperty(std::string_view property) const;
  OSStatus SetProperty(std::string_view property, const Value& value);

 private:
  OSStatus SetVolume(const Value& decibels);

  AudioOutput& output_;
  AudioOutputCallback outputCallback_;
  AudioStreamBasicDescription format_;
  Dictionary numbers_ = {{"streamID", 0}, {"preferredLatency", 0}, {"streamType", 0}};
  bool started_ = false;
};

}  // namespace airplay
