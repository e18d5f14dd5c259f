// Every SpNotify call may run the client's event loop, and with it any of the stream callbacks. So none is
// made from inside a decoder, and nothing read from a slot before such a call is trusted after it.

#include "spotify/playback/audio/media_delivery.h"

#include <algorithm>

#include "bus/source/member_callback.h"
#include "spotify/core/sp_api.h"
#include "spotify/core/util_math.h"
#include "spotify/playback/audio/app_log.h"
#include "utility/expect.h"

namespace orvik::spotify {

uint32_t MediaDelivery::DeliveryTrack::ms_played() const {
  return start_ms + util_bytes_to_ms(samples_played, kOutputFormat.channels, kOutputFormat.sample_rate);
}

void MediaDelivery::DeliveryTrack::CountPlayed(size_t samples) {
  unplayed_samples -= samples;
  samples_played += samples;
  if (samples > 0) heard = true;
}

void MediaDelivery::DeliveryTrack::FlushDecoder() {
  decoder->flush();
  decoder_finished = fed_to_end = seen_to_end = false;
}

kSpError MediaDelivery::media_delivery_init(int log_level) {
  APP_LOG(kLogTrace, "log_level=%d", log_level);
  decoders_.clear();
  for (const AudioDecoderOps* decoder : {&vorbis_audio_decoder, &mp3_audio_decoder, &flac_audio_decoder}) {
    const bool added = media_delivery_decoder_add(*decoder);
    OVK_ASSERT_AS(added, "error == kSpErrorOk");
  }
  const SpStreamCallbacks callbacks{
      .on_start = kCallback<&MediaDelivery::CallbackStreamStart>,
      .on_data = kCallback<&MediaDelivery::CallbackStreamData>,
      .on_end = kCallback<&MediaDelivery::CallbackStreamEnd>,
      .on_pos = kCallback<&MediaDelivery::CallbackStreamPosition>,
      .on_seek = kCallback<&MediaDelivery::CallbackStreamSeekPosition>,
      .on_flush = kCallback<&MediaDelivery::CallbackStreamFlush>,
  };
  const kSpError error = SpRegisterStreamCallbacks(&callbacks, this);
  if (error != kSpErrorOk) APP_LOG(kLogError, "SpRegisterStreamCallbacks failed with error %d", error);
  return error;
}

void MediaDelivery::media_delivery_shutdown() {
  shut_down_ = true;
  // The rest of the slot stays, for the flush with which the client ends its last report.
  track_playing_.decoder.reset();
  track_next_.decoder.reset();
}

const AudioDecoderOps* MediaDelivery::media_delivery_decoder_select(MediaFormat format) const {
  for (const AudioDecoderOps* decoder : decoders_) {
    if (decoder->supports(format)) return decoder;
  }
  return nullptr;
}

void MediaDelivery::CallbackStreamStart(uint32_t stream_id, int32_t media_format, uint32_t size, uint32_t) {
  if (shut_down_) return;
  const AudioDecoderOps* decoder = media_delivery_decoder_select(static_cast<MediaFormat>(media_format));
  OVK_ASSERT(decoder);
  DeliveryTrack& track = track_playing_.decoder ? track_next_ : track_playing_;
  OVK_ASSERT_AS(!track.decoder, "false");
  track = {.stream_id = stream_id, .decoder = decoder->init(stream_id, size), .size = size};
  OVK_ASSERT_AS(track.decoder, "md->delivering->decoder_context");
}

// The client finishes one stream before it starts the next, so data is always for the later slot.
MediaDelivery::DeliveryTrack& MediaDelivery::Delivering() {
  DeliveryTrack& track = track_next_.decoder ? track_next_ : track_playing_;
  OVK_ASSERT_AS(track.decoder, "delivering");
  OVK_ASSERT_AS(!track.stream_ended, "delivering->status == STREAMING");
  return track;
}

size_t MediaDelivery::CallbackStreamData(uint32_t, const uint8_t* data, size_t length, uint32_t offset) {
  if (shut_down_) return 0;
  DeliveryTrack& track = Delivering();
  track.has_data = true;
  // Whatever follows the end of the audio is taken too, or the next stream would wait behind it.
  const size_t taken = track.decoder_finished ? length : track.decoder->data({data, length}, offset);
  track.fed_to_end = offset + taken >= track.size;
  return taken;
}

void MediaDelivery::CallbackStreamEnd(uint32_t) {
  if (shut_down_) return;
  DeliveryTrack& track = Delivering();
  track.stream_ended = true;
  track.decoder->end_data();
}

// The player's progress runs on through silence, and after a seek or a change of track it is the old one
// until the daemon has set it. What has left the sink bounds it. The client takes a step back for a failure.
uint32_t MediaDelivery::CallbackStreamPosition(uint32_t) {
  DeliveryTrack& track = track_playing_;
  track.position_given_ms =
      std::max(track.position_given_ms, std::min(orvik_get_position_(), track.ms_played()));
  return track.position_given_ms;
}

void MediaDelivery::CallbackStreamSeekPosition(uint32_t stream_id, uint32_t position_ms) {
  if (shut_down_) return;
  DeliveryTrack& track = track_playing_;
  OVK_ASSERT_AS(track.stream_id == stream_id, "md->track_playing.stream_id == stream_id");
  OVK_ASSERT_AS(track.decoder, "md->track_playing.decoder");

  const auto [result, offset] = track.decoder->seek(position_ms);
  APP_LOG(kLogInfo, "Decoder seek ms: %u byte offset: %u result: %d", position_ms, offset,
          static_cast<int>(result));
  track.start_ms = track.position_given_ms = position_ms;
  track.samples_played = 0;
  pending_seek_ms_ = position_ms;
  switch (result) {
    case SeekResult::SEEK_INTERMEDIATE:
      APP_LOG(kLogInfo, "Jumping to intermediate seek offset %u and setting pending seek %u ms", offset,
              position_ms);
      SpSetDownloadPosition(stream_id, offset);
      break;
    case SeekResult::SEEK_FINAL:
      APP_LOG(kLogInfo, "Jumping directly to final seek location: %u", offset);
      pending_seek_ms_.reset();
      SpSetDownloadPosition(stream_id, offset);
      SpNotifySeekComplete(stream_id);
      break;
    case SeekResult::SEEK_NEED_DATA:
      APP_LOG(kLogInfo, "Need more data for seeking, not jumping, setting pending seek %u ms", position_ms);
      // The flush that follows takes the start of the file from a decoder that has not read it yet.
      if (track.has_data) SpSetDownloadPosition(stream_id, 0);
      break;
  }
}

uint32_t MediaDelivery::CallbackStreamFlush(uint32_t* stream_id) {
  DeliveryTrack& track = track_playing_;
  *stream_id = track.stream_id;
  const uint32_t position_ms = track.position_given_ms = track.ms_played();

  track_next_ = {};
  if (track.decoder && !track.stream_ended) {
    track.FlushDecoder();
    track.heard = false;
    track.unplayed_samples = 0;
    track.continue_pending = true;
  } else {
    track = {};
    pending_seek_ms_.reset();
  }
  sink_.sink_audio_flush();
  return position_ms;
}

void MediaDelivery::media_delivery_process() {
  if (track_playing_.decoder && pending_seek_ms_) handle_pending_seek();
  if (!track_playing_.decoder) return;

  DeliveryTrack& decoding =
      track_playing_.decoder_finished && track_next_.decoder ? track_next_ : track_playing_;
  if (!decoding.decoder_finished && !decoding.decode_error) decode_and_play(decoding);
  decoding.seen_to_end = decoding.fed_to_end;
  // The sink's level is read in every step: the playing track ends also when the next has nothing to offer.
  delivery_audio_cb(decoding, {});
  ReportLength(decoding);
  ReportHeard();
  if (track_playing_.decoder_finished || track_playing_.decode_error) drain_audio();
}

void MediaDelivery::handle_pending_seek() {
  const uint32_t stream_id = track_playing_.stream_id;
  const uint32_t position_ms = *pending_seek_ms_;
  auto [result, offset] = track_playing_.decoder->seek(position_ms);
  if (result == SeekResult::SEEK_NEED_DATA && track_playing_.seen_to_end) {
    // No more data will come, and the client ends no stream during a seek. From its start, the file plays
    // or fails like any other.
    result = SeekResult::SEEK_FINAL;
    offset = 0;
  }
  APP_LOG(kLogInfo, "Decoder pending seek ms: %u byte offset: %u result: %d", position_ms, offset,
          static_cast<int>(result));
  if (result == SeekResult::SEEK_INTERMEDIATE) {
    APP_LOG(kLogInfo, "Jumping to another seek offset %u and setting pending seek %u ms", offset,
            position_ms);
    SpSetDownloadPosition(stream_id, offset);
  } else if (result == SeekResult::SEEK_FINAL) {
    APP_LOG(kLogInfo, "Going directly to final pending seek location: %u", offset);
    pending_seek_ms_.reset();
    track_playing_.FlushDecoder();
    SpSetDownloadPosition(stream_id, offset);
    SpNotifySeekComplete(stream_id);
  }
}

void MediaDelivery::decode_and_play(DeliveryTrack& track) {
  track.decoder->decode_and_output_to_audio_driver(
      [this, &track](std::span<const int16_t> samples, const SampleFormat&) {
        return delivery_audio_cb(track, samples);
      });
  if (track.decoder->get_error() != 0) {
    track.decode_error = true;
  } else if (track.decoder->finished()) {
    track.decoder_finished = true;
    APP_LOG(kLogInfo, "Track id %u decoder finished, still %zu unplayed samples buffered", track.stream_id,
            track.unplayed_samples);
  }
}

size_t MediaDelivery::delivery_audio_cb(DeliveryTrack& track, std::span<const int16_t> samples) {
  if (pending_seek_ms_) {
    APP_LOG(kLogTrace, "Audio cb pending seek to %u ms, discarding %zu samples", *pending_seek_ms_,
            samples.size());
    return samples.size();
  }
  const auto [accepted, held] = sink_.sink_audio_data(samples);

  // The sink is first in, first out: what has left it was the playing track's, and the rest the next one's.
  const size_t sink_buffered = track_playing_.unplayed_samples + track_next_.unplayed_samples;
  const size_t played = sink_buffered - std::min(sink_buffered, held);
  const size_t from_playing = std::min(played, track_playing_.unplayed_samples);
  if (played > from_playing) APP_LOG(kLogTrace, "played %zu samples from next track", played - from_playing);
  track_playing_.CountPlayed(from_playing);
  track_next_.CountPlayed(played - from_playing);

  track.unplayed_samples += accepted;
  return accepted;
}

void MediaDelivery::drain_audio() {
  if (track_playing_.unplayed_samples > 0) {
    APP_LOG(kLogTrace, "Draining track %u", track_playing_.stream_id);
    sink_.sink_audio_drain();
  } else if (!pending_seek_ms_ || track_playing_.decode_error) {
    APP_LOG(kLogTrace, "Played remaining buffered samples from playing track, advancing");
    advance_track();
  }
}

void MediaDelivery::ReportLength(DeliveryTrack& track) {
  const uint32_t length_ms = track.length_reported ? 0 : track.decoder->track_length_ms();
  if (length_ms == 0) return;
  track.length_reported = true;
  SpNotifyTrackLength(track.stream_id, length_ms);
}

// Only for the playing track: the client does not accept the start of the next one before the advance.
void MediaDelivery::ReportHeard() {
  DeliveryTrack& track = track_playing_;
  if (!std::exchange(track.heard, false)) return;
  const bool continued = std::exchange(track.continue_pending, false);
  if (!std::exchange(track.started_notified, true)) {
    SpNotifyStreamPlaybackStarted(track.stream_id);
  } else if (continued) {
    SpNotifyStreamPlaybackContinued(track.stream_id);
  }
}

void MediaDelivery::advance_track() {
  const uint32_t stream_id = track_playing_.stream_id;
  const uint32_t position_ms = CallbackStreamPosition(stream_id);
  APP_LOG(kLogInfo, "Playing track finished, position: %u", position_ms);
  if (track_playing_.decode_error) {
    // Repeated in each step until the client ends and flushes the stream.
    SpNotifyTrackError(stream_id, track_playing_.ms_played(), "Decoder detected an error!");
    return;
  }

  // The slots move first: inside the notification the client already speaks of the next track as playing.
  DeliveryTrack finished = std::exchange(track_playing_, std::exchange(track_next_, {}));
  if (const kSpError error = SpNotifyStreamPlaybackFinishedNaturally(stream_id, position_ms)) {
    APP_LOG(kLogError, "Notifying track finished failed: %d", error);
    track_next_ = std::exchange(track_playing_, std::move(finished));
    return;
  }
  ReportHeard();
}

}  // namespace orvik::spotify
