#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "airplay/support/base/mirrored_ring_buffer.h"

namespace airplay {

// The newest 32 KiB of log text, kept in memory for a debugger or a core file. Any thread may use it.
class LogRing {
 public:
  LogRing();

  void Append(std::string_view text);
  std::string Contents() const;

 private:
  mutable std::mutex mutex_;
  MirroredRingBuffer ring_;  // Of size zero if it could not be made, as on a full file system.
};

// Makes a LogRing the second output of every log category, once for the process.
// It is not handed out: "/logs" answers 404.
void AirPlayReceiverLogRequestInit();

}  // namespace airplay
