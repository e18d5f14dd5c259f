#pragma once

#include <cstdint>

namespace orvik::spotify {

// Decides when to send a keep-alive and when the server has been silent for too long.
class KeepAlive {
 public:
  void set_interval_ms(uint64_t interval_ms) { interval_ms_ = interval_ms; }

  // True when one is to be sent now; its answer is then awaited.
  bool TakeIfDue(uint64_t now_ms) {
    if (now_ms - last_sent_ms_ < interval_ms_) return false;
    last_sent_ms_ = now_ms;
    awaiting_answer_ = true;
    return true;
  }

  // On the answer, and when the connection becomes ready or ends.
  void StopWaiting() { awaiting_answer_ = false; }

  // After one miss, keep-alives stay as frequent as the time allowed for their answer.
  bool HasExpired(uint64_t now_ms) {
    if (!awaiting_answer_ || now_ms - last_sent_ms_ < kAnswerTimeMs) return false;
    interval_ms_ = kAnswerTimeMs;
    return true;
  }

 private:
  static constexpr uint64_t kAnswerTimeMs = 10000;

  uint64_t interval_ms_ = 30000;
  uint64_t last_sent_ms_ = 0;
  bool awaiting_answer_ = false;
};

}  // namespace orvik::spotify
