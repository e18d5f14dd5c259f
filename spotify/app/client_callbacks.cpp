// ConnectComponent: what the client asks of the player.

#include "bus/source/member_callback.h"
#include "spotify/app/connect_component.h"
#include "spotify/playback/audio/app_log.h"

namespace orvik::spotify {
namespace {

// Describes the samples that the socket delivers to the player. Two channels of 2 bytes at 44100
// Hz make 176400 bytes a second, so a buffer of 50 ms comes to 8820 bytes.
constexpr OVDBusAudioFormat kAudioFormat{
    .sink_buffer_ms = 50,
    .sampling_rate_hz = 44100,
    .bits_per_sample = 16,
    .codec = "audio/x-raw",
    .channels = 2,
    .gapless_enabled = true,
    .signed_sample = true,
    .little_endian_sample = true,
    .unmute_delay_ms = 0,
};

void CallbackConnectionNotify(kSpConnectionNotify, void*) {}
void CallbackConnectionMessage(const char* text, void*) { APP_LOG(kLogInfo, "CONNECTION MESSAGE: %s", text); }

// The result points into both arguments.
OVDBusMetadata get_sp_metadata(const SpMetadata& track, const char* image_url) {
  return {.track_name = track.track_name.c_str(),
          .track_uid = track.track_uri.c_str(),
          .track_duration = &track.duration_ms,
          .album_name = track.album_name.c_str(),
          .artist_name = track.artist_name.c_str(),
          .thumbnail_uri = image_url};
}

}  // namespace

void ConnectComponent::RegisterWithClient(bool soft_volume) {
  using Self = ConnectComponent;
  // Set before the callbacks are registered, because CallbackPlaybackApplyVolume reads it.
  soft_volume_ = soft_volume;
  const SpConnectionCallbacks connection{.on_notify = CallbackConnectionNotify,
                                         .on_message = CallbackConnectionMessage};
  const SpPlaybackCallbacks playback{.on_notify = kCallback<&Self::CallbackPlaybackNotify>,
                                     .on_seek = kCallback<&Self::CallbackSeekNotify>,
                                     .on_apply_volume = kCallback<&Self::CallbackPlaybackApplyVolume>};
  SpRegisterConnectionCallbacks(&connection, nullptr);
  SpRegisterPlaybackCallbacks(&playback, this);
}

uint32_t ConnectComponent::orvik_get_position() const {
  // This 0 is what the caller gets when the bus writes no progress.
  uint32_t position_ms = 0;
  ovdbus_get_progress(handle_, &position_ms);
  return position_ms;
}

void ConnectComponent::CallbackPlaybackNotify(kSpPlaybackNotify event) {
  switch (event) {
    case kSpPlaybackNotifyPlay:
      return OnPlay();
    case kSpPlaybackNotifyPause:
      return OnPause();
    case kSpPlaybackNotifyTrackChanged:
      return OnTrackChanged();
    case kSpPlaybackNotifyNext:
      APP_LOG(kLogInfo, "Playing skipped to next track");
      return;
    case kSpPlaybackNotifyPrev:
      APP_LOG(kLogInfo, "Playing jumped to previous track");
      return;
    case kSpPlaybackNotifyShuffleOn:
    case kSpPlaybackNotifyShuffleOff:
      // On and off share a branch, since the announcement reads the state back from the client and
      // not from the event.
      APP_LOG(kLogInfo, "Shuffle status: %d", SpPlaybackIsShuffled());
      return AnnounceShuffle();
    case kSpPlaybackNotifyRepeatOn:
    case kSpPlaybackNotifyRepeatOff:
      APP_LOG(kLogInfo, "Repeat status: %u", SpPlaybackGetRepeatMode());
      return AnnounceRepeat();
    case kSpPlaybackNotifyBecameActive:
      return OnBecameActive();
    case kSpPlaybackNotifyBecameInactive:
      return OnBecameInactive();
    default:
      return;
  }
}

void ConnectComponent::CallbackSeekNotify(uint32_t position_ms) {
  APP_LOG(kLogInfo, "CallbackSeekNotify %u", position_ms);
  AnnouncePosition(position_ms);
}

void ConnectComponent::CallbackPlaybackApplyVolume(uint16_t volume, bool) {
  // Without the master role the output is another component's, so its volume is left alone.
  if (!is_master()) return;
  APP_LOG(kLogInfo, "Playback status: volume now %u", volume);
  sink_.orvik_set_volume(volume, uses_soft_volume());
}

void ConnectComponent::OnPlay() {
  APP_LOG(kLogError, "Playback status: playing");
  // A Play is dropped until the device is taken, and also while playback already runs, so a
  // repeated one sends no second resume. Further down, the sink is released before the player
  // resumes, so that it is no longer paused when samples are asked for.
  if (!active_ || playing_) {
    APP_LOG(kLogInfo, "NOT ACTIVE OR PLAYING");
    return;
  }
  sink_.sink_audio_pause(false);
  playing_ = true;
  ovdbus_resume(handle_);
  APP_LOG(kLogInfo, "OVDBus Play !!");
  AnnouncePosition(SpPlaybackGetPosition());
}

void ConnectComponent::OnPause() {
  APP_LOG(kLogError, "Playback status: paused");
  if (!active_ || !playing_) return;
  sink_.sink_audio_pause(true);
  playing_ = false;
  ovdbus_pause(handle_);
}

void ConnectComponent::OnTrackChanged() {
  SpMetadata track;
  char image_url[256] = "";
  if (SpGetMetadata(&track, 0) == kSpErrorOk) {
    APP_LOG(kLogInfo, "Track event: start of %s -- %s (%u ms)", track.artist_name.c_str(),
            track.track_name.c_str(), SpPlaybackGetPosition());
    SpGetMetadataImageURL(track.album_cover_uri.c_str(), image_url, sizeof image_url);
  } else {
    APP_LOG(kLogInfo, "Track event: start of unknown track");
  }
  // track and image_url must stay alive until ovdbus_set_metadata returns, as metadata only points
  // into them. When the lookup failed, a default track and an empty image URL are sent in place of
  // the previous track's data.
  const OVDBusMetadata metadata = get_sp_metadata(track, image_url);
  AnnouncePosition(0);
  ovdbus_set_metadata(handle_, &metadata);
}

void ConnectComponent::OnBecameActive() {
  APP_LOG(kLogInfo, "##### SPOTIFY ACTIVE");
  // The master role is claimed first, then the socket is opened, since ovdbus_play takes the
  // address that ovdbus_init_socket writes to the buffer. A failure of either is only logged, and
  // the steps after it still run.
  ovdbus_master(handle_);
  const OVDBusSocketParams socket{{.get_samples = kCallback<&AudioSink::pull_audio_data>, .data = &sink_}};
  if (!ovdbus_init_socket(handle_, &socket, sizeof ovdbus_uri_buffer_, ovdbus_uri_buffer_)) {
    APP_LOG(kLogError, "Failed to initialize ovdbus_socket");
  }
  if (!ovdbus_play(handle_, OVDBUS_BUFFERED_SOCKET, ovdbus_uri_buffer_, nullptr, &kAudioFormat)) {
    APP_LOG(kLogError, "Failed to start playback");
  }
  ovdbus_pause(handle_);
  // Set here without waiting for on_current_master, so that OnPlay does not drop a Play that
  // follows at once.
  active_ = true;
  AnnounceRepeat();
  AnnounceShuffle();
}

void ConnectComponent::OnBecameInactive() {
  APP_LOG(kLogInfo, "@@@@@ SPOTIFY INACTIVE");
  // The player is stopped before the socket it reads from is closed. At the end, the sink is
  // paused only if playback was still running.
  ovdbus_stop(handle_);
  CloseSocket();
  active_ = false;
  if (std::exchange(playing_, false)) sink_.sink_audio_pause(true);
}

void ConnectComponent::CloseSocket() {
  // A first character other than null marks the socket as open. Clearing it makes a second call do
  // nothing, as when the destructor runs after OnBecameInactive.
  if (std::exchange(ovdbus_uri_buffer_[0], '\0') != '\0') ovdbus_term_socket(handle_);
}

}  // namespace orvik::spotify
