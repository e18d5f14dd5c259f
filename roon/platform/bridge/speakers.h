#pragma once

// The DSP settings that show in the signal path.

#include <optional>
#include <span>
#include <vector>

#include "bus/ovdbus.h"

namespace orvik::roon {

struct OutputCorrection {
  int32_t brightness = 0;
  int32_t boost = 0;
};

struct FilterFrequencies {
  uint32_t crossover = 0;
  uint32_t subsonic = 0;
};

struct SubwooferInfo {
  uint32_t phase = 0;
  bool invert = false;
  int32_t level = 0;
};

// One wireless speaker. A setting that could not be read is 0.
struct Speaker {
  bool is_master = false;
  FilterFrequencies frequencies;
  std::optional<SubwooferInfo> subwoofer;
};

// These ask the platform and log what it says. At most 16 speakers count.
OutputCorrection read_output_correction(OVDBusHandle bus);
std::vector<Speaker> orvik_get_speaker_info(OVDBusHandle bus);
std::vector<Speaker> update_speaker_dsp_info(OVDBusHandle bus,
                                             std::span<const OVDBusSpeakerProperty> properties);

// The first subwoofer, or else the first master; null when there is neither.
const Speaker* find_bass_speaker(const std::vector<Speaker>& speakers);

}  // namespace orvik::roon
