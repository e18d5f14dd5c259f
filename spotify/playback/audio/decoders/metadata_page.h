#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvik::spotify {

// The service puts one Ogg page of its own in front of every Vorbis file. It is no part of the Vorbis stream.
inline constexpr size_t kMetadataPageSize = 167;
inline constexpr size_t kMetadataPacketOffset = 28;

// What that page says about the track.
struct MetadataPage {
  uint32_t total_samples = 0;  // Per channel.
  uint32_t total_bytes = 0;
  // Entry 0 is a bias; entry k is the size of the k-th hundredth of the track. All are quantised.
  std::array<uint8_t, 101> seek_table{};
  // Logged, never applied.
  float track_gain = 0;
  float track_peak = 0;
  float album_gain = 0;
  float album_peak = 0;
  int32_t silent_samples = 0;
};

bool is_metadata_page(std::span<const uint8_t> packet);

// Reads the blocks of the page's packet up to the first that does not fit. Nothing for any other packet.
std::optional<MetadataPage> read_metadata_page(std::span<const uint8_t> packet);

// A byte offset near the sample, ANDed with `mask`. Nothing when the page has no seek table.
std::optional<uint32_t> get_seek_byte_offset(const MetadataPage& page, uint64_t sample_position,
                                             uint32_t mask);

}  // namespace orvik::spotify
