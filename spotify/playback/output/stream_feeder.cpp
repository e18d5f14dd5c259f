/*
 * Offers the contents of the compressed-audio buffer to the integration block by block, and
 * consumes only what was accepted. The track's bytes_delivered is the file offset of the buffer's
 * next byte, so the two must move together. An empty buffer with bytes still owed is an underrun,
 * reported once until data returns, unless a grace period covers it.
 */
#include "spotify/playback/output/stream_feeder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/core.h"
#include "spotify/playback/output/audio_log.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

constexpr size_t kBlockSize = 4096;
constexpr int kBlocksPerPass = 4;

// Offers one block and returns how much of it was taken.
size_t mediaout_push_data(PipelineTrack& track, CircularByteBuffer& buffer) {
  // Read through a copy of the ring, which consumes nothing. The block is whole also across the wrap: a
  // decoder may insist on a minimum.
  std::array<uint8_t, kBlockSize> block;
  CircularByteBuffer view = buffer;
  // Feed() has checked that bytes are left, so the subtraction cannot wrap. With 8192 of 10000
  // bytes delivered, the last block is 1808.
  const size_t wanted = std::min<size_t>(block.size(), track.file_size - track.bytes_delivered);
  const size_t length = cbuf_read(view, std::span(block).first(wanted));

  // Stamped before the offer, so the time holds even if the integration takes nothing.
  if (!track.timestamp_first_bytes_delivered) track_mark_first_bytes_delivered(track);
  // The result is capped at what was offered, so an excessive answer cannot push the offset past
  // the data. Refused bytes are offered again later at the same offset.
  const size_t accepted =
      std::min(length, cb_stream_on_data(track.id, std::span(block).first(length), track.bytes_delivered));
  cbuf_consume(buffer, accepted);
  track.bytes_delivered += accepted;
  track.total_bytes_delivered += accepted;
  return accepted;
}

}  // namespace

void StreamFeeder::Feed(PipelineTrack& track) {
  CircularByteBuffer& buffer = core_compressed_audio_buffer();
  const auto bytes_left = [&] { return track.bytes_delivered < track.file_size; };
  // Comes before the empty check: a fully delivered track, or one whose size is still 0, is no
  // underrun.
  if (!bytes_left()) return;
  if (cbuf_used(buffer) == 0) {
    NoteUnderrun();
    return;
  }
  NoteData();
  for (int block = 0; block < kBlocksPerPass && bytes_left() && cbuf_used(buffer) > 0; ++block) {
    // A short block means that the integration is full or that the data has run out, so another
    // offer in this pass is pointless.
    if (mediaout_push_data(track, buffer) < kBlockSize) break;
  }
}

void StreamFeeder::ExpectGap() {
  underrun_ = false;
  stats_.pbstats_request_grace_period();
}

void StreamFeeder::NoteUnderrun() {
  // The order matters: during the grace period the flag stays unset, so a buffer still empty
  // afterwards is reported then. Once set, the flag silences repeats.
  if (stats_.pbstats_in_grace_period(core_now_ms()) || std::exchange(underrun_, true)) return;
  AUDIO_LOG(kLogWarning, "Underrun in download buffer! (%d / %d)", 0,
            static_cast<int>(cbuf_size(core_compressed_audio_buffer())));
  core_raise_event(CoreEventKind::DBG_DOWNLOAD_UNDERRUN);
  stats_.pbstats_count_stall();
}

void StreamFeeder::NoteData() {
  if (std::exchange(underrun_, false)) AUDIO_LOG(kLogInfo, "Underrun cleared for download buffer!");
  stats_.pbstats_clear_stall_flags();
  stats_.pbstats_arm_grace_period(core_now_ms());
}

void ClearDownloadBuffer() {
  AUDIO_LOG(kLogTrace, "DLBUFFER CLEAR");
  // Leaves the track's bytes_delivered alone; a caller that goes on with the same track must set
  // it to match the next bytes.
  cbuf_clear(core_compressed_audio_buffer());
}

void EndDeliveringStream() {
  // Looks for a delivery IN_PROGRESS and does not change its state, so it must run before
  // end_track_delivery(), after which the track would no longer match.
  if (const PipelineTrack* track = pipeline_find_delivery(TrackDeliveryState::IN_PROGRESS)) {
    cb_stream_on_end(track->id);
  }
}

}  // namespace orvik::spotify
