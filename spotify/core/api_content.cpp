// The public functions that choose what to play, and those that tell what is playing.

#include <cstdio>
#include <cstdlib>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/client_presets.h"
#include "spotify/core/sp_api.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

constexpr int32_t kNoIndex = -1;
constexpr size_t kQueueUriLimit = 128;
constexpr size_t kMinPresetBufferSize = 2064;
constexpr int kMetadataReach = 2;
constexpr std::string_view kImageUriPrefix = "spotify:image:";

kSpError Play(Checks checks, const char* uri, const SpPlayOptions& options, int alias_index) {
  checks.Alias(alias_index).Require(uri != nullptr, kSpErrorMissingArgument);
  if (const kSpError error = checks.CanPlay().Online(CACHE_ACTION_PLAY_URI)) return error;
  _session->play_request = {.uri = FixedText<512>(uri),
                            .index = options.index,
                            .offset_ms = options.offset_ms,
                            .flag = options.flag != 0,
                            .origin = options.origin ? *options.origin : SpPlayOrigin{},
                            .track_uri = FixedText<65>(TextOrEmpty(options.track_uri)),
                            .alias_id = alias_index_to_id(alias_index)};
  core_raise_event(CoreEventKind::PLAY_URI, &std::as_const(_session->play_request), 0);
  return kSpErrorOk;
}

kSpError QueueUri(const char* uri) {
  Checks checks = Checks().Command().Active().Require(uri != nullptr, kSpErrorMissingArgument);
  checks.Require(TextOrEmpty(uri).size() < kQueueUriLimit, kSpErrorBadArgument);
  if (const kSpError error = checks.CanPlay().Online(CACHE_ACTION_QUEUE_URI)) return error;
  if (std::exchange(_session->queue_busy, true)) return kSpErrorQueueBusy;
  core_raise_event(CoreEventKind::QUEUE_URI, std::string(uri), 0);
  return kSpErrorOk;
}

kSpError SubscribePreset(int32_t preset_id, uint8_t* buffer, size_t size) {
  Checks checks =
      Checks().Command().Active().Require(buffer && size >= kMinPresetBufferSize, kSpErrorBadArgument);
  if (const kSpError error = checks.Require(cb_has_save_preset(), kSpErrorFailed)) return error;
  _session->preset = {.preset_id = preset_id, .subscribed = true, .buffer = {buffer, size}};
  SendPresetSubscription(*_session);
  return kSpErrorOk;
}

kSpError UnsubscribePreset() {
  const kSpError error = client_api_guard();
  if (!error) _session->preset = {};
  return error;
}

kSpError PlayPreset(int32_t preset_id, const uint8_t* blob, size_t blob_length, int flag,
                    uint32_t position_ms, const SpPlayOrigin* origin, int alias_index) {
  Checks checks = Checks().Command().Alias(alias_index).CanPlay().Require(flag == 0, kSpErrorNotSupported);
  if (!blob) {
    const std::string uri = StringPrintf("spotify:devicepreset:default:%d", std::max(preset_id, 1));
    return Play(checks, uri.c_str(), {.offset_ms = static_cast<int32_t>(position_ms), .origin = origin},
                alias_index);
  }
  if (const kSpError error = checks) return error;
  if (origin) _session->play_request.origin = *origin;
  SendPlayPreset(*_session, {blob, blob_length}, position_ms, alias_index);
  return kSpErrorOk;
}

// After the checks of a function's own arguments: there must be a current state to read from.
kSpError CheckCurrentState(Checks checks) {
  if (const kSpError error = checks) return error;
  if (!_session->playback_state) return kSpErrorNotInitialised;
  return _session->playback_state->state ? kSpErrorOk : kSpErrorFailed;
}

const PlaybackState* Neighbour(const TrackPlaybackShared& playback, int relative_index) {
  const PlaybackState* state = playback.state;
  for (int step = 0; state && step < std::abs(relative_index); ++step) {
    state = playback.machine->target(relative_index > 0 ? state->transitions.skip_next
                                                        : state->transitions.skip_prev);
  }
  return state;
}

// The decoder knows a track's length better than the service does.
std::optional<uint32_t> ReportedLength(const PlaybackState& state) {
  for (const PipelineTrack* track : {pipeline_playing_track(), pipeline_upcoming_track()}) {
    if (track && track->playback_id == state.state_id && track->length_ms != 0) return track->length_ms;
  }
  return std::nullopt;
}

}  // namespace

kSpError SpPlayUri(const char* uri, int32_t index, int32_t offset_ms, const SpPlayOrigin* origin,
                   int alias_index) {
  return ApiCall(__func__, "%s %d %d %d", Printable(uri), index, offset_ms, alias_index)
      .PumpAndReturn(Play(Checks().Command(), uri, {.index = index, .offset_ms = offset_ms, .origin = origin},
                          alias_index));
}

kSpError SpPlayContextUri(const char* context_uri, const char* track_uri, int32_t offset_ms,
                          const SpPlayOrigin* origin, int alias_index) {
  const SpPlayOptions options{
      .index = kNoIndex, .track_uri = track_uri, .offset_ms = offset_ms, .origin = origin};
  return ApiCall(__func__, "%s %s %d %d", Printable(context_uri), Printable(track_uri), offset_ms,
                 alias_index)
      .PumpAndReturn(Play(Checks().Command(), context_uri, options, alias_index));
}

kSpError SpPlayUriWithOptions(const char* uri, const SpPlayOptions* options, int alias_index) {
  return ApiCall(__func__, "%s %p %d", Printable(uri), options, alias_index)
      .PumpAndReturn(Play(Checks().Command(), uri, options ? *options : SpPlayOptions{}, alias_index));
}

kSpError SpQueueUri(const char* uri) {
  return ApiCall(__func__, "%s", Printable(uri)).PumpAndReturn(QueueUri(uri));
}

kSpError SpPresetSubscribe(int32_t preset_id, uint8_t* buffer, size_t buffer_size) {
  return ApiCall(__func__, "%d, %p, %zu", preset_id, buffer, buffer_size)
      .PumpAndReturn(SubscribePreset(preset_id, buffer, buffer_size));
}

kSpError SpPresetUnsubscribe() { return ApiCall(__func__).PumpAndReturn(UnsubscribePreset()); }

kSpError SpPlayPreset(int32_t preset_id, uint32_t playback_position, const uint8_t* blob, size_t blob_length,
                      int alias_index) {
  return ApiCall(__func__, "%d, %u,  %p, %zu", preset_id, playback_position, blob, blob_length)
      .PumpAndReturn(PlayPreset(preset_id, blob, blob_length, 0, playback_position, nullptr, alias_index));
}

kSpError SpPlayPresetEx(int32_t preset_id, const uint8_t* blob, size_t blob_length, int flag,
                        uint32_t position_ms, const SpPlayOrigin* origin, int alias_index) {
  return ApiCall(__func__, "%p, %zu", blob, blob_length)
      .PumpAndReturn(PlayPreset(preset_id, blob, blob_length, flag, position_ms, origin, alias_index));
}

kSpError SpGetMetadata(SpMetadata* metadata_out, int relative_index) {
  Checks checks = Checks().Initialised().Require(metadata_out != nullptr, kSpErrorMissingArgument);
  checks.Require(relative_index >= -kMetadataReach && relative_index <= kMetadataReach, kSpErrorBadArgument);
  if (const kSpError error = CheckCurrentState(checks)) return error;
  const PlaybackState* state = Neighbour(*_session->playback_state, relative_index);
  const TrackInfo* track = _session->playback_state->machine->track_of(state);
  if (!state || !track || track->uri.empty()) return kSpErrorNotReady;

  SpMetadata& metadata = *metadata_out = {};
  metadata_fill(*track, metadata);
  metadata.state_text = state->state_text;
  metadata.restrictions = state->restrictions.words();
  metadata.state_id = state->state_id;
  metadata.duration_ms = ReportedLength(*state).value_or(metadata.duration_ms);
  return kSpErrorOk;
}

kSpError SpGetMetadataValidRange(int* first_out, int* last_out) {
  if (!first_out || !last_out) return kSpErrorMissingArgument;
  *first_out = -1;
  *last_out = 1;
  return kSpErrorOk;
}

kSpError SpGetMetadataImageURL(const char* image_uri, char* buffer, size_t size) {
  Checks checks = Checks().Initialised().Require(image_uri && buffer, kSpErrorMissingArgument);
  checks.Require(TextOrEmpty(image_uri).starts_with(kImageUriPrefix), kSpErrorBadArgument);
  if (const kSpError error = checks) return error;
  if (!_session->image_base_url) {
    SP_LOG(kLogWarning, "Spotify server did not send image URL");
    return kSpErrorFailed;
  }
  std::snprintf(buffer, size, "%s%s", _session->image_base_url->c_str(), image_uri + kImageUriPrefix.size());
  return kSpErrorOk;
}

kSpError SpGetPlayerCookie(char* buffer, size_t size) {
  constexpr size_t kCookieSize = sizeof(PlaybackState::player_cookie);
  Checks checks = Checks().Initialised().Require(buffer != nullptr, kSpErrorMissingArgument);
  if (const kSpError error = CheckCurrentState(checks.Require(size >= kCookieSize, kSpErrorBadArgument)))
    return error;
  std::copy_n(_session->playback_state->state->player_cookie.c_str(), kCookieSize, buffer);
  return kSpErrorOk;
}

}  // namespace orvik::spotify
