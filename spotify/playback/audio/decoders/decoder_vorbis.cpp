// Ogg Vorbis behind the service's metadata page: finds the pages, and skips those before a seek target.

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <optional>

#include "spotify/playback/audio/app_log.h"
#include "spotify/playback/audio/decoders/audio_decoder.h"
#include "spotify/playback/audio/decoders/metadata_page.h"
#include "spotify/playback/audio/decoders/vorbis_stream.h"

namespace orvik::spotify {
namespace {

// Bytes that may wait unparsed in the sync buffer before data() refuses more.
constexpr int kInputLimit = 40960;
// Rounds a seek offset down to a multiple of 4, such as 1003 to 1000.
constexpr uint32_t kWordAligned = 0xFFFFFFFC;
// Kept in the same error_ as libvorbis codes such as OV_EBADHEADER.
constexpr int kTruncatedFile = -1;

// Takes no samples, so seek() can run the decoding loop to get at the headers without playing
// anything.
size_t audio_callback_noaccept(std::span<const int16_t> samples, const SampleFormat&) {
  APP_LOG(kLogTrace, "audio_callback_noaccept: sample_count=%d", static_cast<int>(samples.size()));
  return 0;
}

// Input goes through data() into libogg's sync buffer, ReadPage hands whole pages to stream_, and
// its Step fills pcm_. The service's metadata page is split off beforehand and does not reach
// libogg.
class VorbisDecoder final : public AudioDecoder {
 public:
  VorbisDecoder(uint32_t stream_id, uint32_t stream_size) : id_(stream_id), stream_size_(stream_size) {
    ogg_sync_init(&sync_);
  }
  ~VorbisDecoder() override { ogg_sync_clear(&sync_); }

  // Takes a piece whole or returns 0. For a page of 60000 bytes libogg knows the length once the
  // header is in, and the limit rises from 40960 to 60000; otherwise the page could not be
  // completed and no input would be freed.
  size_t data(std::span<const uint8_t> bytes, uint32_t byte_offset) override {
    if (byte_offset == 0) {
      if (!StartFile(bytes)) return 0;
      return AddToSync(bytes.subspan(kMetadataPageSize)) ? bytes.size() : 0;
    }
    // A page may be longer than the limit, and is then let in whole.
    if (sync_.fill - sync_.returned > std::max(kInputLimit, sync_.headerbytes + sync_.bodybytes)) return 0;
    return AddToSync(bytes) ? bytes.size() : 0;
  }

  // Not an error by itself: ReadPage looks at the flag when it finds no further page.
  void end_data() override { end_of_data_ = true; }

  void decode_and_output_to_audio_driver(const PcmOutput& output) override {
    // The order of the branches matters. Packets already handed over are decoded first, so the end
    // takes effect after the last page has been used up, and a new page is read when the stream
    // has nothing left to do.
    while (pcm_.Drain(output) && get_error() == 0 && !finished_) {
      if (stream_ && stream_->Step(pcm_)) {
        NoteLength();
      } else if (end_of_stream_) {
        // A stream that ends before its headers are complete is an error and not a finished track.
        finished_ = HasHeaders();
        if (!finished_) error_ = OV_EBADHEADER;
      } else if (!ReadPage()) {
        return;
      }
    }
  }

  // Keeps the stream's headers, since data from a later offset does not repeat them. seek_target_
  // also stays, so that a target set by seek() survives the flush before the new data.
  void flush() override {
    pcm_.clear();
    end_of_stream_ = finished_ = false;
    if (stream_) stream_->Restart();
    ogg_sync_reset(&sync_);
  }

  SeekAnswer seek(uint32_t position_ms) override {
    // The headers may already be in the input without having been decoded, as when a seek comes
    // before playback.
    if (metadata_ && !HasHeaders()) decode_and_output_to_audio_driver(audio_callback_noaccept);
    if (!metadata_ || !HasHeaders()) {
      APP_LOG(kLogTrace, "%u: Seeking at offset 0 for the metadata_page", id_);
      return {};
    }
    seek_target_ = uint64_t{position_ms} * kOutputFormat.sample_rate / 1000;
    // Without a seek table the whole way to the target is skipped page by page.
    const uint32_t offset = get_seek_byte_offset(*metadata_, seek_target_, kWordAligned).value_or(0);
    APP_LOG(kLogTrace, "%u: Seeking to byte offset %u (samples position: %" PRIu64 ")", id_, offset,
            seek_target_);
    return {SeekResult::SEEK_FINAL, offset};
  }

  bool finished() const override { return finished_; }
  uint32_t track_length_ms() const override { return length_ms_; }
  int get_error() const override { return error_ == 0 && stream_ ? stream_->error() : error_; }

 private:
  bool HasHeaders() const { return stream_ && stream_->ready(); }

  // False while `bytes` do not hold the whole metadata page.
  bool StartFile(std::span<const uint8_t> bytes) {
    APP_LOG(kLogInfo, "%u: Resetting decoder for the new stream", id_);
    // The stream goes before flush(), which would otherwise restart one that is about to be
    // discarded.
    stream_.reset();
    metadata_.reset();
    end_of_data_ = false;
    flush();
    if (bytes.size() < kMetadataPageSize) {
      APP_LOG(kLogError, "%u: Need to receive more than 167 bytes in order to skip metadata page", id_);
      // If the entire file is shorter than the page, more data cannot help. Otherwise the caller
      // gets 0 and can come back with a longer piece.
      if (stream_size_ < kMetadataPageSize) error_ = kTruncatedFile;
      return false;
    }
    metadata_ = read_metadata_page(bytes.first(kMetadataPageSize).subspan(kMetadataPacketOffset));
    // Playback goes on without the metadata, but seek() then gives no final answer and the track
    // length stays 0.
    if (!metadata_) APP_LOG(kLogError, "%u: Unable to read metadata page!", id_);
    APP_LOG(kLogInfo, "%u: Skipping adding metadata page bytes", id_);
    return true;
  }

  bool AddToSync(std::span<const uint8_t> bytes) {
    // The first piece may end exactly with the metadata page.
    if (bytes.empty()) return true;
    const auto length = static_cast<long>(bytes.size());
    if (char* buffer = ogg_sync_buffer(&sync_, length)) {
      std::copy(bytes.begin(), bytes.end(), buffer);
      // Makes the copied bytes known to libogg; until this call they do not count as input.
      const int result = ogg_sync_wrote(&sync_, length);
      if (result == 0) return true;
      APP_LOG(kLogError, "%u: ogg_sync_wrote(%zu) failed: %d", id_, bytes.size(), result);
    } else {
      APP_LOG(kLogError, "%u: ogg_sync_buffer() failed", id_);
    }
    APP_LOG(kLogError, "%u: Error adding data to ogg sync buffer", id_);
    return false;
  }

  // False when the input holds no further page.
  bool ReadPage() {
    ogg_page page{};
    const int result = ogg_sync_pageout(&sync_, &page);
    if (result < 0) return true;  // Bytes were skipped, as they are after every seek.
    if (result == 0) {
      // Running dry is normal while more data may come. After end_data() it means that no page was
      // marked as the stream's last.
      if (end_of_data_) {
        APP_LOG(kLogError, "%u: Unexpected end of data!", id_);
        error_ = kTruncatedFile;
      }
      return false;
    }
    // Noted before the skip test below, which reads end_of_stream_ to let the last page through.
    if (ogg_page_eos(&page)) {
      APP_LOG(kLogInfo, "%u: End of stream (eos) detected", id_);
      end_of_stream_ = true;
    }
    // The first page after the metadata decides which logical stream is decoded.
    if (!stream_) stream_.emplace(id_, ogg_page_serialno(&page));
    // A page that the stream rejects discards the stream, and the next page read starts a new one
    // with its own serial number.
    if (!should_skip_ogg_page(page) && !stream_->AddPage(page)) stream_.reset();
    return true;
  }

  bool should_skip_ogg_page(const ogg_page& page) {
    // Until the headers are complete the pages carry them, and skipping one would make decoding
    // impossible.
    if (seek_target_ == 0 || !HasHeaders()) return false;
    // The granule position is the sample count at the end of the page. With a target of 1323000, a
    // page ending at 1300000 is skipped and one ending at 1330000 is decoded. The value -1, for a
    // page on which no packet ends, becomes huge and is not skipped.
    const auto granule = static_cast<uint64_t>(ogg_page_granulepos(&page));
    if (granule != 0 && granule <= std::numeric_limits<uint32_t>::max() && granule <= seek_target_ &&
        !end_of_stream_) {
      APP_LOG(kLogDebug, "%u: Skipping ogg page due to seeking: %" PRIu64 " <= %" PRIu64, id_, granule,
              seek_target_);
      return true;
    }
    // The first page that is kept ends the search; later pages pass without a comparison.
    seek_target_ = 0;
    return false;
  }

  void NoteLength() {
    if (length_ms_ != 0 || !HasHeaders() || !metadata_) return;
    constexpr uint32_t kRate = kOutputFormat.sample_rate;
    // Half the rate is added to round to the nearest millisecond: at 44100 Hz, 44123 samples give
    // 1001 and not 1000.
    length_ms_ = (uint64_t{metadata_->total_samples} * 1000 + kRate / 2) / kRate;
    if (length_ms_ != 0) APP_LOG(kLogInfo, "%u: Got track length: %u ms", id_, length_ms_);
  }

  const uint32_t id_;
  const uint32_t stream_size_;
  ogg_sync_state sync_{};
  // Empty before the first piece and when the metadata page was unreadable.
  std::optional<MetadataPage> metadata_;
  std::optional<VorbisStream> stream_;
  VorbisStream::Pcm pcm_;
  uint64_t seek_target_ = 0;  // In frames; 0 when no page is to be skipped.
  uint32_t length_ms_ = 0;
  // The caller has no more bytes, whereas end_of_stream_ says that a page carried the stream's end
  // mark.
  bool end_of_data_ = false;
  bool end_of_stream_ = false;
  bool finished_ = false;
  int error_ = 0;
};

std::unique_ptr<AudioDecoder> Create(uint32_t stream_id, uint32_t stream_size) {
  return std::make_unique<VorbisDecoder>(stream_id, stream_size);
}

}  // namespace

const AudioDecoderOps vorbis_audio_decoder{"Ogg/Vorbis", MediaFormat::kOggVorbis, Create};

}  // namespace orvik::spotify
