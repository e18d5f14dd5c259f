// The controller's playing state, position and metadata on their way to the player.

#include <cstdlib>
#include <utility>

#include "roon/platform/bridge/context.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

// A position further than this beyond one poll period from the player's own is a seek.
constexpr int64_t kSeekMarginMs = 50;
constexpr double kMillisecondsPerSecond = 1000;

// Whether the player is to be told of a mode, which is then also stored.
template <typename T>
bool adopt_mode(T& stored, T value) {
  const std::lock_guard lock(ovcontext->mutex);
  return ovcontext->player.is_master() && std::exchange(stored, value) != value;
}

void player_command_elapsed_time(double seconds) {
  const OVDBusHandle bus = ovcontext->bus.handle();
  const PlayerView player = ovcontext->read(&OvContext::player);
  uint32_t progress_ms = 0;
  if (!player.is_master() || !ovdbus_get_progress(bus, &progress_ms)) return;
  const int32_t position_ms = std::max(saturating_cast<int32_t>(seconds * kMillisecondsPerSecond), 0);
  const int64_t difference_ms = std::abs(int64_t{progress_ms} - position_ms);
  ovdbus_log(OVDBUS_NONE, "player_command_elapsed_time: pipeline %d roon %d absdiff %d\n", progress_ms,
             position_ms, static_cast<int>(difference_ms));
  const bool is_seek = difference_ms >= ovcontext->poll_period_ms + kSeekMarginMs &&
                       player.playback_state == OVDBUS_PLAYING_STATE;
  ovdbus_set_progress_offset(bus, is_seek, position_ms);
}

void player_command_metadata_flush() {
  ovdbus_log(OVDBUS_VERBOSE, "player_command_metadata_flush\n");
  std::unique_lock lock(ovcontext->mutex);
  if (!ovcontext->player.is_current_component || !std::exchange(ovcontext->metainfo.changed, false)) return;
  const Metainfo metainfo = ovcontext->metainfo;
  lock.unlock();
  const OVDBusMetadata metadata = metainfo.as_bus_metadata();
  ovdbus_set_metadata(ovcontext->bus.handle(), &metadata);
}

// Says whether that changed anything.
template <typename T>
bool set_field(T Metainfo::*field, const std::type_identity_t<T>& value) {
  const std::lock_guard lock(ovcontext->mutex);
  if (std::exchange(ovcontext->metainfo.*field, value) == value) return false;
  ovcontext->metainfo.changed = true;
  return true;
}

void set_text_field(const char* setter, std::string Metainfo::*field, const char* text) {
  if (text && set_field(field, text)) ovdbus_log(OVDBUS_VERBOSE, "%s: %s\n", setter, text);
}

}  // namespace

void orvik_notify_playing(bool playing) {
  ovcontext->commands.delayed_command([playing] {
    const PlayerView player = ovcontext->read(&OvContext::player);
    if (!player.is_master() || player.is_idle()) return;
    ovdbus_notify_playback_state(ovcontext->bus.handle(),
                                 playing ? OVDBUS_PLAYING_STATE : OVDBUS_PAUSED_STATE);
  });
}

void orvik_notify_shuffle(bool enabled) {
  ovcontext->commands.delayed_command([enabled] {
    if (adopt_mode(ovcontext->player.shuffle, enabled)) ovdbus_shuffle(ovcontext->bus.handle(), enabled);
  });
}

void orvik_notify_repeat(OVDBusQueueRepeat mode) {
  ovcontext->commands.delayed_command([mode] {
    if (adopt_mode(ovcontext->player.repeat, mode)) ovdbus_repeat(ovcontext->bus.handle(), mode);
  });
}

void orvik_set_elapsed_time(double seconds) {
  ovcontext->commands.delayed_command([seconds] { player_command_elapsed_time(seconds); });
}

void orvik_metadata_set_title(const char* title) {
  set_text_field(__func__, &Metainfo::title, title && !*title ? Metainfo::kDefaultTitle : title);
}

void orvik_metadata_set_artist(const char* artist) { set_text_field(__func__, &Metainfo::artist, artist); }

void orvik_metadata_set_album(const char* album) { set_text_field(__func__, &Metainfo::album, album); }

void orvik_metadata_set_track_duration(double seconds) {
  const auto duration_ms = saturating_cast<uint32_t>(seconds * kMillisecondsPerSecond);
  if (set_field(&Metainfo::duration_ms, duration_ms))
    ovdbus_log(OVDBUS_VERBOSE, "%s: %u\n", __func__, duration_ms);
}

void orvik_metadata_set_artwork(std::string_view mime_type, ByteView data) {
  ovcontext->commands.delayed_command([type = std::string(mime_type),
                                       picture = Bytes(data.begin(), data.end())] {
    const auto uri = ovcontext->artwork.player_command_set_artwork(ovcontext->bus.handle(), type, picture);
    if (uri) set_field(&Metainfo::artwork_uri, *uri);
  });
}

void orvik_metadata_flush() { ovcontext->commands.delayed_command(player_command_metadata_flush); }

}  // namespace orvik::roon
