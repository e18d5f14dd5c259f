#include "roon/raat/link/connection.h"

#include <new>
#include <vector>

#include "roon/runtime/clock.h"

namespace orvik::roon {
namespace {

using Kind = FramedConnection::Fault::Kind;

struct WriteRequest {
  uv_write_t request;
  OutgoingFrames::Batch batch;
  std::vector<uv_buf_t> buffers;
};

}  // namespace

int FramedConnection::open(uv_loop_t* loop) {
  reader_ = {};
  outgoing_.clear();
  return socket_.open(this, uv_tcp_init, loop);
}

void FramedConnection::adopt(RC__Handle<uv_tcp_t> socket) {
  reader_ = {};
  outgoing_.clear();
  socket.get()->data = this;
  socket_ = std::move(socket);
}

int FramedConnection::start_reading() {
  last_activity_ns_ = last_frame_ns_ = RC__now_ns();
  const auto lend_buffer = [](uv_handle_t* handle, size_t, uv_buf_t* buffer) {
    auto& storage = owner_of<FramedConnection>(handle)->read_buffer_;
    *buffer = uv_buf_init(storage.data(), storage.size());
  };
  return uv_read_start(socket_.stream(), lend_buffer, read_cb);
}

void FramedConnection::close() {
  keepalive_.stop();
  first_frame_deadline_.stop();
  socket_.close();
  outgoing_.clear();
}

void FramedConnection::write_message(Frame frame, RC__ByteBudget::Share share) {
  if (!socket_) return;
  try {
    if (!outgoing_.push(std::move(frame), std::move(share)))
      return on_fault_({Kind::kWriteFailed, "too many bytes unsent"});
  } catch (const std::bad_alloc&) {
    return on_fault_({Kind::kWriteFailed, "allocation failed"});
  }
  write_batch();
}

// One write at a time, so that what waits behind it costs only its bytes.
void FramedConnection::write_batch() {
  const auto on_written = [](uv_write_t* request, int error) {
    const auto record = reclaim<WriteRequest>(request);
    FramedConnection* self = owner_of<FramedConnection>(request->handle);
    if (!self) return;
    self->outgoing_.finish_batch();
    if (error != 0) return self->on_fault_({Kind::kWriteFailed, uv_strerror(error)});
    self->write_batch();
  };
  auto batch = outgoing_.take_batch();
  if (!batch) return;
  Fault fault{Kind::kWriteFailed, "allocation failed"};
  try {
    auto record = std::make_unique<WriteRequest>(WriteRequest{{}, std::move(*batch), {}});
    for (Bytes& piece : record->batch.pieces)
      record->buffers.push_back(uv_buf_init(reinterpret_cast<char*>(piece.data()), piece.size()));
    const int error = submit_request(std::move(record), [&](WriteRequest& write) {
      return uv_write(&write.request, socket_.stream(), write.buffers.data(), write.buffers.size(),
                      on_written);
    });
    if (error == 0) return;
    fault = {Kind::kWriteRefused, uv_strerror(error)};
  } catch (const std::bad_alloc&) {  // reported as it stands
  }
  outgoing_.finish_batch();
  on_fault_(fault);
}

void FramedConnection::begin_keepalive(std::chrono::milliseconds interval,
                                       std::chrono::milliseconds timeout) {
  if (socket_)
    keepalive_.start(
        socket_.get()->loop, interval, [this, timeout] { on_keepalive_tick(timeout); }, interval);
}

void FramedConnection::require_first_frame_within(std::chrono::milliseconds deadline) {
  if (socket_)
    first_frame_deadline_.start(socket_.get()->loop, deadline, [this, deadline] {
      on_fault_({.kind = Kind::kNoFirstFrame, .limit = static_cast<int>(deadline.count())});
    });
}

void FramedConnection::read_cb(uv_stream_t* stream, ssize_t size, const uv_buf_t* buffer) {
  FramedConnection& self = *owner_of<FramedConnection>(stream);
  if (size == UV_EOF) return self.on_fault_({Kind::kEndOfStream});
  if (size < 0) return self.on_fault_({Kind::kReadFailed, uv_strerror(static_cast<int>(size))});
  self.last_activity_ns_ = RC__now_ns();
  try {
    self.consume(AsBytes({buffer->base, static_cast<size_t>(size)}));
  } catch (const std::bad_alloc&) {
    self.on_fault_({Kind::kOutOfMemory});
  }
}

void FramedConnection::consume(ByteView input) {
  // A callback may close the socket, or even open another, to which the rest of this input does not belong.
  const uv_tcp_t* const source = socket_.get();
  while (!input.empty() && socket_.get() == source) {
    if (auto frame = reader_.read(input)) {
      last_frame_ns_ = RC__now_ns();
      first_frame_deadline_.stop();
      on_frame_(std::move(*frame));
    } else if (const auto length = reader_.refused_length()) {
      return on_fault_(
          {.kind = Kind::kFrameTooLong, .amount = static_cast<int>(*length), .limit = kLongestFrameBody});
    }
  }
}

void FramedConnection::on_keepalive_tick(std::chrono::milliseconds timeout) {
  const int64_t silent_ms = (RC__now_ns() - last_activity_ns_) / kNanosecondsPerMillisecond;
  if (silent_ms <= timeout.count()) return write_message({kLlKeepalive});
  on_fault_({.kind = Kind::kTimedOut,
             .amount = static_cast<int>(silent_ms),
             .limit = static_cast<int>(timeout.count())});
}

}  // namespace orvik::roon
