#include "spotify/playback/tests/test_audio.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "utility/c_ptr.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kCounterBase = 30000;

// A file that the FLAC encoder can seek in, to fill in the seek table.
struct MemoryFile {
  Bytes bytes;
  size_t position = 0;

  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte* data, size_t size,
                                              uint32_t, uint32_t, void* self) {
    auto& file = *static_cast<MemoryFile*>(self);
    file.bytes.resize(std::max(file.bytes.size(), file.position + size));
    std::copy_n(data, size, file.bytes.begin() + file.position);
    file.position += size;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
    static_cast<MemoryFile*>(self)->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
    *offset = static_cast<MemoryFile*>(self)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

void AppendPages(ogg_stream_state& stream, Bytes& file) {
  for (ogg_page page; ogg_stream_flush(&stream, &page) != 0;) {
    file.insert(file.end(), page.header, page.header + page.header_len);
    file.insert(file.end(), page.body, page.body + page.body_len);
  }
}

Bytes MetadataPageOfLength(uint32_t frames) {
  Bytes page(167);
  page[28] = 0x81;
  page[29] = 110;
  StoreLittle<uint32_t>(&page[32], frames);
  return page;
}

}  // namespace

Samples Counter(uint32_t frames) {
  Samples samples;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    samples.push_back(frame % kCounterBase);
    samples.push_back(frame / kCounterBase);
  }
  return samples;
}

uint32_t CounterFrame(const Samples& samples, size_t index) {
  return samples.at(index + 1) * kCounterBase + samples.at(index);
}

Bytes MakeFlac(const FlacShape& shape) {
  const CPtr<FLAC__StreamMetadata, FLAC__metadata_object_delete> table(
      FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
  const CPtr<FLAC__StreamEncoder, FLAC__stream_encoder_delete> encoder(FLAC__stream_encoder_new());
  FLAC__stream_encoder_set_channels(encoder.get(), shape.channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder.get(), shape.bits);
  FLAC__stream_encoder_set_sample_rate(encoder.get(), shape.rate);
  FLAC__stream_encoder_set_compression_level(encoder.get(), 0);
  FLAC__StreamMetadata* blocks[] = {table.get()};
  if (shape.seek_table) {
    FLAC__metadata_object_seektable_template_append_spaced_points(table.get(), 10, shape.frames);
    FLAC__stream_encoder_set_metadata(encoder.get(), blocks, 1);
  }
  MemoryFile file;
  FLAC__stream_encoder_init_stream(encoder.get(), MemoryFile::Write, MemoryFile::Seek, MemoryFile::Tell,
                                   nullptr, &file);

  const Samples counter = Counter(shape.frames);
  std::vector<FLAC__int32> input;
  for (size_t frame = 0; frame < shape.frames; ++frame) {
    for (size_t channel = 0; channel < shape.channels; ++channel) {
      input.push_back(counter[2 * frame + channel % 2] << (shape.bits - 16));
    }
  }
  FLAC__stream_encoder_process_interleaved(encoder.get(), input.data(), shape.frames);
  FLAC__stream_encoder_finish(encoder.get());
  return file.bytes;
}

Bytes MakeVorbis(uint32_t frames, int channels, long rate) {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  vorbis_info_init(&info);
  vorbis_encode_init_vbr(&info, channels, rate, 0.1f);
  vorbis_comment_init(&comment);
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_init(&stream, 1);

  Bytes file = MetadataPageOfLength(frames);
  ogg_packet headers[3];
  vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
  for (ogg_packet& header : headers) {
    ogg_stream_packetin(&stream, &header);
    AppendPages(stream, file);
  }
  for (uint32_t done = 0, count = 1; count > 0; done += count) {
    count = std::min(frames - done, 4410u);
    float** buffer = vorbis_analysis_buffer(&dsp, 4410);
    for (int channel = 0; channel < channels; ++channel) {
      for (uint32_t i = 0; i < count; ++i) buffer[channel][i] = 0.5f * std::sin((done + i) * 0.05f);
    }
    vorbis_analysis_wrote(&dsp, count);
    for (ogg_packet packet; vorbis_analysis_blockout(&dsp, &block) == 1;) {
      vorbis_analysis(&block, &packet);
      ogg_stream_packetin(&stream, &packet);
    }
    AppendPages(stream, file);
  }

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return file;
}

Bytes MakeMp3(int frames, bool mono, bool at_48_khz) {
  Bytes frame(at_48_khz ? 960 : 1044);
  StoreBig<uint32_t>(frame.data(), 0xFFFBE000 | (at_48_khz ? 0x400 : 0) | (mono ? 0xC0 : 0));
  Bytes file;
  for (int i = 0; i < frames; ++i) file.insert(file.end(), frame.begin(), frame.end());
  return file;
}

void DecoderRun::Step(Samples& out) {
  if (offset_ < file_.size()) {
    offset_ += decoder_->data(
        ByteView(file_).subspan(offset_, std::min<size_t>(file_.size() - offset_, 4096)), offset_);
  }
  decoder_->decode_and_output_to_audio_driver([&](std::span<const int16_t> samples, const SampleFormat&) {
    if ((refuse_ = !refuse_)) return size_t{0};
    out.insert(out.end(), samples.begin(), samples.end());
    return samples.size();
  });
  std::this_thread::yield();
}

Samples DecoderRun::ToEnd() {
  Samples out;
  while (!decoder_->finished() && decoder_->get_error() == 0) {
    Step(out);
    if (offset_ >= file_.size()) decoder_->end_data();
  }
  return out;
}

uint32_t DecoderRun::Seek(uint32_t position_ms) {
  Samples dropped;
  SeekAnswer answer;
  while ((answer = decoder_->seek(position_ms)).result != SeekResult::SEEK_FINAL) Step(dropped);
  decoder_->flush();
  return offset_ = answer.byte_offset;
}

}  // namespace orvik::spotify
