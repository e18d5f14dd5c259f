#include "player/core/decoder_switch.h"

#include <algorithm>
#include <utility>

#include "player/pipeline/decoder_factory.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {

bool DecoderSwitch::SwitchTo(const OVKPlayable& target, const OVKPlayable& current) {
  if (CanJoin(target, current)) return OVK_EXPECT_AS(PreloadSwitch(), "PreloadSwitch(*it)");
  ClearAutonextPreload();
  return OVK_EXPECT_AS(FastSwitch(target), "FastSwitch(*it)");
}

bool DecoderSwitch::CanJoin(const OVKPlayable& target, const OVKPlayable& current) const {
  return current.IsGapless() && IsPreloadOf(target) && mixer_.IsPreloaded(autonext_preload_->decoder_id);
}

bool DecoderSwitch::FastSwitch(const OVKPlayable& playable) {
  DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:FastSwitch: Removing decoder");
  mixer_.RemoveDecoder(std::exchange(playing_decoder_id_, kNoDecoder));

  std::unique_ptr<Decoder> decoder;
  if (playable.format.gapless_enabled) decoder = DecoderFactory::MakeDecoderMix(playable, latency_time_us_);
  if (!decoder) decoder = DecoderFactory::MakeDecoder(playable, latency_time_us_);
  const auto new_decoder_id = mixer_.AddDecoder(std::move(decoder));
  if (!OVK_EXPECT_AS(new_decoder_id.has_value(), "new_decoder_id != opt::nullopt")) return false;

  playing_decoder_id_ = *new_decoder_id;
  DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:FastSwitch: Created new decoder with id %u",
                   playing_decoder_id_);
  ApplySoftVolume(playing_decoder_id_);
  const auto position_ms = std::exchange(pending_position_ms_, std::nullopt);
  if (position_ms && OVK_EXPECT(playable.CanSeek())) mixer_.SetPosition(playing_decoder_id_, *position_ms);
  return true;
}

bool DecoderSwitch::PreloadSwitch() {
  const DecoderId id = autonext_preload_->decoder_id;
  autonext_preload_.reset();
  ApplySoftVolume(id);
  const bool activated = mixer_.ActivatePreload(id);
  // The preload's stream keeps the mix alive, and with it the end of the old decoder's audio.
  mixer_.RemoveDecoder(std::exchange(playing_decoder_id_, activated ? id : kNoDecoder));
  return activated;
}

void DecoderSwitch::Preload(const OVKPlayable& next) {
  if (IsPreloadOf(next)) return;
  ClearAutonextPreload();
  if (!next.IsGapless()) return;

  auto preload_decoder_mix = DecoderFactory::MakeDecoderMix(next, latency_time_us_);
  if (!OVK_EXPECT(preload_decoder_mix != nullptr)) return;
  const auto id = mixer_.AddPreload(std::move(preload_decoder_mix));
  if (!OVK_EXPECT_AS(id.has_value(), "autonext_preload_decoder_id_ != opt::nullopt")) return;
  autonext_preload_ = AutonextPreload{*id, next.uri};
  ApplySoftVolume(*id);
  mixer_.BeginPreload(*id);
}

void DecoderSwitch::ClearAutonextPreload() {
  if (!autonext_preload_) return;
  mixer_.RemovePreload(autonext_preload_->decoder_id);
  autonext_preload_.reset();
  DebugLog::Output(DebugLog::INFO, "Cleared preload");
}

bool DecoderSwitch::IsPreloadOf(const OVKPlayable& playable) const {
  return autonext_preload_ && autonext_preload_->uri == playable.uri && playable.IsGapless();
}

void DecoderSwitch::SetSoftVolume(unsigned percentage) {
  percentage = std::min(percentage, 100u);
  if (std::exchange(soft_volume_percentage_, percentage) != percentage) ApplySoftVolume(playing_decoder_id_);
}

void DecoderSwitch::ApplySoftVolume(DecoderId id) {
  mixer_.SetDecoderVolume(id, Volume::FromPercentage(soft_volume_percentage_));
}

}  // namespace orvik
