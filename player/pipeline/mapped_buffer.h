#pragma once

#include <gst/gst.h>

#include "utility/bytes.h"
#include "utility/expect.h"

namespace orvik {

// The bytes of a buffer, for as long as this lives. A buffer that cannot be mapped is logged and has none.
class MappedBuffer {
 public:
  MappedBuffer(GstBuffer* buffer, GstMapFlags access)
      : buffer_(buffer), mapped_(OVK_EXPECT(gst_buffer_map(buffer, &map_, access))) {}
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer() {
    if (mapped_) gst_buffer_unmap(buffer_, &map_);
  }

  MutableByteView bytes() const {
    return mapped_ ? MutableByteView(map_.data, map_.size) : MutableByteView();
  }

 private:
  GstBuffer* const buffer_;
  GstMapInfo map_{};
  const bool mapped_;
};

}  // namespace orvik
