#pragma once

#include <optional>
#include <string_view>

#include "utility/bytes.h"
#include "utility/data_message.h"
#include "utility/stop_event.h"
#include "utility/unique_fd.h"

namespace orvik {

// The player's end of a source's stream socket. One thread fetches; another may interrupt it, so that a
// stalled source holds up nobody else.
class ProducerConnection {
 public:
  // kEnded: the source closed the socket between two answers, as it does when its stream ends.
  enum class Result { kDone, kInterrupted, kEnded, kBroken };

  // Never waits for the source.
  bool Connect(std::string_view path);
  void Close() { socket_.reset(); }
  bool IsConnected() const { return static_cast<bool>(socket_); }
  // From any thread while connected: whether the source has closed its end, noticed or not.
  bool IsClosedBySource() const;

  // Sends the request and waits for all of its answer, which must be as long as `answer`.
  Result Fetch(const PCMRequest& request, MutableByteView answer);

  // Ends a Fetch that waits, and fails those that follow until Resume.
  void Interrupt() const { interruption_->Signal(); }
  // Only while no Fetch is running.
  void Resume() { interruption_.emplace(); }

 private:
  Result ReceiveOutstanding(MutableByteView buffer);

  UniqueFd socket_;
  std::optional<StopEvent> interruption_{std::in_place};
  size_t answer_bytes_ = 0;       // of the last answer
  size_t outstanding_bytes_ = 0;  // of those
};

}  // namespace orvik
