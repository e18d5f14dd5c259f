#pragma once

#include <array>
#include <chrono>
#include <functional>

#include "roon/raat/link/frame.h"
#include "roon/raat/link/outgoing_frames.h"
#include "roon/runtime/byte_budget.h"
#include "roon/runtime/timer.h"

namespace orvik::roon {

// Frames and keepalive over one TCP connection, for the server and the client alike. It belongs to the loop's
// thread. Its callbacks may close it, but not destroy it.
class FramedConnection {
 public:
  // Why the connection is of no further use. The owner logs that in its own words and closes it.
  struct Fault {
    enum class Kind {
      kEndOfStream,
      kReadFailed,
      kWriteRefused,
      kWriteFailed,
      kOutOfMemory,
      kFrameTooLong,
      kTimedOut,
      kNoFirstFrame
    };

    Kind kind;
    const char* error = "";  // of a failed read or write
    int amount = 0;          // the frame's length, or the milliseconds of silence
    int limit = 0;           // what was allowed of that, or the milliseconds allowed for a first frame
  };

  // A write beyond `most_unsent_bytes` that the peer has not yet taken is a failed one.
  FramedConnection(std::function<void(Frame)> on_frame, std::function<void(const Fault&)> on_fault,
                   int64_t most_unsent_bytes)
      : on_frame_(std::move(on_frame)), on_fault_(std::move(on_fault)), outgoing_(most_unsent_bytes) {}

  // Makes the socket, which the owner then connects. These two return the libuv result.
  int open(uv_loop_t* loop);
  // Takes a socket that is already connected, such as one that a listener accepted.
  void adopt(RC__Handle<uv_tcp_t> socket);
  int start_reading();
  void close();

  const RC__Handle<uv_tcp_t>& socket() const { return socket_; }

  // Does nothing once closed. The share is given back once the frame is written or dropped.
  void write_message(Frame frame, RC__ByteBudget::Share share = {});

  // When the peer last completed a frame, or else when reading began.
  int64_t last_frame_ns() const { return last_frame_ns_; }

  // Each tick sends a keepalive, or reports a peer that has been silent for longer than the timeout.
  void begin_keepalive(std::chrono::milliseconds interval, std::chrono::milliseconds timeout);
  void end_keepalive() { keepalive_.stop(); }

  // Reports a peer that has not completed a frame by then. Bytes that arrive do not put the moment off.
  void require_first_frame_within(std::chrono::milliseconds deadline);

 private:
  static constexpr size_t kReadSize = 16384;

  static void read_cb(uv_stream_t* stream, ssize_t size, const uv_buf_t* buffer);
  void write_batch();
  void consume(ByteView input);
  void on_keepalive_tick(std::chrono::milliseconds timeout);

  const std::function<void(Frame)> on_frame_;
  const std::function<void(const Fault&)> on_fault_;
  RC__Handle<uv_tcp_t> socket_;
  RC__Timer keepalive_;
  RC__Timer first_frame_deadline_;
  FrameReader reader_;
  OutgoingFrames outgoing_;
  int64_t last_activity_ns_ = 0;
  int64_t last_frame_ns_ = 0;
  std::array<char, kReadSize> read_buffer_;
};

}  // namespace orvik::roon
