/*
 * Buffers audio packets by absolute sample index between writers and a reader. A write makes room,
 * takes a buffer from the pool, fills it without the stream's lock and then links it into the
 * sorted list. A read starts from silence, copies the packets that overlap its range and sets
 * spent ones aside, and the next write returns those to the pool. Packets move between lists by
 * splicing, so that no memory is allocated or freed under the stream's mutex. Whole packets can
 * also be taken out and given back later.
 */
#include "roon/raat/audio/stream.h"

#include <cinttypes>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "roon/raat/audio/packet_pool.h"
#include "roon/raat/status.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {

using Packets = RAAT__PacketPool::Packets;

struct RAAT__Stream {
  RAAT__Stream(const RC__Allocator& allocator, RAAT__Log* log, const RAAT__StreamFormat& format,
               int64_t capacity)
      : log(log), format(format), capacity(capacity), pool(allocator) {}

  RAAT__Log* const log;
  const RAAT__StreamFormat format;
  const int64_t capacity;
  RAAT__PacketPool pool;

  std::mutex mutex;  // guards the rest; never held while memory is allocated or freed
  std::condition_variable written;
  Packets packets;   // sorted by start index
  Packets consumed;  // left for the next writer to recycle, which keeps that work off the reader's thread
  // The sum of the samples in `packets`. Spent packets in `consumed` do not count, so both ways
  // out of the list must lower it.
  int64_t fill = 0;
  RAAT__StreamStats stats;
};

namespace {

// Shifting a 64-bit mask by 64 or more is undefined, so channels past this stay silent.
constexpr uint32_t kChannelMaskBits = 64;

// Cannot overflow, because a write refuses a start index that would take the end past INT64_MAX.
int64_t end_of(const RAAT__StreamPacket& packet) { return packet.start_index + packet.samples; }

// For counts whose size is known to fit a buffer.
size_t size_of(const RAAT__Stream& stream, int64_t samples) {
  return static_cast<size_t>(RAAT__stream_format_compute_buffer_size(stream.format, samples));
}

// The first packet that starts after the index. Packets mostly come in order, so it is sought from the back.
Packets::iterator first_after(Packets& packets, int64_t index) {
  auto position = packets.end();
  while (position != packets.begin() && std::prev(position)->start_index > index) --position;
  return position;
}

// Splicing moves the node itself, so the reader frees nothing here.
void consume_first(RAAT__Stream& stream) {
  stream.fill -= stream.packets.front().samples;
  stream.consumed.splice(stream.consumed.end(), stream.packets, stream.packets.begin());
}

void consume_up_to(RAAT__Stream& stream, int64_t index) {
  while (!stream.packets.empty() && end_of(stream.packets.front()) <= index) consume_first(stream);
}

// False for a duplicate.
bool make_room(RAAT__Stream& stream, int64_t start_index, int64_t samples) {
  std::unique_lock lock(stream.mutex);
  const auto next = first_after(stream.packets, start_index);
  // The packet before `next` is the last one that starts at or before the index, so it is the only
  // one to compare.
  if (next != stream.packets.begin() && std::prev(next)->start_index == start_index) return false;
  // The new packet is no larger than the capacity, so this ends at the latest with an empty list.
  // With capacity 1000, fill 900 and 200 new samples, dropping an oldest packet of 300 is enough.
  while (!stream.packets.empty() && stream.fill + samples > stream.capacity) {
    const RAAT__StreamPacket& oldest = stream.packets.front();
    RAAT__LOG(stream.log, kWarning, "buffer overrun. discarding %d samples at %" PRId64 " fill=%" PRId64,
              oldest.samples, oldest.start_index, stream.fill);
    ++stream.stats.overrun_count;
    stream.stats.samples_overrun += oldest.samples;
    consume_first(stream);
  }
  // Spent packets are detached under the lock but handed over after it, since the pool has its own
  // mutex and may free the surplus. The write that follows can then reuse one of them.
  Packets used = std::exchange(stream.consumed, {});
  lock.unlock();
  stream.pool.give_back(std::move(used));
  return true;
}

void insert(RAAT__Stream& stream, Packets& one) {
  const std::lock_guard lock(stream.mutex);
  ++stream.stats.write_count;
  stream.stats.samples_in += one.front().samples;
  stream.fill += one.front().samples;
  // The place is sought again, as the list may have changed since make_room let go of the lock.
  // The counts above come first because the splice empties `one`.
  stream.packets.splice(first_after(stream.packets, one.front().start_index), one);
  stream.written.notify_one();
}

// Spreads the channels that are present over full frames. False when they are not all there.
bool expand_channels(const RAAT__StreamFormat& format, ByteView data, uint64_t mask, MutableByteView frames) {
  // The bytes one channel takes before the next one follows. It comes to 0 for PCM below 8 bits,
  // which is refused before it can be a divisor.
  const size_t unit = format.sample_type == RAAT__SampleType::kDsd ? 1 : format.bits_per_sample / 8;
  if (unit == 0) return false;
  RAAT__stream_format_zero_fill(format, frames);
  ByteReader reader(data);
  for (size_t slot = 0; slot < frames.size() / unit; ++slot) {
    const size_t channel = slot % format.channels;
    // The data advances only for channels in the mask. For 16-bit stereo with mask 1, each 2 input
    // bytes fill the first slot of a frame and the second keeps its silence.
    if (channel < kChannelMaskBits && (mask >> channel & 1)) reader.CopyTo(frames.subspan(slot * unit, unit));
  }
  return reader.ok();
}

// The values appear in the dropout log line.
enum class Gap { kBeforePacket = 1, kAtEnd = 2 };

void count_dropout(RAAT__Stream& stream, int64_t from, int64_t to, Gap gap) {
  // An empty or reversed range counts as no gap, so callers may pass a packet that begins before
  // their position.
  if (to <= from) return;
  RAAT__LOG(stream.log, kWarning, "dropout of %" PRId64 " samples at %" PRId64 " [%d]", to - from, from,
            static_cast<int>(gap));
  ++stream.stats.dropout_count;
  stream.stats.samples_dropped += to - from;
}

}  // namespace

RC__Status RAAT__stream_new(const RC__Allocator& allocator, RAAT__Log* log, const RAAT__StreamFormat& format,
                            int64_t capacity_samples, RAAT__StreamRef& out) {
  RAAT__static_init();
  std::unique_ptr<RAAT__Stream> stream;
  const RC__Status status = RC__object_new<RAAT__Stream>(stream, allocator, log, format, capacity_samples);
  // Overwritten whatever the status, so a failure does not leave the caller's former stream in
  // place.
  out = std::move(stream);
  return status;
}

RC__Status RAAT__stream_write(RAAT__Stream& stream, int64_t start_index, const RAAT__PacketNumbers& numbers,
                              ByteView data, int64_t samples) {
  return RAAT__stream_write_chmap(stream, start_index, numbers, data, samples, RAAT__ALL_CHANNELS);
}

RC__Status RAAT__stream_write_chmap(RAAT__Stream& stream, int64_t start_index,
                                    const RAAT__PacketNumbers& numbers, ByteView data, int64_t samples,
                                    int64_t channel_mask) {
  // The INT32_MAX bound lets the count fit a packet's int32_t. The negative case is tested first,
  // so that the subtraction cannot overflow.
  if (samples < 0 || samples > std::min<int64_t>(stream.capacity, INT32_MAX) ||
      start_index > INT64_MAX - samples) {
    return RC__STATUS_INVALID_ARGUMENT;
  }
  const uint64_t size = RAAT__stream_format_compute_buffer_size(stream.format, samples);
  // With a mask the data is rightly shorter than full frames; expand_channels finds out whether it
  // suffices.
  if (size > (channel_mask == RAAT__ALL_CHANNELS ? data.size() : INT32_MAX))
    return RC__STATUS_INVALID_ARGUMENT;
  if (!make_room(stream, start_index, samples)) return RC__STATUS_SUCCESS;

  Packets one = stream.pool.take(static_cast<size_t>(size));
  if (one.empty()) return RC__STATUS_OUT_OF_MEMORY;
  RAAT__StreamPacket& packet = one.front();
  packet.start_index = start_index;
  packet.samples = static_cast<int32_t>(samples);
  packet.numbers = numbers;
  // A recycled block may be longer than this packet needs.
  const MutableByteView frames = packet.data.bytes().first(static_cast<size_t>(size));
  if (channel_mask == RAAT__ALL_CHANNELS) {
    std::ranges::copy(data.first(frames.size()), frames.begin());
  } else if (!expand_channels(stream.format, data, channel_mask, frames)) {
    return RC__STATUS_INVALID_ARGUMENT;
  }
  // Linked in only once filled, so a reader cannot meet a half-written packet.
  insert(stream, one);
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__stream_read(RAAT__Stream& stream, int64_t start_index, MutableByteView buffer,
                             int32_t samples, std::vector<RAAT__PacketMetadata>* metadata) {
  // Done before the checks, so a refused read also leaves silence. Gaps then need counting but no
  // writing.
  RAAT__stream_format_zero_fill(stream.format, buffer);
  if (metadata) metadata->clear();
  if (samples < 0 || RAAT__stream_format_compute_buffer_size(stream.format, samples) > buffer.size()) {
    return RC__STATUS_INVALID_ARGUMENT;
  }
  const int64_t end = saturating_add(start_index, samples);

  const std::lock_guard lock(stream.mutex);
  consume_up_to(stream, start_index);
  int64_t position = start_index;
  // `position` is the next index to fill. Reading 50 samples from 100 with packets 90-120 and
  // 130-160 copies 20 samples to offset 0, counts a dropout of 10 and copies 20 to offset 30. The
  // first packet is then spent; the second stays for its last 10 samples.
  for (const RAAT__StreamPacket& packet : stream.packets) {
    if (packet.start_index >= end || position == end) break;
    // Packets may overlap: after 0-100, a packet 10-20 has nothing left to add. Where two overlap,
    // the earlier start wins.
    if (end_of(packet) <= position) continue;
    count_dropout(stream, position, packet.start_index, Gap::kBeforePacket);
    const int64_t from = std::max(position, packet.start_index);
    position = std::min(end, end_of(packet));
    const ByteView part = packet.data.bytes().subspan(size_of(stream, from - packet.start_index),
                                                      size_of(stream, position - from));
    std::ranges::copy(part, buffer.subspan(size_of(stream, from - start_index)).begin());
    if (metadata) metadata->push_back({static_cast<int32_t>(from - start_index), packet.numbers});
  }
  count_dropout(stream, position, end, Gap::kAtEnd);
  ++stream.stats.read_count;
  // Includes the silence put in for dropouts.
  stream.stats.samples_out += samples;
  consume_up_to(stream, end);
  return RC__STATUS_SUCCESS;
}

void RAAT__stream_clear(RAAT__Stream& stream) {
  stream.pool.clear();
  // Declared before the lock, so it is destroyed after it and the memory is freed with the mutex
  // released.
  Packets freed;
  const std::lock_guard lock(stream.mutex);
  freed.splice(freed.end(), stream.packets);
  freed.splice(freed.end(), stream.consumed);
  stream.fill = 0;
}

RAAT__StreamStats RAAT__stream_get_stats(RAAT__Stream& stream) {
  const std::lock_guard lock(stream.mutex);
  RAAT__StreamStats stats = stream.stats;
  // These two are filled in on the copy; the stored statistics do not keep them.
  stats.capacity_samples = stream.capacity;
  stats.fill_samples = stream.fill;
  return stats;
}

int64_t RAAT__stream_get_sample_capacity(const RAAT__Stream& stream) { return stream.capacity; }

// No lock is needed, since the format is const. The reference is valid only as long as the stream.
const RAAT__StreamFormat& RAAT__stream_format(const RAAT__Stream& stream) { return stream.format; }

RC__Status RAAT__stream_consume_packet(RAAT__Stream& stream, RAAT__StreamPacket& out) {
  std::unique_lock lock(stream.mutex);
  // A single wait, not a loop: cancellation sets no flag and shows only as a wake-up with the list
  // still empty.
  if (stream.packets.empty()) stream.written.wait(lock);
  if (stream.packets.empty()) return RC__STATUS_CANCELED;
  Packets one;
  one.splice(one.end(), stream.packets, stream.packets.begin());
  // Only the fill changes; read_count and samples_out cover RAAT__stream_read alone.
  stream.fill -= one.front().samples;
  // Unlocked first, because replacing the old contents of `out` and dropping the node can free
  // memory.
  lock.unlock();
  out = std::move(one.front());
  return RC__STATUS_SUCCESS;
}

void RAAT__stream_cancel_consume_packet(RAAT__Stream& stream) {
  const std::lock_guard lock(stream.mutex);
  stream.written.notify_all();
}

void RAAT__stream_destroy_packet(RAAT__Stream& stream, RAAT__StreamPacket packet) {
  Packets one;
  // The packet left its list node when it was consumed, so it gets a new one for the pool.
  one.push_back(std::move(packet));
  stream.pool.give_back(std::move(one));
}

}  // namespace orvik::roon
