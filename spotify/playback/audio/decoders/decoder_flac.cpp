// FLAC over libFLAC. The library pulls its input and cannot be suspended inside a frame, so each stream
// gets a thread that waits inside the library's callbacks.

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "spotify/playback/audio/app_log.h"
#include "spotify/playback/audio/decoders/audio_decoder.h"
#include "spotify/playback/audio/decoders/bitstream_buffer.h"
#include "spotify/playback/audio/decoders/flac_seek_table.h"
#include "spotify/playback/audio/decoders/pending_pcm.h"
#include "utility/c_ptr.h"
#include "utility/log_priority.h"

// The client's log belongs to the main thread, so the decoder thread writes to standard error.
#define THREAD_LOG_AT(priority, format, ...)                \
  ::orvik::PrintLog(stderr, ::orvik::LogPriority::priority, \
                    "FLAC THREAD: " format "\n" __VA_OPT__(, ) __VA_ARGS__)
#define THREAD_LOG(format, ...) THREAD_LOG_AT(kInfo, format __VA_OPT__(, ) __VA_ARGS__)

namespace orvik::spotify {
namespace {

// A member function as one of the library's callbacks.
template <auto kMethod>
struct Callback;
// The method pointer's own type supplies the class and the argument list. The library passes its
// decoder first and the client pointer last, and that pointer must be the object handed to
// FLAC__stream_decoder_init_stream, as the cast is unchecked.
template <typename Result, typename Class, typename... Args, Result (Class::*kMethod)(Args...)>
struct Callback<kMethod> {
  static Result Call(const FLAC__StreamDecoder*, Args... args, void* self) {
    return (static_cast<Class*>(self)->*kMethod)(args...);
  }
};

// Keeps the 16 most significant bits of wider samples and moves narrower ones up to full scale. A
// 24-bit 1193046 becomes 1193046 >> 8 = 4660, and an 8-bit 100 becomes 100 << 8 = 25600.
int16_t ScaleTo16Bits(FLAC__int32 sample, uint32_t bits) {
  return static_cast<int16_t>(bits >= 16 ? sample >> (bits - 16) : sample << (16 - bits));
}

// Only the decoder thread calls the library once it runs. `mutex_` guards all other state.
class FlacDecoder final : public AudioDecoder {
 public:
  // After a failed Start() there is no thread to join. Otherwise the abort flag ends whichever
  // wait the thread is in, and the join has to come before the members go, since the thread uses
  // the library, the mutex and the buffers until its last line.
  ~FlacDecoder() override {
    if (!thread_.joinable()) return;
    Change([&] { abort_requested_ = true; });
    APP_LOG(kLogTrace, "Waiting for flac thread to end");
    thread_.join();
  }

  // Sets the library up completely before the thread exists, because from then on the thread alone
  // may call it. The seek, tell, length and end-of-file callbacks stay null, so the library can do
  // no more than read forwards.
  bool Start() {
    library_.reset(FLAC__stream_decoder_new());
    if (!library_) {
      APP_LOG(kLogError, "Flac stream decoder creation failed");
      return false;
    }
    // By default the library reports the stream info block alone. Without this request, which must
    // precede the init call, ReadMetadata would get no seek table.
    FLAC__stream_decoder_set_metadata_respond(library_.get(), FLAC__METADATA_TYPE_SEEKTABLE);
    const FLAC__StreamDecoderInitStatus status = FLAC__stream_decoder_init_stream(
        library_.get(), Callback<&FlacDecoder::Read>::Call, nullptr, nullptr, nullptr, nullptr,
        Callback<&FlacDecoder::Write>::Call, Callback<&FlacDecoder::ReadMetadata>::Call, LogError, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      APP_LOG(kLogError, "Flac stream decoder init failed: %d", status);
      return false;
    }
    try {
      thread_ = std::thread(&FlacDecoder::flac_thread_main, this);
    } catch (const std::system_error&) {
      // thread_ stays unjoinable here, which is what the return value and the destructor go by.
      APP_LOG(kLogError, "Flac thread creation failed");
    }
    return thread_.joinable();
  }

  // Takes `bytes` whole or not at all: 0 means that there is no room yet. A piece longer than
  // BitstreamBuffer::kCapacity cannot be taken at any fill level.
  size_t data(std::span<const uint8_t> bytes, uint32_t byte_offset) override {
    size_t taken = 0;
    Change([&] {
      // Offset 0 after earlier data means that the stream begins again, so the library must be
      // reset to expect metadata. The first piece of a new stream needs no such jump.
      if (byte_offset == 0 && fed_) Resync(Jump::kToStart);
      if (input_.get_free_space() >= bytes.size()) taken = input_.fill(bytes, false);
      fed_ = true;
    });
    return taken;
  }

  // An empty fill fits even into a full buffer, so the end mark is sure to be set. It lets
  // WaitForWork go on below the decoding threshold and Read report the end once the input is used
  // up.
  void end_data() override {
    APP_LOG(kLogTrace, "Flac end data");
    Change([&] { input_.fill({}, true); });
  }

  void decode_and_output_to_audio_driver(const PcmOutput& output) override {
    // The output is called without the lock, on samples that the decoder thread no longer sees.
    if (!outgoing_.Drain(output)) return;
    // The exchange happens under the lock, and the notification in Change wakes a Write that waits
    // for free frames.
    Change([&] { std::swap(outgoing_, decoded_); });
    outgoing_.Drain(output);
  }

  void flush() override {
    Change([&] {
      // A flushed library looks for frames, and would pass over the metadata that is still to come.
      if (fed_) Resync(Jump::kWithinAudio);
    });
  }

  // Works out an offset and touches neither input nor library; the jump itself comes with a later
  // flush() or data().
  SeekAnswer seek(uint32_t position_ms) override {
    // Widened first, because at 44100 Hz a 32-bit product would overflow after about 97 seconds. A
    // position of 30000 ms gives sample 1323000.
    const uint64_t sample = uint64_t{position_ms} * kOutputFormat.sample_rate / 1000;
    std::unique_lock lock(mutex_);
    const bool metadata_read = metadata_read_;
    // ReadMetadata rebuilds the table on the decoder thread, so the lookup needs the lock; the
    // logging below does not.
    const std::optional<uint32_t> offset = InterpolateSeekOffset(seek_points_, sample);
    lock.unlock();

    if (!metadata_read) {
      APP_LOG(kLogInfo, "flac_decoder_seek: need more data");
      return {};
    }
    if (offset) {
      APP_LOG(kLogError, ">>>>> Seeking to byte offset %u (samples position: %" PRIu64 ")", *offset, sample);
    } else {
      APP_LOG(kLogError, "No seekpoints in table, seek failed");
    }
    // Without a usable table the answer is still final, with offset 0. Data from that offset makes
    // data() restart the library.
    return {SeekResult::SEEK_FINAL, offset.value_or(0)};
  }

  bool finished() const override {
    const std::lock_guard lock(mutex_);
    // end_of_stream_ is set while the last samples may still sit in either buffer, so both must
    // have run empty as well.
    return end_of_stream_ && !error_ && decoded_.empty() && outgoing_.empty();
  }

  uint32_t track_length_ms() const override {
    const std::lock_guard lock(mutex_);
    return length_ms_;
  }

  int get_error() const override {
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  // Where the input continues after a discontinuity. A later entry includes the earlier one.
  enum class Jump { kNone, kWithinAudio, kToStart };
  using Pcm = PendingPcm<8192>;

  // The library finds the next frame by itself. A flush would drop the good frames that it has read ahead.
  static void LogError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void*) {
    THREAD_LOG_AT(kError, "error %s", FLAC__StreamDecoderErrorStatusString[status]);
  }

  // Changes shared state and wakes the decoder thread.
  template <typename Function>
  void Change(Function change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    // One wake-up is enough, as the decoder thread is the sole waiter. It comes after the unlock
    // so that the woken thread does not run into a held mutex.
    changed_.notify_one();
  }

  // Expects mutex_ to be held and to run on the calling thread, because it clears outgoing_ too.
  // Taking the larger jump keeps a pending kToStart when a flush follows before the thread has
  // acted on it.
  void Resync(Jump jump) {
    jump_ = std::max(jump_, jump);
    input_.clear();
    decoded_.clear();
    outgoing_.clear();
  }

  // The frame in hand is of no more use.
  bool Interrupted() const { return abort_requested_ || jump_ != Jump::kNone; }

  void flac_thread_main() {
    THREAD_LOG("STARTING THREAD");
    while (WaitForWork() && ProcessOne()) {
    }
    THREAD_LOG("ENDING THREAD");
  }

  // False when the thread is to end.
  bool WaitForWork() {
    std::unique_lock lock(mutex_);
    // A pending jump does not end this wait. Resync has emptied the input, so the library is told
    // of the jump once enough data from the new position is there, or the end of the stream is
    // known.
    changed_.wait(lock, [&] { return abort_requested_ || input_.enough_data_for_decoding(); });
    if (abort_requested_) {
      THREAD_LOG("asked to end thread");
      return false;
    }
    // Between two ProcessOne calls no callback is running, so this is the place where the library
    // can be flushed or reset. Taking the jump out also ends the interrupted state for Read and
    // Write.
    const Jump jump = std::exchange(jump_, Jump::kNone);
    if (jump == Jump::kWithinAudio) FLAC__stream_decoder_flush(library_.get());
    if (jump == Jump::kToStart) FLAC__stream_decoder_reset(library_.get());
    return true;
  }

  // Decodes one metadata block or frame. False when the stream is over.
  bool ProcessOne() {
    // Called without the lock: Read, Write and ReadMetadata lock mutex_ themselves, and a
    // std::mutex cannot be locked twice by one thread.
    const bool succeeded = FLAC__stream_decoder_process_single(library_.get());
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(library_.get());

    const std::lock_guard lock(mutex_);
    if (error_) return false;
    // Must come before the result is judged. After an interruption the failure stems from our own
    // abort, and WaitForWork then either ends the thread or carries out the jump.
    if (Interrupted()) return true;
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
      THREAD_LOG("processing done, EOS");
      end_of_stream_ = true;
      // A stream that ends without one accepted frame counts as an error and not as an empty
      // track.
      error_ = !frame_decoded_;
      return false;
    }
    if (!succeeded) {
      THREAD_LOG("state %s", FLAC__StreamDecoderStateString[state]);
      // Puts the library back to searching for a frame, so that the next call can continue with
      // the input that follows.
      FLAC__stream_decoder_flush(library_.get());
    } else if (state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC) {
      // The library gets to this state once the last metadata block is read. From then on a
      // missing seek table is final, and seek() may answer.
      metadata_read_ = true;
    }
    return true;
  }

  // Runs inside ProcessOne on the decoder thread. `size` carries the room in `buffer` on entry and
  // the bytes delivered on return. One byte is enough to go on, unlike in WaitForWork, since the
  // library may be in the middle of a frame.
  FLAC__StreamDecoderReadStatus Read(FLAC__byte* buffer, size_t* size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [&] { return Interrupted() || !input_.is_empty() || input_.has_last_bytes_of_stream(); });
    if (Interrupted()) {
      THREAD_LOG("read_callback abort");
      *size = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *size = std::min(*size, input_.get_fill_level());
    // The wait ended without interruption and without input, so the last bytes are known to have
    // been read.
    if (*size == 0) {
      THREAD_LOG("read_callback EOS");
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::copy_n(input_.begin_read().begin(), *size, buffer);
    // Nobody is notified of the new room, because data() does not wait for it.
    input_.end_read(*size);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  FLAC__StreamDecoderWriteStatus Write(const FLAC__Frame* frame, const FLAC__int32* const* channels) {
    const FLAC__FrameHeader& header = frame->header;
    std::unique_lock lock(mutex_);
    // Checked for each frame, as a frame header may differ from the stream info or from the frame
    // before.
    if (!Accept({header.channels, header.sample_rate})) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    frame_decoded_ = true;
    const FLAC__int32* left = channels[0];
    // For mono this is channel 0 again, so both sides get the same samples.
    const FLAC__int32* right = channels[header.channels - 1];
    for (uint32_t i = 0; i < header.blocksize; ++i) {
      // A block may hold more than decoded_ has room for. Waiting releases the mutex, so the
      // calling thread can swap buffers in the middle of a block.
      changed_.wait(lock, [&] { return Interrupted() || decoded_.free_frames() > 0; });
      // Resync has already cleared decoded_, and the rest of this block must not get in behind it.
      if (Interrupted()) {
        THREAD_LOG("write_callback abort");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
      decoded_.Append(ScaleTo16Bits(left[i], header.bits_per_sample),
                      ScaleTo16Bits(right[i], header.bits_per_sample));
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  void ReadMetadata(const FLAC__StreamMetadata* block) {
    const std::lock_guard lock(mutex_);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
      THREAD_LOG("info: channels: %u", info.channels);
      THREAD_LOG("info: sample rate: %u Hz", info.sample_rate);
      THREAD_LOG("info: total samples: %" PRIu64, info.total_samples);
      if (!Accept({info.channels, info.sample_rate})) return;
      // 10584000 samples at 44100 Hz make 240000 ms. A total of 0, FLAC's mark for an unknown
      // length, leaves the length at 0.
      length_ms_ = static_cast<uint32_t>(info.total_samples * 1000 / info.sample_rate);
      THREAD_LOG("info: track length: %u ms", length_ms_);
    } else if (block->type == FLAC__METADATA_TYPE_SEEKTABLE) {
      const FLAC__StreamMetadata_SeekTable& table = block->data.seek_table;
      // A reset library delivers its metadata again, and the points would otherwise pile up.
      seek_points_.clear();
      for (const auto& point : std::span(table.points, table.num_points)) {
        seek_points_.push_back({point.sample_number, point.stream_offset});
      }
      THREAD_LOG("%d seekpoints", table.num_points);
    }
  }

  // Fails the stream unless the sink can play the format.
  bool Accept(const SampleFormat& format) {
    if (CanPlay(format)) return true;
    THREAD_LOG("unsupported format: %u channels, %u Hz", format.channels, format.sample_rate);
    // ReadMetadata cannot return a failure to the library, so ProcessOne finds it here and ends
    // the thread. Callers hold mutex_.
    error_ = true;
    return false;
  }

  CPtr<FLAC__StreamDecoder, FLAC__stream_decoder_delete> library_;
  std::thread thread_;
  Pcm outgoing_;  // The calling thread's own.

  mutable std::mutex mutex_;
  // Waited on by the decoder thread alone: for input, for room in decoded_, for a jump or for the
  // abort.
  std::condition_variable changed_;
  BitstreamBuffer input_;
  Pcm decoded_;
  std::vector<FlacSeekPoint> seek_points_;
  uint32_t length_ms_ = 0;
  Jump jump_ = Jump::kNone;
  // Set by the first data() and not cleared again; until then there is nothing to resynchronise.
  bool fed_ = false;
  bool metadata_read_ = false;
  bool frame_decoded_ = false;
  bool end_of_stream_ = false;
  bool error_ = false;
  bool abort_requested_ = false;
};

std::unique_ptr<AudioDecoder> Create(uint32_t /*stream_id*/, uint32_t /*stream_size*/) {
  auto decoder = std::make_unique<FlacDecoder>();
  return decoder->Start() ? std::move(decoder) : nullptr;
}

}  // namespace

const AudioDecoderOps flac_audio_decoder{"FLAC", MediaFormat::kFlac, Create};

}  // namespace orvik::spotify
