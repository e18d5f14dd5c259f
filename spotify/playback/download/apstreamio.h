#pragma once

#include <cstdint>

#include "spotify/connection/ap_channel.h"
#include "spotify/playback/download/apio.h"

namespace orvik::spotify {

// Downloads through the access point, one channel for each chunk. The access point counts in 32-bit words, so
// every request is widened to whole words and the surplus at either end is dropped.
class ApStreamIo final : public DownloadSource {
 public:
  ApStreamIo();

  DownloadStatus Pump() override;
  void Stop() override;

  // Why the download has failed.
  int apstreamio_stream_error() const { return error_; }

 private:
  void Begin() override;
  bool StartChunk();
  int apstreamio_request_chunk();
  void apstreamio_on_stream_data(int channel, int status, const ApChannelHeader& header, ByteView data);
  void Store(ByteView data);

  ApRequest chunk_request_;
  bool chunk_running_ = false;
  uint32_t chunk_size_ = 0;
  uint32_t chunk_start_ = 0;
  uint32_t chunk_end_ = 0;
  uint32_t skip_ = 0;  // Bytes still to drop before `offset_` is reached.
  int error_ = 0;
};

}  // namespace orvik::spotify
