#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik::roon {

enum class VolumeMode {
  kHard,         // the amplifier's, as a percentage
  kIncremental,  // the amplifier's, in steps only
  kSoft,         // the player's
};

// What differs between the products. The defaults are those of an active loudspeaker.
struct ModelTraits {
  VolumeMode volume_mode = VolumeMode::kHard;
  uint32_t dac_sample_rate = 96000;
  bool has_speaker_manager = true;  // and with it output correction
  bool is_integrated_amplifier = true;
  bool has_audio_output = true;
  bool has_fixed_spdif_output = false;
  bool supports_standby = true;
};

// An empty name stands for a model that could not be read.
ModelTraits traits_of_model(std::string_view model);

// Added to a start time, to make up for the delay behind the sound card. Nothing for an unknown model.
std::optional<std::chrono::nanoseconds> calibration_offset_of_model(std::string_view model);

}  // namespace orvik::roon
