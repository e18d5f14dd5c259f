#include "roon/platform/bridge/speakers.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvik::roon {
namespace {

constexpr size_t kMostSpeakers = 16;

Speaker read_speaker(OVDBusHandle bus, const OVDBusSpeakerProperty& property) {
  const uint32_t id = property.speaker_id;
  Speaker speaker{.is_master = property.master};
  SubwooferInfo subwoofer;
  if (std::string_view(property.type) == "subwoofer") {
    ovdbus_get_dsp_subwoofer_phase(bus, id, &subwoofer.phase);
    ovdbus_get_dsp_subwoofer_invert(bus, id, &subwoofer.invert);
    ovdbus_get_dsp_subwoofer_level(bus, id, &subwoofer.level);
    speaker.subwoofer = subwoofer;
  }
  // The signal path's "crossover" is the low-pass filter. The platform's own crossover value is only logged.
  uint32_t crossover = 0;
  ovdbus_get_dsp_crossover_frequency(bus, id, &crossover);
  ovdbus_get_dsp_highpass_filter_frequency(bus, id, &speaker.frequencies.subsonic);
  ovdbus_get_dsp_lowpass_filter_frequency(bus, id, &speaker.frequencies.crossover);

  ovdbus_log(OVDBUS_INFO,
             "speaker id: %d ty: %s mi: %d mn: %s ma: %d se: %s mc: %s dv: %s rv: %s po: %s sq: %d st: %s "
             "xo: %d hp: %d lp: %d sp: %d si: %d sl: %d\n",
             id, property.type, property.model_id, property.model_name, property.master,
             property.serial[0] ? property.serial : "N/A", property.mac, property.dsp_version,
             property.rf_version, property.position, property.signal_quality, property.status, crossover,
             speaker.frequencies.subsonic, speaker.frequencies.crossover, subwoofer.phase, subwoofer.invert,
             subwoofer.level);
  return speaker;
}

}  // namespace

OutputCorrection read_output_correction(OVDBusHandle bus) {
  OutputCorrection correction;
  ovdbus_get_dsp_brightness_correction_level(bus, &correction.brightness);
  ovdbus_get_dsp_bass_correction_level(bus, &correction.boost);
  ovdbus_log(OVDBUS_INFO, "Brightness correction: %d Bass correction: %d\n", correction.brightness,
             correction.boost);
  return correction;
}

std::vector<Speaker> orvik_get_speaker_info(OVDBusHandle bus) {
  std::array<OVDBusSpeakerProperty, kMostSpeakers> properties{};
  uint32_t count = 0;
  ovdbus_get_speaker_properties(bus, properties.size(), properties.data(), &count);
  return update_speaker_dsp_info(bus, std::span(properties).first(std::min<size_t>(count, kMostSpeakers)));
}

std::vector<Speaker> update_speaker_dsp_info(OVDBusHandle bus,
                                             std::span<const OVDBusSpeakerProperty> properties) {
  std::vector<Speaker> speakers;
  for (const auto& property : properties.first(std::min(properties.size(), kMostSpeakers))) {
    speakers.push_back(read_speaker(bus, property));
  }
  return speakers;
}

const Speaker* find_bass_speaker(const std::vector<Speaker>& speakers) {
  auto found =
      std::ranges::find_if(speakers, [](const Speaker& speaker) { return speaker.subwoofer.has_value(); });
  if (found == speakers.end()) found = std::ranges::find_if(speakers, &Speaker::is_master);
  return found == speakers.end() ? nullptr : &*found;
}

}  // namespace orvik::roon
