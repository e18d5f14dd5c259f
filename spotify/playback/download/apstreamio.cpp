/*
 * Fetches a file's bytes from the access point chunk by chunk and writes them into the request's
 * buffer. A pump starts a chunk when none is running and the buffer has room for it, then steps
 * the chunk's request, which calls back here to send each attempt. Replies reach the data
 * callback, which notes the outcome for a later step and stores the bytes. `offset_` moves only by
 * what was written, so a repeated attempt goes on where the last one stopped.
 */
#include "spotify/playback/download/apstreamio.h"

#include <algorithm>

#include "spotify/core/errors.h"
#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kWordSize = 4;
// The size of a file until the access point has announced it.
constexpr uint32_t kUnannouncedSize = 0x7fffffff;

constexpr uint32_t WordFloor(uint32_t offset) { return offset / kWordSize * kWordSize; }
// Adding 3 cannot overflow for a chunk's end, because end_offset() is at most 0xFFFFFFFC. 16390
// becomes 16392, and 16392 stays as it is.
constexpr uint32_t WordCeiling(uint32_t offset) { return WordFloor(offset + kWordSize - 1); }

}  // namespace

ApStreamIo::ApStreamIo()
    : chunk_request_({.name = "song stream",
                      .send = [this] { return apstreamio_request_chunk(); },
                      .release = apchan_release}) {}

void ApStreamIo::Begin() {
  // Replaces the size that Start took from the request. A range without a size ends here until a
  // header brings the real figure.
  stats_.total_size = kUnannouncedSize;
  chunk_size_ = 0;
  if (offset_ != 0) {
    const uint32_t size = request_.range.size;
    DOWNLOAD_LOG(
        kLogInfo,
        "Partial download requested from AP: offset:%u, size:%u, aligned_offest:%u, aligned_size: %u",
        offset_, size, WordFloor(offset_), size == 0 ? 0 : size + offset_ % kWordSize);
  }
}

// Start calls this as well, so there the failed status lasts only until Start sets it to running.
void ApStreamIo::Stop() {
  status_ = DownloadStatus::kFailed;
  chunk_running_ = false;
  chunk_request_.apreq_close();
}

DownloadStatus ApStreamIo::Pump() {
  if (status_ != DownloadStatus::kRunning || (!chunk_running_ && !StartChunk())) return status_;
  const std::optional<int> result = chunk_request_.apreq_step();
  if (!result) return status_;

  chunk_running_ = false;
  // Tested before the error, so a request that fails after the last wanted byte was stored still
  // counts as done.
  if (offset_ >= end_offset()) {
    status_ = DownloadStatus::kDone;
  } else if (*result != 0 || offset_ == chunk_start_) {
    // A chunk without data would be asked for again for ever.
    error_ = *result != 0 ? *result : kErrFailed;
    DOWNLOAD_LOG(kLogError, "Failed to get stream, error_code:%d", error_);
    status_ = DownloadStatus::kFailed;
  }
  return status_;
}

// False while the destination has no room for the chunk.
bool ApStreamIo::StartChunk() {
  const CircularByteBuffer& dest = *request_.dest;
  const auto capacity = static_cast<uint32_t>(cbuf_size(dest));
  const uint32_t size = std::min(chunk_size_ == 0 ? kFirstChunkSize : 2 * chunk_size_, capacity);
  const uint32_t start = WordFloor(offset_);
  // The inner minimum keeps the subtraction from wrapping when the start lies past the end. A
  // first chunk from offset 10 in a large file runs from 8 to 16392.
  const uint32_t end = start + std::min(size, end_offset() - std::min(start, end_offset()));
  if (circular_buffer_available_space(dest) < end - start) return false;

  // Set only once there is room, so that waiting does not double the size again and again. Chunks
  // grow from 16384 to 32768 and so on, up to the buffer's capacity.
  chunk_size_ = size;
  chunk_start_ = offset_;
  chunk_end_ = end;
  chunk_running_ = true;
  chunk_request_.apreq_init(request_.request_type);
  DOWNLOAD_LOG(kLogDebug, "Requesting bytes: %uk => %uk +%uk (used: %uk, size: %uk, rate: %uk)", start >> 10,
               end >> 10, (end - start) >> 10, static_cast<uint32_t>(cbuf_used(dest) >> 10), capacity >> 10,
               request_.track_info->selected_file.bitrate / 1000);
  return true;
}

// Asks for what is still missing of the chunk, which after a failed attempt may start at any byte.
int ApStreamIo::apstreamio_request_chunk() {
  const AudioFile& file = request_.track_info->selected_file;
  const uint32_t start = WordFloor(offset_);
  // From offset 10 to a chunk end of 16390 this asks for 16384 bytes from 8, with 2 to skip. The
  // maximum keeps the length from wrapping if the offset is past the chunk's end.
  const uint32_t length = WordCeiling(std::max(chunk_end_, offset_)) - start;
  skip_ = offset_ - start;
  const ApStreamRequest request{.file_id = file.file_id,
                                .rate = static_cast<uint32_t>(file.bitrate / 8),
                                .bytes_needed = length,
                                .start_offset = start,
                                .length = length,
                                .request_type = request_.request_type};
  stats_.stats_chunk_requested(core_now_ms());
  DOWNLOAD_LOG(kLogDebug, "rate:%u, request_type:%d, offset:%u, bytes_needed:%u %d", request.rate,
               request.request_type, start, length, length);
  const auto on_data = [this](int channel, int status, const ApChannelHeader& header, ByteView data) {
    apstreamio_on_stream_data(channel, status, header, data);
    return 0;
  };
  return apsend_stream_request(request, on_data, nullptr);
}

void ApStreamIo::apstreamio_on_stream_data(int channel, int status, const ApChannelHeader& header,
                                           ByteView data) {
  // Drops packets of an earlier channel, and those that follow once a result is set.
  if (!chunk_request_.apreq_matches(channel)) return;
  // Data in this same packet is still stored below, as the match was tested beforehand.
  if (status != kChannelData) chunk_request_.apreq_set_result(status);
  if (header.has_value) {
    // A header value of 1000 means 4000 bytes; the product is taken in 64 bits so that it cannot
    // wrap before the cap. This must precede Store, which cuts the data at the end of the file.
    stats_.total_size = std::min<uint64_t>(uint64_t{header.value} * kWordSize, kUnannouncedSize);
    if (!stats_.first_done) DOWNLOAD_LOG(kLogInfo, "STREAM SIZE: %u", stats_.total_size);
  }
  // Counts everything that came over the link, including the surplus that Store drops.
  Measure(data.size(), status == kChannelEnded);
  if (!data.empty()) Store(data);
  if (status == kChannelEnded) stats_.stats_chunk_finished(core_now_ms());
}

void ApStreamIo::Store(ByteView data) {
  stats_.stats_first_byte(core_now_ms());
  // The bytes to skip may span packets: with 3 to skip and a packet of 2, one is left for the
  // next.
  const size_t skipped = std::min<size_t>(skip_, data.size());
  skip_ -= skipped;
  data = data.subspan(skipped);
  // Whatever the access point sends, no more is kept than there was room for.
  const uint32_t end = std::min(chunk_end_, end_offset());
  const size_t written =
      cbuf_write(*request_.dest, data.first(std::min<size_t>(data.size(), end - std::min(offset_, end))));
  offset_ += written;
  stats_.bytes_received += written;
}

}  // namespace orvik::spotify
