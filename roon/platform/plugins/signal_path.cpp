/*
 * Describes as JSON what happens to a stream on its way out of the device. Each helper asks the
 * bridge for current settings and appends its stages to one shared array, so the order of the
 * calls is the order of the stages: rate conversion, sound processing, output. Nothing is kept
 * between calls, so a change shows up only when the path is made again.
 */
#include "roon/platform/plugins/signal_path.h"

#include "roon/platform/bridge/bridge.h"

namespace orvik::roon {
namespace {

// The platform's brightness runs in fifths of the step that controllers show.
constexpr int32_t kBrightnessScale = 5;
constexpr uint32_t kFullVolume = 100;

// Equal rates add no stage. A 192000 stream on a 96000 converter is rated "none", and a 44100 one
// on the same converter "enhanced".
void add_rate_conversion(json_t* path, uint32_t stream_rate) {
  const uint32_t dac_rate = orvik_get_dac_sample_rate();
  if (stream_rate == dac_rate) return;
  json_array_append_new(path, json_pack("{sssssIsI}", "quality", dac_rate < stream_rate ? "none" : "enhanced",
                                        "type", "pcm_sample_rate_conversion", "from_sample_rate",
                                        json_int_t{stream_rate}, "to_sample_rate", json_int_t{dac_rate}));
}

// A setting of 0 does nothing and is left out.
void add_dsp(json_t* path, const char* sub_type, json_int_t setting, json_int_t scale = 1) {
  if (setting == 0) return;
  // The division is between integers: a brightness of 10 with a scale of 5 is shown as 2, and -10
  // as -2.
  json_array_append_new(path, json_pack("{sssssssI}", "quality", "enhanced", "type", "vantrell", "sub_type",
                                        sub_type, "value", setting / scale));
}

// Each getter may come back empty, and its group of stages is then left out.
void add_dsp_stages(json_t* path) {
  if (const auto correction = orvik_get_output_correction()) {
    add_dsp(path, "brightness", correction->brightness, kBrightnessScale);
    add_dsp(path, "bass_correction", correction->boost);
  }
  if (const auto frequencies = orvik_get_frequencies()) {
    add_dsp(path, "crossover", frequencies->crossover);
    add_dsp(path, "subsonic", frequencies->subsonic);
  }
  if (const auto subwoofer = orvik_get_subwoofer_info()) {
    add_dsp(path, "sub_phase_adjust", subwoofer->phase);
    add_dsp(path, "sub_phase_invert", subwoofer->invert);
    add_dsp(path, "sub_level", subwoofer->level);
  }
}

void add_lossless(json_t* path, const char* type, const char* method) {
  json_array_append_new(path, json_pack("{ssssss}", "quality", "lossless", "type", type, "method", method));
}

// An integrated amplifier ends in speakers and gets no volume stage. Other devices with an audio
// output get one unless their S/PDIF output is fixed, and a device with neither adds nothing here.
void add_output_stages(json_t* path) {
  if (orvik_is_integrated_amplifier()) {
    add_lossless(path, "amplifier", "vantrell");
    add_lossless(path, "output", "speakers");
  } else if (orvik_has_audio_output()) {
    if (!orvik_has_fixed_spdif_output()) {
      // A volume of 100 counts as "lossless"; 40, for example, is "high".
      const uint32_t volume = orvik_get_volume_percent();
      json_array_append_new(
          path, json_pack("{sssssI}", "quality", volume == kFullVolume ? "lossless" : "high", "type",
                          "digital_volume", "value", json_int_t{volume}));
    }
    add_lossless(path, "output", "analog_digital");
  }
}

}  // namespace

RC__Json make_signal_path(uint32_t stream_rate) {
  RC__Json path(json_array());
  add_rate_conversion(path.get(), stream_rate);
  add_dsp_stages(path.get());
  add_output_stages(path.get());
  // The "o" format takes over the reference to the array, so path must release it or it would be
  // freed twice.
  return RC__Json(json_pack("{so}", "signal_path", path.release()));
}

}  // namespace orvik::roon
