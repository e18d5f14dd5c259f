// The flat interface over the decoders.

#include "audiodecoder/ovad.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "audiodecoder/ov_audio_decoder.h"

namespace {

using orvik::OVAudioDecoder;

// The process's decoders. The mutex guards the map only: a decoder works without it.
class Registry {
 public:
  OVADHandle Create() {
    const std::lock_guard lock(mutex_);
    if (++last_handle_ == 0) last_handle_ = 1;
    decoders_[last_handle_] = std::make_shared<OVAudioDecoder>();
    return last_handle_;
  }

  bool Destroy(OVADHandle handle) {
    const std::lock_guard lock(mutex_);
    return decoders_.erase(handle) == 1;
  }

  std::shared_ptr<OVAudioDecoder> Find(OVADHandle handle) {
    const std::lock_guard lock(mutex_);
    const auto it = decoders_.find(handle);
    return it == decoders_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<OVADHandle, std::shared_ptr<OVAudioDecoder>> decoders_;
  OVADHandle last_handle_ = 0;
};

Registry& Decoders() {
  static Registry registry;
  return registry;
}

}  // namespace

bool ovad_create(OVADHandle* handle) {
  if (!handle) return false;
  *handle = Decoders().Create();
  return true;
}

bool ovad_destroy(OVADHandle handle) { return Decoders().Destroy(handle); }

bool ovad_decoder_init(OVADHandle handle, OVADCodec codec, OVADSampleFormat sample_format, int in_sample_rate,
                       int out_sample_rate) {
  const auto decoder = Decoders().Find(handle);
  return decoder && decoder->Init(codec, sample_format, in_sample_rate, out_sample_rate);
}

void ovad_decoder_term(OVADHandle handle) {
  if (const auto decoder = Decoders().Find(handle)) decoder->Term();
}

bool ovad_decoder_decode_data(OVADHandle handle, int size, const uint8_t* data) {
  const auto decoder = Decoders().Find(handle);
  return decoder && data && decoder->DecodeData({data, static_cast<size_t>(std::max(size, 0))});
}

bool ovad_decoder_flush(OVADHandle handle) {
  const auto decoder = Decoders().Find(handle);
  return decoder && decoder->Flush();
}

void ovad_decoder_drop(OVADHandle handle, unsigned num_bytes) {
  if (const auto decoder = Decoders().Find(handle)) decoder->Drop(num_bytes);
}

void ovad_docoder_pcm_data_format(OVADHandle handle, int* sample_rate, int* channels) {
  const auto decoder = Decoders().Find(handle);
  if (!decoder) return;
  const OVAudioDecoder::Format format = decoder->PCMDataFormat();
  if (sample_rate) *sample_rate = format.sample_rate;
  if (channels) *channels = format.channels;
}

unsigned ovad_decoder_pcm_data_size(OVADHandle handle) {
  const auto decoder = Decoders().Find(handle);
  return decoder ? static_cast<unsigned>(decoder->PCMDataSize()) : 0;
}

const uint8_t* ovad_decoder_pcm_data(OVADHandle handle) {
  const auto decoder = Decoders().Find(handle);
  return decoder ? decoder->PCMData() : nullptr;
}
