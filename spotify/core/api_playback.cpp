// The public functions that control playback. Each checks, then raises the event that another module acts on.

#include <algorithm>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/client_state.h"
#include "spotify/core/core.h"
#include "spotify/core/sp_api.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

// The value of a PAUSE that sends no state update of its own.
constexpr int kQuietPause = 1;
constexpr uint32_t kMaxBandwidthLimit = 524288;

// The argument of SpPlaybackSetAvailableToPlay.
enum Availability : uint32_t { kUnavailableAndInactive, kUnavailable, kAvailable };

Checks Transport() { return Checks().Command().Active().CanPlay(); }

const PlaybackState* CurrentState() {
  return _session && _session->playback_state ? _session->playback_state->state : nullptr;
}

kSpError client_seek_or_skip(uint32_t position_ms) {
  const TrackPlaybackShared* playback = _session->playback_state;
  if (!playback) return kSpErrorNotInitialised;
  if (!playback->state || !playback->track) return kSpErrorNotReady;
  const uint32_t duration_ms = playback->track->duration_ms;
  if (position_ms <= duration_ms) {
    core_raise_event(UPDATE_PLAYBACK_POS);
    core_raise_event(SEEK, position_ms);
    return kSpErrorOk;
  }
  if (!playback->machine->target(playback->state->transitions.next)) return kSpErrorNotReady;
  core_raise_event(SKIP_NEXT);
  core_pump();
  cb_playback_seek_notify(duration_ms);
  return kSpErrorOk;
}

kSpError Seek(Checks checks, uint32_t position_ms) {
  const kSpError error = checks.Allowed(kSpRestrictionSeek);
  return error ? error : client_seek_or_skip(position_ms);
}

kSpError SeekRelative(int32_t offset_ms) {
  if (const kSpError error = Transport().Online(CACHE_ACTION_SEEK)) return error;
  const uint32_t current_ms = SpPlaybackGetPosition();
  const auto new_ms =
      static_cast<uint32_t>(std::clamp<int64_t>(int64_t{current_ms} + offset_ms, 0, UINT32_MAX));
  SP_LOG(kLogDebug, "RelativeSeek %i: current_position:%u -> new_position:%u", offset_ms, current_ms, new_ms);
  return Seek(Checks(), new_ms);
}

void Resume() {
  if (_session->saved->redelivery) {
    client_seek_or_skip(SpPlaybackGetPosition());
    core_pump();
  }
  core_raise_event(RESUME);
}

kSpError TakePlayback(int alias_index, bool play) {
  if (const kSpError error = Checks().Command().Alias(alias_index).CanPlay()) return error;
  if (!_session->active) {
    core_raise_event(PULL_PLAYBACK, int64_t{alias_index}, play);
  } else if (alias_index != _session->playback_state->alias_index) {
    core_raise_event(PULL_PLAYBACK_NO_PLAYBACK_INTERRUPTION, int64_t{alias_index}, play);
  } else if (play) {
    Resume();
  }
  return kSpErrorOk;
}

kSpError Skip(CacheAction action, kSpRestriction restriction, CoreEventKind event) {
  return Transport().Online(action).Allowed(restriction).ThenRaise(event).ThenRaise(INTERNAL_RESUME);
}

kSpError EnableRepeat(uint32_t mode) {
  Checks checks = Checks().Command().Active().Require(mode <= kSpRepeatTrack, kSpErrorBadArgument).CanPlay();
  if (mode == kSpRepeatContext) checks.Allowed(kSpRestrictionRepeatContext);
  if (mode == kSpRepeatTrack) checks.Allowed(kSpRestrictionRepeatTrack);
  return checks.ThenRaise(INTERNAL_REPEAT, mode);
}

kSpError CycleRepeatMode() {
  if (!_session) return kSpErrorNotInitialised;
  const PlaybackState* state = CurrentState();
  uint32_t next = state ? (_session->repeat_mode + 1) % (kSpRepeatTrack + 1) : 0;
  if (next == kSpRepeatContext && state->restrictions.repeat_context != 0) next = kSpRepeatTrack;
  if (next == kSpRepeatTrack && state->restrictions.repeat_track != 0) next = kSpRepeatOff;
  return next == _session->repeat_mode ? kSpErrorRestricted : EnableRepeat(next);
}

void PauseQuietly() {
  if (_session->active && _session->playing) core_raise_event(PAUSE, kQuietPause);
}

kSpError SetDeviceInactive() {
  const kSpError error = Checks().Command().Active().ThenRaise(INACTIVE);
  if (!error) PauseQuietly();
  return error;
}

void SetCanPlay(bool can_play) {
  _session->saved->can_play = can_play;
  core_raise_event(CAN_PLAY, can_play);
}

kSpError SetAvailableToPlay(uint32_t value) {
  if (const kSpError error = Checks().Guard().Require(value <= kAvailable, kSpErrorBadArgument)) return error;
  SetCanPlay(value == kAvailable);
  if (value == kUnavailableAndInactive) core_raise_event(INACTIVE);
  if (value != kAvailable) PauseQuietly();
  cb_connection_notify(kSpConnectionNotifyZeroConfVarsChanged);
  return kSpErrorOk;
}

kSpError SetDeviceControllable(uint32_t value) {
  if (const kSpError error = Checks().Initialised().Rate().Require(value <= 1, kSpErrorBadArgument))
    return error;
  SetCanPlay(value != 0);
  PauseQuietly();
  cb_connection_notify(kSpConnectionNotifyZeroConfVarsChanged);
  return kSpErrorOk;
}

kSpError IncreaseUnderrunCount(uint32_t count) {
  if (const kSpError error = Checks().Command().Active().Require(count > 0, kSpErrorBadArgument))
    return error;
  if (!_session->underrun_count || !_session->playing) return kSpErrorFailed;
  *_session->underrun_count += std::min(count, UINT32_MAX - *_session->underrun_count);
  return kSpErrorOk;
}

kSpError SetBitrate(uint32_t bitrate) {
  if (bitrate == 0) bitrate = kSpMaxBitrate;
  const kSpError error = Checks().Guard().Rate().CanPlay().Require(bitrate <= kSpMaxBitrate, kSpErrorFailed);
  if (error) return error;
  _session->saved->config.max_bitrate = bitrate;
  core_raise_event(REQUEST_BITRATE, bitrate);
  return kSpErrorOk;
}

}  // namespace

kSpError SpPlaybackPlay(int alias_index) {
  return ApiCall(__func__, "%d", alias_index).PumpAndReturn(TakePlayback(alias_index, true));
}

kSpError SpPlaybackBecomeActiveDevice(int alias_index) {
  return ApiCall(__func__).PumpAndReturn(TakePlayback(alias_index, false));
}

kSpError SpPlaybackPause() {
  return ApiCall(__func__).PumpAndReturn(Checks().Command().Active().ThenRaise(PAUSE));
}

kSpError SpPlaybackSkipToNext() {
  return ApiCall(__func__).PumpAndReturn(Skip(CACHE_ACTION_SKIP_NEXT, kSpRestrictionSkipNext, SKIP_NEXT));
}

kSpError SpPlaybackSkipToPrev() {
  return ApiCall(__func__).PumpAndReturn(Skip(CACHE_ACTION_SKIP_PREV, kSpRestrictionSkipPrev, SKIP_PREV));
}

kSpError SpPlaybackSeek(uint32_t position_ms) {
  return ApiCall(__func__, "%u", position_ms)
      .PumpAndReturn(Seek(Transport().Online(CACHE_ACTION_SEEK), position_ms));
}

kSpError SpPlaybackSeekRelative(int32_t offset_ms) {
  return ApiCall(__func__, "%i", offset_ms).PumpAndReturn(SeekRelative(offset_ms));
}

kSpError SpPlaybackEnableShuffle(int enable) {
  return ApiCall(__func__, "%d", enable)
      .PumpAndReturn(Transport().Allowed(kSpRestrictionShuffle).ThenRaise(INTERNAL_SHUFFLE, enable));
}

kSpError SpPlaybackEnableRepeat(uint32_t mode) {
  return ApiCall(__func__, "%u", mode).PumpAndReturn(EnableRepeat(mode));
}

kSpError SpPlaybackCycleRepeatMode() { return ApiCall(__func__).PumpAndReturn(CycleRepeatMode()); }

kSpError SpPlaybackUpdateVolume(uint16_t volume) {
  return ApiCall(__func__, "%u", volume).PumpAndReturn(Checks().Guard().ThenRaise(SET_VOLUME, volume));
}

kSpError SpPlaybackSetDeviceInactive() {
  return ApiCall::WithoutEntryLine(__func__).PumpAndReturn(SetDeviceInactive());
}

kSpError SpPlaybackSetAvailableToPlay(uint32_t value) {
  return ApiCall(__func__, "%u", value).PumpAndReturn(SetAvailableToPlay(value));
}

kSpError SpPlaybackSetDeviceControllable(uint32_t value) {
  return ApiCall(__func__, "%u", value).PumpAndReturn(SetDeviceControllable(value));
}

kSpError SpPlaybackIncreaseUnderrunCount(uint32_t count) {
  return ApiCall(__func__, "%u", count).Return(IncreaseUnderrunCount(count));
}

kSpError SpPlaybackSetBitrate(uint32_t bitrate) {
  return ApiCall(__func__, "%u", bitrate).PumpAndReturn(SetBitrate(bitrate));
}

kSpError SpPlaybackSetBandwidthLimit(uint32_t limit) {
  const uint32_t effective = limit >= 1 && limit <= kMaxBandwidthLimit ? limit : kMaxBandwidthLimit;
  return ApiCall(__func__, "%u", limit).PumpAndReturn(Checks().Guard().ThenRaise(BANDWIDTH_LIMIT, effective));
}

kSpError SpOfflineBandwidthLimitingDutyCycleSetTime(uint32_t time) {
  return Checks().Guard().ThenRaise(OFFLINE_BANDWIDTH_LIMITING_DUTY_CYCLE, time);
}

uint32_t SpPlaybackGetPosition() {
  if (!_session || !_session->position_ms) return 0;
  if (const PipelineTrack* track = _session->active ? pipeline_playing_stream() : nullptr) {
    *_session->position_ms = cb_stream_get_position(track->id);
  }
  return *_session->position_ms;
}

uint16_t SpPlaybackGetVolume() { return _session ? static_cast<uint16_t>(_session->saved->volume) : 0; }

bool SpPlaybackIsPlaying() { return _session && _session->playing; }

bool SpPlaybackIsAdPlaying() {
  return CurrentState() && (CurrentState()->restrictions.skip_next & kSpRestrictionAdPlaying);
}

bool SpPlaybackIsShuffled() { return _session && _session->shuffle; }

bool SpPlaybackIsRepeated() { return SpPlaybackGetRepeatMode() != kSpRepeatOff; }

uint32_t SpPlaybackGetRepeatMode() { return _session ? _session->repeat_mode : 0; }

bool SpPlaybackIsActiveDevice() { return _session && _session->active; }

bool SpPlaybackIsAvailableToPlay() { return _session && _session->saved->can_play; }

int SpPlaybackIsDeviceControllable() {
  return _session ? int{_session->saved->can_play} : kSpErrorNotInitialised;
}

}  // namespace orvik::spotify
