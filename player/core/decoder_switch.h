#pragma once

#include <optional>
#include <string>

#include "player/model/ovkplayable.h"
#include "player/pipeline/mixer.h"

namespace orvik {

// Keeps the mixer supplied with a decoder for the playable that plays, and perhaps a preload for the one that
// follows, and switches from one to the next. It belongs to the player's thread.
class DecoderSwitch {
 public:
  explicit DecoderSwitch(Mixer& mixer) : mixer_(mixer) {}

  // It outlasts a stop, so that the stopping decoder's last events are still heard.
  DecoderId playing_decoder_id() const { return playing_decoder_id_; }

  // Replaces the playing decoder, without a gap if `current` allows it and `target` is preloaded. The mixer's
  // Play starts the new one. After a failure there is no playing decoder.
  bool SwitchTo(const OVKPlayable& target, const OVKPlayable& current);
  // True if SwitchTo would join `target` to the mix behind `current`: its preload is complete.
  bool CanJoin(const OVKPlayable& target, const OVKPlayable& current) const;

  // Makes sure that `next` is being preloaded, if it can be, and that nothing else is.
  void Preload(const OVKPlayable& next);
  void ClearAutonextPreload();

  // Where the next decoder to be made starts.
  void SetPendingPosition(int64_t position_ms) { pending_position_ms_ = position_ms; }
  void SetLatencyTimeUS(int64_t latency_time_us) { latency_time_us_ = latency_time_us; }
  unsigned soft_volume_percentage() const { return soft_volume_percentage_; }
  void SetSoftVolume(unsigned percentage);

 private:
  struct AutonextPreload {
    DecoderId decoder_id;
    std::string uri;
  };

  bool IsPreloadOf(const OVKPlayable& playable) const;
  bool FastSwitch(const OVKPlayable& playable);
  bool PreloadSwitch();
  void ApplySoftVolume(DecoderId id);

  Mixer& mixer_;
  DecoderId playing_decoder_id_ = kNoDecoder;
  std::optional<AutonextPreload> autonext_preload_;
  std::optional<int64_t> pending_position_ms_;
  int64_t latency_time_us_ = 10'000;
  unsigned soft_volume_percentage_ = 100;
};

}  // namespace orvik
