#include "airplay/receiver/audio/audio_stream.h"

#include <bit>
#include <cmath>
#include <utility>

#include "airplay/receiver/audio/volume.h"
#include "airplay/receiver/log_categories.h"
#include "airplay/support/value/conversions.h"

namespace airplay {
namespace {

using FormatBytes = std::array<uint8_t, sizeof(AudioStreamBasicDescription)>;

// These describe an input or a playback thread, and this output has neither.
bool IsWithoutEffect(std::string_view property) {
  return property == "input" || property == "threadName" || property == "threadPriority";
}

}  // namespace

OSStatus AudioStream::Start() {
  if (started_) return kAlreadyInitializedErr;
  started_ = output_.orvik_start_playback(outputCallback_, format_);
  return started_ ? kNoErr : kUnexpectedErr;
}

void AudioStream::Stop() {
  if (std::exchange(started_, false)) output_.orvik_stop_playback();
}

PropertyAnswer AudioStream::CopyProperty(std::string_view property) const {
  if (const Value* number = numbers_.Find(property)) return {*number};
  if (property == "audioType") return {output_.orvik_get_audio_type()};
  if (property == "format") return {Value::Data(std::bit_cast<FormatBytes>(format_))};
  return IsWithoutEffect(property) ? PropertyAnswer{} : kPropertyNotHandled;
}

OSStatus AudioStream::SetProperty(std::string_view property, const Value& value) {
  OSStatus err = kNoErr;
  if (Value* number = numbers_.Find(property)) {
    *number = CFGetInt64(value, &err);
  } else if (property == "volume") {
    err = SetVolume(value);
  } else if (property == "audioType") {
    output_.orvik_set_audio_type(CFGetCString(value));
  } else if (property == "format") {
    auto bytes = std::bit_cast<FormatBytes>(format_);
    CFGetData(value, bytes, &err);
    format_ = std::bit_cast<AudioStreamBasicDescription>(bytes);
  } else if (!IsWithoutEffect(property) && property != "audioHint") {
    AP_LOG(gOutputLog, kLogLevelInfo, "%s: Unhandled %@:%@\n", __func__, Value(property), value);
    err = kNotHandledErr;
  }
  return err;
}

OSStatus AudioStream::SetVolume(const Value& value) {
  const std::optional<double> decibels = ReadVolumeDB(value);
  if (!decibels) return kParamErr;
  output_.orvik_set_platform_volume(static_cast<uint32_t>(std::lround(VolumeDBToPercent(*decibels))));
  return kNoErr;
}

}  // namespace airplay
