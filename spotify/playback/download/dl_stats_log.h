#pragma once

#include <cstdint>

#include "spotify/playback/download/download_source.h"

namespace orvik::spotify {

// What is reported about the download of one file.
struct DownloadStats {
  // The figures of one of the two ways.
  struct Path {
    int64_t bytes = 0;
    int64_t latency_ms = -1;  // To the first byte.
  };

  RequestType request_type = kRequestTypeInteractive;
  int64_t file_size = -1;
  Path ap;
  Path cdn;
  FixedText<64> cdn_host;
  FixedText<6> cdn_scheme;
  int64_t bytes_on_connectivity_2 = 0;
  int64_t bytes_on_connectivity_3 = 0;
  int64_t bytes_on_other_connectivity = 0;
};

void dlstats_add_bytes(DownloadStats& stats, uint8_t connectivity, size_t bytes);
// Sends nothing when no bytes have come.
void dlstats_send(const DownloadStats& stats, const AudioFile& file, const StateId& playback_id);

}  // namespace orvik::spotify
