/*
 * Queues the sender's reports for the "loop" thread and there turns them into bus calls, after
 * checking whether the player should hear of them. Artwork takes a detour: it is hashed, written
 * to a file and entered in the shared track as a URI, which reaches the player with a later
 * metadata flush or play request. The queued tasks hold a bare this, so the object has to outlive
 * them. The digest has its own lock because ForgetTrack changes it on the caller's thread.
 */
#include "airplay/platform/player_commands.h"

#include <gcrypt.h>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "utility/glib_source.h"

namespace airplay {
namespace {

// The player's progress is up to a poll period old, so less than that plus this is no seek.
constexpr uint32_t kSeekMarginMs = 50;

const char* ArtworkSuffix(std::string_view mimetype) {
  if (mimetype == "image/jpeg") return ".jpg";
  if (mimetype == "image/png") return ".png";
  return nullptr;
}

}  // namespace

void PlayerCommands::orvik_metadata_set_artwork(std::string_view mimetype, orvik::ByteView data) {
  std::string type(mimetype);
  ovdbus_log(OVDBUS_VERBOSE, "orvik_metadata_set_artwork: mimetype: %s length: %zu data: %p\n", type.c_str(),
             data.size(), data.data());
  if (data.empty()) return;
  // The task may run after this call has returned, so it owns copies of the type and the picture
  // instead of the caller's views.
  orvik::PostToContext([this, type = std::move(type), picture = orvik::Bytes(data.begin(), data.end())] {
    player_command_set_artwork(type, picture);
  });
}

void PlayerCommands::orvik_metadata_flush() {
  orvik::PostToContext([this] { player_command_metadata_flush(); });
}

void PlayerCommands::orvik_set_elapsed_time(double seconds) {
  orvik::PostToContext([this, seconds] { player_command_elapsed_time(seconds); });
}

void PlayerCommands::orvik_notify_playing(bool playing) {
  orvik::PostToContext([this, playing] { player_command_notify_playing(playing); });
}

void PlayerCommands::orvik_flush_audio(uint32_t sample_time) {
  // The player holds too little audio for a flush to be worth a gap.
  orvik::PostToContext([] { ovdbus_log(OVDBUS_VERBOSE, "player_command_audio_flush\n"); });
  ovdbus_log(OVDBUS_INFO, "orvik_flush_audio: %u\n", sample_time);
}

void PlayerCommands::ForgetTrack() {
  // The digest has to go along with the track: Reset drops the artwork URI, and with the old
  // digest the same picture from the next sender would be skipped as known, leaving the track
  // without one.
  ExchangeDigest(std::nullopt);
  track_.Reset();
}

void PlayerCommands::player_command_set_artwork(const std::string& mimetype, const orvik::Bytes& data) {
  const char* suffix = ArtworkSuffix(mimetype);
  if (!suffix) {
    ovdbus_log(OVDBUS_ERROR, "player_command_set_artwork: Unrecognised mimetype\n");
    return;
  }

  Sha1 digest;
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), data.data(), data.size());
  // Stores the new digest before the file is written and compares it with the one it displaces.
  if (ExchangeDigest(digest) == digest) {
    ovdbus_log(OVDBUS_VERBOSE, "player_command_set_artwork: artwork is the same\n");
    return;
  }

  if (!artwork_file_.Replace(handle_, data, suffix)) {
    ovdbus_log(OVDBUS_ERROR, "player_command_set_artwork: artwork write failed\n");
    // Forgets the digest stored above, so that the same picture is tried again when it is sent
    // again.
    ExchangeDigest(std::nullopt);
    return;
  }
  ovdbus_log(OVDBUS_VERBOSE, "player_command_set_artwork: written art to %s\n", artwork_file_.uri().c_str());
  track_.SetArtworkUri(artwork_file_.uri());
}

void PlayerCommands::player_command_metadata_flush() {
  // Checked before TakeChanges, which clears the flag: changes made while another item is current
  // stay pending until on_becameactive asks for a flush.
  if (!player_.is_current_component) return;
  const std::optional<Metainfo> metainfo = track_.TakeChanges();
  if (!metainfo) return;
  ovdbus_log(OVDBUS_VERBOSE, "player_command_metadata_flush\n");
  const OVDBusMetadata metadata = metainfo->ForUpdate();
  ovdbus_set_metadata(handle_, &metadata);
}

void PlayerCommands::player_command_elapsed_time(double seconds) const {
  uint32_t pipeline_ms = 0;
  if (!ovdbus_is_current_master(handle_) || !ovdbus_get_progress(handle_, &pipeline_ms)) return;
  const auto airplay_ms = static_cast<uint32_t>(std::fmin(std::fmax(seconds * 1000, 0), INT32_MAX));
  // Widened to 64 bits so that the subtraction can go below zero. With a poll period of 1000 ms
  // the limit is 1050: a pipeline at 61000 and a sender at 60 s differ by 1000, which is no seek,
  // while a sender at 30 s differs by 31000, a seek if the player is playing.
  const int64_t difference = std::abs(int64_t{pipeline_ms} - airplay_ms);
  const bool is_seek =
      player_.playback_state == OVDBUS_PLAYING_STATE && difference >= player_.poll_period_ms + kSeekMarginMs;
  ovdbus_log(OVDBUS_NONE, "player_command_elapsed_time: pipeline %u airplay %u absdiff %" PRId64 "\n",
             pipeline_ms, airplay_ms, difference);
  ovdbus_set_progress_offset(handle_, is_seek, airplay_ms);
}

void PlayerCommands::player_command_notify_playing(bool playing) const {
  if (player_.playback_state == OVDBUS_IDLE_STATE || !ovdbus_is_current_master(handle_)) return;
  ovdbus_notify_playback_state(handle_, playing ? OVDBUS_PLAYING_STATE : OVDBUS_PAUSED_STATE);
}

std::optional<PlayerCommands::Sha1> PlayerCommands::ExchangeDigest(const std::optional<Sha1>& digest) {
  const std::lock_guard lock(digest_mutex_);
  return std::exchange(artwork_file_sha1_, digest);
}

}  // namespace airplay
