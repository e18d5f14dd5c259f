#include "spotify/core/circular_buffer.h"

#include <algorithm>

#include "spotify/core/log.h"

namespace orvik::spotify {

void cbuf_init(CircularByteBuffer& buffer, std::span<uint8_t> storage) { buffer = {.storage = storage}; }

void cbuf_clear(CircularByteBuffer& buffer) { cbuf_init(buffer, buffer.storage); }

std::span<uint8_t> cbuf_write_span(const CircularByteBuffer& buffer) {
  const size_t free_bytes = circular_buffer_available_space(buffer);
  if (free_bytes == 0) return {};
  const size_t position = (buffer.read_position + buffer.used) % cbuf_size(buffer);
  return buffer.storage.subspan(position, std::min(free_bytes, cbuf_size(buffer) - position));
}

void cbuf_commit(CircularByteBuffer& buffer, size_t count) {
  const size_t free_bytes = circular_buffer_available_space(buffer);
  SP_ASSERT_AS(count <= free_bytes, "cb->used <= cb->size");
  buffer.used += std::min(count, free_bytes);
}

std::span<uint8_t> cbuf_read_span(const CircularByteBuffer& buffer) {
  return buffer.storage.subspan(buffer.read_position,
                                std::min(buffer.used, cbuf_size(buffer) - buffer.read_position));
}

void cbuf_advance(CircularByteBuffer& buffer, size_t count) {
  SP_ASSERT_AS(count <= buffer.used, "n <= cb->used");
  count = std::min(count, buffer.used);
  if (count == 0) return;
  buffer.used -= count;
  buffer.read_position = (buffer.read_position + count) % cbuf_size(buffer);
}

void cbuf_consume(CircularByteBuffer& buffer, size_t count) {
  cbuf_advance(buffer, count);
  if (buffer.used == 0) buffer.read_position = 0;
}

size_t cbuf_write(CircularByteBuffer& buffer, std::span<const uint8_t> data) {
  const size_t free_bytes = circular_buffer_available_space(buffer);
  SP_ASSERT_AS(data.size() <= free_bytes, "cb->used + data_size <= cb->size");
  const size_t total = std::min(data.size(), free_bytes);
  for (size_t done = 0; done < total;) {
    const std::span<uint8_t> room = cbuf_write_span(buffer);
    const size_t piece = std::min(room.size(), total - done);
    std::copy_n(data.begin() + done, piece, room.begin());
    cbuf_commit(buffer, piece);
    done += piece;
  }
  return total;
}

size_t cbuf_read(CircularByteBuffer& buffer, std::span<uint8_t> out) {
  const size_t total = std::min(out.size(), buffer.used);
  for (size_t done = 0; done < total;) {
    const std::span<uint8_t> held = cbuf_read_span(buffer);
    const size_t piece = std::min(held.size(), total - done);
    std::copy_n(held.begin(), piece, out.begin() + done);
    cbuf_consume(buffer, piece);
    done += piece;
  }
  return total;
}

void cbuf_move(CircularByteBuffer& destination, CircularByteBuffer& source, size_t count) {
  if (!SP_ASSERT_AS(&destination != &source, "dest != source")) return;
  const size_t free_bytes = circular_buffer_available_space(destination);
  SP_ASSERT_AS(count <= free_bytes, "circular_buffer_available_space(dest) >= data_size");
  for (size_t left = std::min({count, free_bytes, source.used}); left > 0;) {
    const std::span<uint8_t> held = cbuf_read_span(source);
    const size_t piece = cbuf_write(destination, held.first(std::min(held.size(), left)));
    cbuf_consume(source, piece);
    left -= piece;
  }
}

}  // namespace orvik::spotify
