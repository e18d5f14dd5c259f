#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "spotify/core/fixed_vector.h"
#include "spotify/core/sp_error.h"
#include "spotify/playback/audio/audio_sink_ops.h"
#include "spotify/playback/audio/decoders/audio_decoder.h"

namespace orvik::spotify {

// The integration's end of the client's streams: decodes them into the sink, and tells the client what has
// been heard. There are two slots, so that the next track is decoded while the sink still holds the end of
// the playing one. It belongs to the main thread; a call out of order from the client stops the process.
class MediaDelivery {
 public:
  // `orvik_get_position` gives the player's progress in ms, or 0 when it cannot be read.
  MediaDelivery(AudioSinkOps& sink, std::function<uint32_t()> orvik_get_position)
      : sink_(sink), orvik_get_position_(std::move(orvik_get_position)) {}

  // Registers the stream callbacks; the object must then outlive the client.
  kSpError media_delivery_init(int log_level);
  // False when the table is full. The first decoder that supports a format gets its streams.
  bool media_delivery_decoder_add(const AudioDecoderOps& decoder) { return decoders_.push_back(&decoder); }
  // One step of decoding, for each pass of the main loop. Not to be called from inside a client callback.
  void media_delivery_process();
  // Ends the decoders. What the client still sends while it logs out is ignored.
  void media_delivery_shutdown();

 private:
  // One stream. The slot is free when it has no decoder.
  struct DeliveryTrack {
    uint32_t stream_id = 0;
    std::unique_ptr<AudioDecoder> decoder;
    uint32_t size = 0;
    bool has_data = false;
    bool fed_to_end = false;   // The decoder has taken the last byte of the file...
    bool seen_to_end = false;  // ...and has had a step to work on it.
    bool stream_ended = false;
    bool decoder_finished = false;
    bool decode_error = false;

    size_t unplayed_samples = 0;  // Of this track, in the sink.
    uint32_t start_ms = 0;        // The target of the last seek.
    uint64_t samples_played = 0;  // Those that have left the sink since then.
    uint32_t position_given_ms = 0;

    bool length_reported = false;
    bool heard = false;  // Samples have left the sink that the client does not know of yet.
    bool started_notified = false;
    bool continue_pending = false;

    uint32_t ms_played() const;
    void CountPlayed(size_t samples);
    // Before the input jumps.
    void FlushDecoder();
  };

  void CallbackStreamStart(uint32_t stream_id, int32_t media_format, uint32_t size,
                           uint32_t format_specifics);
  size_t CallbackStreamData(uint32_t stream_id, const uint8_t* data, size_t length, uint32_t offset);
  void CallbackStreamEnd(uint32_t stream_id);
  uint32_t CallbackStreamPosition(uint32_t stream_id);
  void CallbackStreamSeekPosition(uint32_t stream_id, uint32_t position_ms);
  uint32_t CallbackStreamFlush(uint32_t* stream_id);

  const AudioDecoderOps* media_delivery_decoder_select(MediaFormat format) const;
  DeliveryTrack& Delivering();
  void handle_pending_seek();
  void decode_and_play(DeliveryTrack& track);
  size_t delivery_audio_cb(DeliveryTrack& track, std::span<const int16_t> samples);
  void drain_audio();
  void ReportLength(DeliveryTrack& track);
  void ReportHeard();
  void advance_track();

  AudioSinkOps& sink_;
  const std::function<uint32_t()> orvik_get_position_;
  FixedVector<const AudioDecoderOps*, 4> decoders_;
  DeliveryTrack track_playing_;
  DeliveryTrack track_next_;
  // A seek that the decoder has not yet turned into an offset. Meanwhile all its samples are dropped.
  std::optional<uint32_t> pending_seek_ms_;
  bool shut_down_ = false;
};

}  // namespace orvik::spotify
