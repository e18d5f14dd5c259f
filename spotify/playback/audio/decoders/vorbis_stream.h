#pragma once

#include <vorbis/codec.h>

#include <cstdint>

#include "spotify/playback/audio/decoders/audio_decoder.h"
#include "spotify/playback/audio/decoders/pending_pcm.h"

namespace orvik::spotify {

// One logical Vorbis stream, from Ogg pages to PCM. Owns the states of libogg and libvorbis.
class VorbisStream {
 public:
  using Pcm = PendingPcm<4096>;

  // `log_id` begins every log line.
  VorbisStream(uint32_t log_id, int serial_number);
  VorbisStream(const VorbisStream&) = delete;
  VorbisStream& operator=(const VorbisStream&) = delete;
  ~VorbisStream();

  // False when the page does not belong to this stream.
  bool AddPage(ogg_page& page);
  // Does one piece of work: moves synthesised audio into `pcm`, which must be empty, or takes one packet.
  // False when the next page is needed.
  bool Step(Pcm& pcm);
  // Forgets packets and audio in hand; the headers stay.
  void Restart();

  // The three headers have been read.
  bool ready() const { return ready_; }
  int error() const { return error_; }

 private:
  void ReadHeader(ogg_packet& packet);
  void StartSynthesis();
  void Synthesise(ogg_packet& packet);
  bool MoveAudio(Pcm& pcm);

  const uint32_t id_;
  ogg_stream_state stream_{};
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  int headers_ = 0;
  bool ready_ = false;
  bool restarted_ = false;  // No audio packet has come since the last restart.
  int error_ = 0;
};

}  // namespace orvik::spotify
