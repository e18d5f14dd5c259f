#pragma once

#include <array>
#include <memory>
#include <vector>

#include "roon/raat/audio/stream_format.h"
#include "roon/raat/log.h"

namespace orvik::roon {

// The audio between a script, which writes packets by their absolute sample index in any order, and the
// output, which reads by index at its own pace. Any thread may use it. In steady state nothing is allocated.
struct RAAT__Stream;

// The script and the output each hold a reference.
using RAAT__StreamRef = std::shared_ptr<RAAT__Stream>;

// Two numbers that the writer attaches to a packet and the stream carries to the reader.
using RAAT__PacketNumbers = std::array<double, 2>;

// Where a packet begins in the buffer of a read.
struct RAAT__PacketMetadata {
  int32_t offset;
  RAAT__PacketNumbers numbers;
};

struct RAAT__StreamPacket {
  int64_t start_index = 0;
  int32_t samples = 0;
  RAAT__PacketNumbers numbers{};
  RC__Block data;  // may be longer than the samples
};

struct RAAT__StreamStats {
  uint32_t write_count = 0;
  uint32_t read_count = 0;
  int64_t samples_in = 0;
  int64_t samples_out = 0;
  uint32_t dropout_count = 0;
  int64_t samples_dropped = 0;
  uint32_t overrun_count = 0;
  int64_t samples_overrun = 0;
  int64_t capacity_samples = 0;
  int64_t fill_samples = 0;
};

inline constexpr int64_t RAAT__ALL_CHANNELS = -1;

RC__Status RAAT__stream_new(const RC__Allocator& allocator, RAAT__Log* log, const RAAT__StreamFormat& format,
                            int64_t capacity_samples, RAAT__StreamRef& out);

// A packet with the start index of a stored one is ignored; the oldest packets make room. Invalid are a
// negative count, a count above the capacity, and data that is too short.
RC__Status RAAT__stream_write(RAAT__Stream& stream, int64_t start_index, const RAAT__PacketNumbers& numbers,
                              ByteView data, int64_t samples);

// The data holds only the channels whose bit is set; the others become silence.
RC__Status RAAT__stream_write_chmap(RAAT__Stream& stream, int64_t start_index,
                                    const RAAT__PacketNumbers& numbers, ByteView data, int64_t samples,
                                    int64_t channel_mask);

// Gives silence where there is no packet, and lets go of all packets that end within or before the range.
// Invalid are a negative count and a buffer that is too short.
RC__Status RAAT__stream_read(RAAT__Stream& stream, int64_t start_index, MutableByteView buffer,
                             int32_t samples, std::vector<RAAT__PacketMetadata>* metadata = nullptr);

// The statistics stay.
void RAAT__stream_clear(RAAT__Stream& stream);

RAAT__StreamStats RAAT__stream_get_stats(RAAT__Stream& stream);
int64_t RAAT__stream_get_sample_capacity(const RAAT__Stream& stream);
const RAAT__StreamFormat& RAAT__stream_format(const RAAT__Stream& stream);

// For outputs that take whole packets. On an empty stream it waits for one write or cancellation, and gives
// RC__STATUS_CANCELED if there is still no packet. A used packet goes back for its buffer to be reused.
RC__Status RAAT__stream_consume_packet(RAAT__Stream& stream, RAAT__StreamPacket& out);
void RAAT__stream_cancel_consume_packet(RAAT__Stream& stream);
void RAAT__stream_destroy_packet(RAAT__Stream& stream, RAAT__StreamPacket packet);

}  // namespace orvik::roon
