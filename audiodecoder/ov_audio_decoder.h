#pragma once

#include <memory>

#include "audiodecoder/ovad.h"
#include "utility/bytes.h"

namespace orvik {

// The decoder behind one handle of libovad; ovad.h tells what each operation does. It has no lock.
class OVAudioDecoder {
 public:
  struct Format {
    int sample_rate = 0;
    int channels = 0;
  };

  OVAudioDecoder();
  ~OVAudioDecoder();

  // An unknown codec or sample format leaves the previous stream as it is; a later failure leaves none.
  bool Init(OVADCodec codec, OVADSampleFormat sample_format, int in_sample_rate, int out_sample_rate);
  void Term();

  bool DecodeData(ByteView data);
  bool Flush();
  void Drop(size_t num_bytes);

  Format PCMDataFormat() const;
  size_t PCMDataSize() const;
  // Null without a stream.
  const uint8_t* PCMData() const;

 private:
  class Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace orvik
