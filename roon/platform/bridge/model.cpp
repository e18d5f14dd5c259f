#include "roon/platform/bridge/model.h"

namespace orvik::roon {
namespace {

using namespace std::chrono_literals;

struct Model {
  std::string_view name;
  ModelTraits traits;
  std::optional<std::chrono::nanoseconds> calibration_offset;
  bool offset_covers_revisions = false;  // those whose names begin with this one
};

constexpr Model kModels[] = {
    {"ovi-4ra",
     {.volume_mode = VolumeMode::kIncremental,
      .dac_sample_rate = 192000,
      .has_speaker_manager = false,
      .supports_standby = false},
     -10ms},
    {"ovm-1",
     {.dac_sample_rate = 192000,
      .has_speaker_manager = false,
      .is_integrated_amplifier = false,
      .has_fixed_spdif_output = true},
     -10ms},
    {"ovk-model5", {.is_integrated_amplifier = false}, -25500us, true},
    {"ovk-model1", {.has_audio_output = false}, -17ms, true},
    {"ovk-model1-r2", {.has_audio_output = false}, -17ms},
    {"", {.volume_mode = VolumeMode::kSoft}, std::nullopt},
};

}  // namespace

ModelTraits traits_of_model(std::string_view name) {
  for (const Model& model : kModels) {
    if (name == model.name) return model.traits;
  }
  return {};
}

std::optional<std::chrono::nanoseconds> calibration_offset_of_model(std::string_view name) {
  for (const Model& model : kModels) {
    if (model.offset_covers_revisions ? name.starts_with(model.name) : name == model.name)
      return model.calibration_offset;
  }
  return std::nullopt;
}

}  // namespace orvik::roon
