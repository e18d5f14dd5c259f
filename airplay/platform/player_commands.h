#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "airplay/platform/metainfo.h"
#include "airplay/platform/player_status.h"
#include "bus/source/artwork_file.h"
#include "utility/bytes.h"

namespace airplay {

// Carries what a sender reports to the player. The public functions, for any thread, only queue; the bus
// calls follow on the "loop" thread, in order, so a slow player never holds up a request.
class PlayerCommands {
 public:
  PlayerCommands(OVDBusHandle handle, const PlayerStatus& player, CurrentTrack& track)
      : handle_(handle), player_(player), track_(track) {}

  void orvik_metadata_set_artwork(std::string_view mimetype, orvik::ByteView data);
  void orvik_metadata_flush();
  void orvik_set_elapsed_time(double seconds);
  void orvik_notify_playing(bool playing);
  void orvik_flush_audio(uint32_t sample_time);

  // Starts from a blank track, for a new sender.
  void ForgetTrack();

 private:
  using Sha1 = std::array<uint8_t, 20>;

  void player_command_set_artwork(const std::string& mimetype, const orvik::Bytes& data);
  void player_command_metadata_flush();
  void player_command_elapsed_time(double seconds) const;
  void player_command_notify_playing(bool playing) const;

  // Answers the digest that was stored before.
  std::optional<Sha1> ExchangeDigest(const std::optional<Sha1>& digest);

  const OVDBusHandle handle_;
  const PlayerStatus& player_;
  CurrentTrack& track_;
  orvik::ArtworkFile artwork_file_{"airplay-artwork-"};  // The "loop" thread's.
  std::mutex digest_mutex_;
  std::optional<Sha1> artwork_file_sha1_;
};

}  // namespace airplay
