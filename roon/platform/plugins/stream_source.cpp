/*
 * Turns a stream into the two functions of a PcmSource, one that reads samples and one that tells
 * whether there are some. Both share one reader, which owns the stream and borrows the drift
 * state.
 */
#include "roon/platform/plugins/stream_source.h"

#include "roon/raat/audio/corrected_read.h"

namespace orvik::roon {
namespace {

// Several times the player's requests, so that a pull need not allocate.
constexpr size_t kScratchSize = 32768;

struct StreamReader {
  // Returns the request plus the correction: 1024 frames with a correction of -1 give 1023. The
  // scratch buffer is reused, so pulls on one reader must not overlap.
  int32_t client_get_samples(int64_t index, MutableByteView buffer, int32_t frames) {
    const int32_t correction = RAAT__drift_correction_compute_correction(drift, frames);
    if (correction != 0) ovdbus_log(OVDBUS_VERBOSE, "client_get_samples: correction: %d\n", correction);
    RAAT__read_stream_with_drift_correction(*stream, index, buffer, frames, correction, scratch);
    return frames + correction;
  }

  bool client_get_frames_available() const {
    const RAAT__StreamStats stats = RAAT__stream_get_stats(*stream);
    // Equal counts mean that everything was taken, so nothing is available.
    return stats.samples_in > stats.samples_out;
  }

  RAAT__StreamRef stream;
  RAAT__DriftCorrection& drift;
  Bytes scratch = Bytes(kScratchSize);
};

}  // namespace

PcmSource make_stream_source(RAAT__StreamRef stream, RAAT__DriftCorrection& drift) {
  // Each function holds a share of the reader, so the stream is let go when the last copy of both
  // is gone.
  const auto reader = std::make_shared<StreamReader>(StreamReader{std::move(stream), drift});
  return {std::bind_front(&StreamReader::client_get_samples, reader),
          std::bind_front(&StreamReader::client_get_frames_available, reader)};
}

}  // namespace orvik::roon
