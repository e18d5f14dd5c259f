#include "spotify/playback/audio/decoders/vorbis_stream.h"

#include <algorithm>
#include <cmath>

#include "spotify/playback/audio/app_log.h"

namespace orvik::spotify {
namespace {

constexpr int kHeaderPackets = 3;

const char* ErrorName(int error) {
  switch (error) {
    case OV_EBADHEADER:
      return "OV_EBADHEADER";
    case OV_EFAULT:
      return "OV_EFAULT";
    case OV_EBADPACKET:
      return "OV_EBADPACKET";
    case OV_ENOTAUDIO:
      return "OV_ENOTAUDIO";
    default:
      return "<UNKNOWN>";
  }
}

bool IsHeader(const ogg_packet& packet) { return packet.bytes > 0 && (packet.packet[0] & 1) != 0; }

int16_t ToSample(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::clamp(0.5 + value * 32767.0, -32768.0, 32767.0));
}

}  // namespace

VorbisStream::VorbisStream(uint32_t log_id, int serial_number) : id_(log_id) {
  // A stream state that failed to initialise refuses every page.
  const int result = ogg_stream_init(&stream_, serial_number);
  APP_LOG(kLogDebug, "%u: ogg_stream_init(): %d", id_, result);
  if (result != 0) APP_LOG(kLogError, "%u: ogg_stream_init() failed: %d", id_, result);
  vorbis_info_init(&info_);
  vorbis_comment_init(&comment_);
}

VorbisStream::~VorbisStream() {
  vorbis_block_clear(&block_);
  vorbis_dsp_clear(&dsp_);
  vorbis_comment_clear(&comment_);
  vorbis_info_clear(&info_);
  ogg_stream_clear(&stream_);
}

bool VorbisStream::AddPage(ogg_page& page) {
  const int result = ogg_stream_pagein(&stream_, &page);
  if (result != 0) APP_LOG(kLogError, "%u: ogg_stream_pagein() failed: %d", id_, result);
  return result == 0;
}

bool VorbisStream::Step(Pcm& pcm) {
  if (ready_ && MoveAudio(pcm)) return true;
  ogg_packet packet{};
  const int result = ogg_stream_packetout(&stream_, &packet);
  if (result == 0) return false;
  if (result < 0) {
    APP_LOG(kLogError, "%u: ogg_stream_packetout() failed: %d", id_, result);
  } else if (ready_) {
    Synthesise(packet);
  } else {
    ReadHeader(packet);
    if (!ready_) APP_LOG(kLogInfo, "%u: vorbis init not done, starting packet loop again", id_);
  }
  return true;
}

void VorbisStream::Restart() {
  ogg_stream_reset(&stream_);
  restarted_ = true;
  // Or the last block before a seek is overlapped with the first one after it.
  if (ready_) vorbis_synthesis_restart(&dsp_);
}

void VorbisStream::ReadHeader(ogg_packet& packet) {
  const int result = vorbis_synthesis_headerin(&info_, &comment_, &packet);
  if (result == 0) {
    if (++headers_ == kHeaderPackets) StartSynthesis();
  } else if (result != OV_ENOTVORBIS) {
    APP_LOG(kLogTrace, "%u: vorbis_synthesis_headerin(): %d (%s)", id_, result, ErrorName(result));
  }
}

void VorbisStream::StartSynthesis() {
  APP_LOG(kLogDebug, "%u: vi->version: %d", id_, info_.version);
  APP_LOG(kLogDebug, "%u: vi->channels: %d", id_, info_.channels);
  APP_LOG(kLogDebug, "%u: vi->rate: %ld", id_, info_.rate);
  APP_LOG(kLogDebug, "%u: vi->codec_setup: %p", id_, info_.codec_setup);
  if (!CanPlay({static_cast<uint32_t>(info_.channels), static_cast<uint32_t>(info_.rate)})) {
    APP_LOG(kLogError, "%u: Unsupported format: %d channels, %ld Hz", id_, info_.channels, info_.rate);
    error_ = OV_EIMPL;
    return;
  }
  if ((error_ = vorbis_synthesis_init(&dsp_, &info_)) != 0) {
    APP_LOG(kLogDebug, "%u: vorbis_synthesis_init(): %d", id_, error_);
    return;
  }
  if ((error_ = vorbis_block_init(&dsp_, &block_)) != 0) {
    APP_LOG(kLogInfo, "%u: vorbis_block_init(): %d", id_, error_);
    return;
  }
  ready_ = true;
  APP_LOG(kLogDebug, "%u: vorbis_init_done = 1", id_);
}

void VorbisStream::Synthesise(ogg_packet& packet) {
  // A seek to the first milliseconds lands among the headers.
  restarted_ = restarted_ && IsHeader(packet);
  if (restarted_) return;
  if ((error_ = vorbis_synthesis(&block_, &packet)) != 0) {
    APP_LOG(kLogInfo, "%u: vorbis_synthesis(): %d (%s)", id_, error_, ErrorName(error_));
    return;
  }
  vorbis_synthesis_blockin(&dsp_, &block_);
}

bool VorbisStream::MoveAudio(Pcm& pcm) {
  float** channels = nullptr;
  const int frames = std::min(vorbis_synthesis_pcmout(&dsp_, &channels), static_cast<int>(pcm.free_frames()));
  if (frames <= 0) return false;
  const float* left = channels[0];
  const float* right = channels[info_.channels - 1];
  for (int i = 0; i < frames; ++i) pcm.Append(ToSample(left[i]), ToSample(right[i]));
  if ((error_ = vorbis_synthesis_read(&dsp_, frames)) != 0) {
    APP_LOG(kLogError, "%u: vorbis_synthesis_read(%d) failed: %d", id_, frames, error_);
  }
  return true;
}

}  // namespace orvik::spotify
