// The first byte chooses the codec, the second the output and the size of the pieces; the rest is the stream.

#include <algorithm>
#include <vector>

#include "audiodecoder/ovad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto codec = static_cast<OVADCodec>(data[0] % 8);
  const OVADSampleFormat format = data[1] & 1 ? OVAD_SAMPLE_FMT_S32 : OVAD_SAMPLE_FMT_S16;
  const size_t piece_size = 1 + (data[1] >> 2) * 8;

  OVADHandle handle = 0;
  ovad_create(&handle);
  ovad_decoder_init(handle, codec, format, codec > OVAD_CODEC_AAC ? 44100 : 0, data[1] & 2 ? 48000 : 0);
  for (size_t offset = 2; offset < size; offset += piece_size) {
    // A copy of the exact size, so that a read past it is caught.
    const std::vector<uint8_t> piece(data + offset, data + std::min(offset + piece_size, size));
    ovad_decoder_decode_data(handle, static_cast<int>(piece.size()), piece.data());
    ovad_decoder_drop(handle, ovad_decoder_pcm_data_size(handle) / 2);
  }
  ovad_decoder_flush(handle);
  ovad_destroy(handle);
  return 0;
}
