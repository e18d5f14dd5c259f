#include "sources/upnp/pcm_buffer.h"

#include <algorithm>
#include <utility>

#include "bus/ovdbus.h"

namespace orvik::upnp {

std::chrono::milliseconds PcmFormat::data_size_to_time_ms(uint64_t bytes) const {
  return std::chrono::milliseconds(IsKnown() ? bytes * 8 / (bits * channels) * 1000 / rate : 0);
}

bool PcmBuffer::Push(const PcmFormat& format, GPtr<GstBuffer> pcm) {
  const std::lock_guard lock(mutex_);
  if (streams_.back().ended) {
    // The pipeline's next stream: what the player has not taken of the last one is still to be heard.
    const bool new_item = std::exchange(next_is_new_item_, false) || streams_.back().format != format;
    streams_.push_back({.format = format, .new_item = new_item, .begun = ++streams_begun_});
  } else if (GST_BUFFER_IS_DISCONT(pcm.get())) {
    ovdbus_log(OVDBUS_INFO, "Rend: Sample discontinuity - flushing adapter");
    gst_adapter_clear(streams_.back().pcm.get());
    streams_.back().begun = ++streams_begun_;
    // Every stream begins with one; later in it, one follows a seek, or a gap that the decoder found.
    sought_ = sought_ || (streams_.back().fed && flushed_);
  }
  flushed_ = false;
  Stream& stream = streams_.back();
  stream.format = format;
  stream.fed = true;
  stream.drained = false;  // sought after its end
  stream.silence_given = 0;
  if (LevelLocked() < kCapacity) gst_adapter_push(stream.pcm.get(), pcm.release());
  return LevelOf(stream) > kStartLevel && PlayDueLocked(stream);
}

PcmBuffer::Taken PcmBuffer::Take(MutableByteView output) {
  if (output.empty()) return Taken::kSound;
  const std::lock_guard lock(mutex_);
  for (size_t taken = 0;;) {
    Stream& front = streams_.front();
    const MutableByteView rest = output.subspan(taken);
    const size_t available = gst_adapter_available(front.pcm.get());
    if (available >= rest.size() || front.ended || front.drained) taken += CopyOut(front, rest);
    if (taken == output.size()) return Taken::kSound;
    if (!front.ended && front.drained) {
      // Its end, which the main loop has yet to hear of: no underrun, and the silence counts towards the end.
      const MutableByteView silence = output.subspan(taken);
      std::ranges::fill(silence, 0);
      front.silence_given += silence.size();
      return Taken::kSound;
    }
    if (!front.ended) {
      ovdbus_log(OVDBUS_INFO, "Play: Buffer underrun want %d ms have %d ms Bytes : %zu",
                 static_cast<int>(front.format.data_size_to_time_ms(rest.size()).count()),
                 static_cast<int>(LevelOf(front).count()), available);
      // What is buffered is heard once the player resumes.
      std::ranges::fill(rest, 0);
      return Taken::kUnderrun;
    }
    if (streams_.size() == 1 || streams_[1].new_item) return PlayOutLocked(front, output.subspan(taken));
    streams_.pop_front();  // the next stream goes on in the same item
  }
}

size_t PcmBuffer::CopyOut(Stream& stream, MutableByteView output) {
  const size_t size = std::min(output.size(), gst_adapter_available(stream.pcm.get()));
  if (size == 0) return 0;
  gst_adapter_copy(stream.pcm.get(), output.data(), 0, size);
  gst_adapter_flush(stream.pcm.get(), size);
  return size;
}

PcmBuffer::Taken PcmBuffer::PlayOutLocked(Stream& stream, MutableByteView silence) {
  std::ranges::fill(silence, 0);
  if (stream.silence_owed == 0) return Taken::kSound;
  stream.silence_owed -= std::min<uint64_t>(stream.silence_owed, silence.size());
  return stream.silence_owed == 0 ? Taken::kPlayedOut : Taken::kSound;
}

bool PcmBuffer::EndStream(std::chrono::milliseconds play_out) {
  const std::lock_guard lock(mutex_);
  Stream& stream = streams_.back();
  // A paused pipeline that plays again posts its end again; the Play that it was due has fired.
  if (std::exchange(stream.ended, true)) return false;
  const PcmFormat& format = stream.format;
  const uint64_t frame_bytes = format.bits / 8 * format.channels;
  // At least one byte, so that the end is reported even when the format is unknown.
  const uint64_t owed = uint64_t{format.rate} * play_out.count() / 1000 * frame_bytes;
  stream.silence_owed = std::max<uint64_t>(1, owed - std::min(owed, stream.silence_given));
  return PlayDueLocked(stream);
}

void PcmBuffer::DrainStream() {
  const std::lock_guard lock(mutex_);
  streams_.back().drained = true;
}

void PcmBuffer::NextStreamIsNewItem() {
  const std::lock_guard lock(mutex_);
  next_is_new_item_ = streams_.back().ended;
}

void PcmBuffer::LeaveStream() {
  const std::lock_guard lock(mutex_);
  streams_left_ = streams_begun_;
  Stream& stream = streams_.back();
  if (stream.ended) return;  // what follows is decided at the end
  if (streams_.size() > 1) {
    streams_.pop_back();  // it waited behind the end of another item
  } else {
    stream.ended = stream.left = true;
  }
  streams_.push_back({.new_item = true, .begun = ++streams_begun_});
  next_is_new_item_ = false;
}

bool PcmBuffer::Ending() const {
  const std::lock_guard lock(mutex_);
  return streams_.front().ended && !streams_.front().left;
}

bool PcmBuffer::DropPlayedOut() {
  const std::lock_guard lock(mutex_);
  const Stream& front = streams_.front();
  // A left stream owes no silence, and only its Stop may let the next item start.
  if (!front.ended || front.left || front.silence_owed != 0) return false;
  streams_.pop_front();
  return FrontPlayDueLocked();
}

bool PcmBuffer::FrontPlayDueLocked() {
  if (streams_.empty()) {
    streams_.push_back({.begun = ++streams_begun_});
    next_is_new_item_ = false;
  }
  const Stream& next = streams_.front();
  return (next.ended || LevelOf(next) > kStartLevel) && PlayDueLocked(next);
}

bool PcmBuffer::PlayAgainWhenFilled() {
  const std::lock_guard lock(mutex_);
  play_pending_ = pipeline_playing_;
  return streams_.back().ended && PlayDueLocked(streams_.back());
}

void PcmBuffer::SetPipelinePlaying(bool playing) {
  const std::lock_guard lock(mutex_);
  pipeline_playing_ = play_pending_ = playing;
}

void PcmBuffer::Clear() {
  const std::lock_guard lock(mutex_);
  streams_.clear();
  streams_.push_back({.begun = ++streams_begun_});
  next_is_new_item_ = false;
}

void PcmBuffer::NoteFlush() {
  const std::lock_guard lock(mutex_);
  flushed_ = true;
}

bool PcmBuffer::TakeSought() {
  const std::lock_guard lock(mutex_);
  return std::exchange(sought_, false);
}

uint64_t PcmBuffer::StreamsBegun() const {
  const std::lock_guard lock(mutex_);
  return streams_begun_;
}

uint64_t PcmBuffer::StreamsLeft() const {
  const std::lock_guard lock(mutex_);
  return streams_left_;
}

bool PcmBuffer::ClearStreamsBegunBy(uint64_t streams) {
  const std::lock_guard lock(mutex_);
  std::erase_if(streams_, [streams](const Stream& stream) { return stream.begun <= streams; });
  return FrontPlayDueLocked();
}

PcmFormat PcmBuffer::format() const {
  const std::lock_guard lock(mutex_);
  return streams_.front().format;
}

std::chrono::milliseconds PcmBuffer::level() const {
  const std::lock_guard lock(mutex_);
  return LevelLocked();
}

std::chrono::milliseconds PcmBuffer::LevelLocked() const {
  std::chrono::milliseconds level{};
  for (const Stream& stream : streams_) level += LevelOf(stream);
  return level;
}

std::chrono::milliseconds PcmBuffer::LevelOf(const Stream& stream) {
  return stream.format.data_size_to_time_ms(gst_adapter_available(stream.pcm.get()));
}

bool PcmBuffer::MayStartLocked(const Stream& stream) const {
  // What a left stream holds is heard only by the item that took it. The Stop of the pipeline's leaving
  // empties it, and it can be the front before that when an earlier Stop has emptied the streams before it.
  if (stream.left) return false;
  // A new item begins only once the streams before it have been played out.
  const auto end =
      std::ranges::find_if(streams_, [&stream](const Stream& other) { return &other == &stream; });
  return std::none_of(streams_.begin() + 1, end + 1, [](const Stream& other) { return other.new_item; });
}

bool PcmBuffer::PlayDueLocked(const Stream& stream) {
  return MayStartLocked(stream) && std::exchange(play_pending_, false);
}

}  // namespace orvik::upnp
