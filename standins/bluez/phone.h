#pragma once

// A phone that streams SBC over an A2DP transport, as RTP packets on its end of the link. The link is a
// socket pair: the transport's acquirer gets the other end.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "utility/unique_fd.h"

namespace orvik::standin {

class Phone {
 public:
  // The frames must have been encoded with the configuration that the phone's transport offers.
  explicit Phone(std::vector<uint8_t> sbc);
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  // SBC's configuration bytes: 44,100 Hz, joint stereo, 16 blocks, 8 subbands, loudness, bitpool 53.
  static constexpr uint8_t kConfiguration[] = {0x21, 0x15, 2, 53};
  static constexpr uint16_t kMtu = 895;

  // The end of the link for whoever acquires the transport; it stays the phone's too.
  int link() const { return theirs_.get(); }

  // Plays the frames over and over, at the pace of the sound, until the phone goes.
  void Play();

 private:
  void Send(std::stop_token stop);

  const std::vector<uint8_t> sbc_;
  UniqueFd ours_, theirs_;
  std::mutex mutex_;  // only for the sender's wait
  std::condition_variable_any wake_;
  std::jthread sender_;  // last, so that it stops before the rest goes
};

}  // namespace orvik::standin
