#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik::spotify {

// A byte ring over the caller's storage, which can be filled and emptied in place. Asking for more than
// there is fails an assertion and does as much as is possible.
struct CircularByteBuffer {
  std::span<uint8_t> storage;
  size_t used = 0;
  size_t read_position = 0;
};

void cbuf_init(CircularByteBuffer& buffer, std::span<uint8_t> storage);
void cbuf_clear(CircularByteBuffer& buffer);

inline size_t cbuf_size(const CircularByteBuffer& buffer) { return buffer.storage.size(); }
inline size_t cbuf_used(const CircularByteBuffer& buffer) { return buffer.used; }
inline size_t circular_buffer_available_space(const CircularByteBuffer& buffer) {
  return cbuf_size(buffer) - buffer.used;
}

// The free bytes that follow the held ones without a wrap; cbuf_commit says how many were filled.
std::span<uint8_t> cbuf_write_span(const CircularByteBuffer& buffer);
void cbuf_commit(CircularByteBuffer& buffer, size_t count);

// The oldest held bytes up to the wrap.
std::span<uint8_t> cbuf_read_span(const CircularByteBuffer& buffer);
// Both drop bytes from the front. Consuming the last byte also rewinds, so that all storage is one span.
void cbuf_consume(CircularByteBuffer& buffer, size_t count);
void cbuf_advance(CircularByteBuffer& buffer, size_t count);

// Return the number of bytes copied.
size_t cbuf_write(CircularByteBuffer& buffer, std::span<const uint8_t> data);
size_t cbuf_read(CircularByteBuffer& buffer, std::span<uint8_t> out);
void cbuf_move(CircularByteBuffer& destination, CircularByteBuffer& source, size_t count);

}  // namespace orvik::spotify
