#pragma once

#include <cstdint>

namespace airplay {

// Describes PCM or compressed audio. The formatter prints it for "%{asbd}".
struct AudioStreamBasicDescription {
  uint32_t mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};

}  // namespace airplay
