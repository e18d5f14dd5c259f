#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "airplay/receiver/audio/audio_converter.h"
#include "airplay/support/base/serial_queue.h"

namespace airplay {

// One packet on its way through a jitter buffer. The receiver fills `packet` and `len`.
struct RTPPacketNode {
  std::array<uint8_t, 1472> packet{};
  size_t len = 0;

  uint32_t ts = 0;  // Of the first frame that is still to be played.
  ByteView pcm;
  Bytes decodeBuffer;
};

// Plays RTP audio that has no shared clock a fixed delay behind its arrival, decoding ahead on the thread
// "AirPlayAudioDecoder". Realtime and buffered streams are timed, and use SessionAudio instead.
// Any thread may file or read; one mutex guards it all.
class RTPJitterBuffer {
 public:
  using Node = std::list<RTPPacketNode>::iterator;

  struct Settings {
    AudioStreamBasicDescription input;
    std::optional<AudioStreamBasicDescription> output;  // By default the input's, and nothing is decoded.
    uint32_t bufferMs = 0;
    std::string label = "Default";
    TickClock clock = UpTicks;
  };

  static OSStatus Init(Settings settings, std::unique_ptr<RTPJitterBuffer>& buffer);
  ~RTPJitterBuffer();

  // A node that was taken goes back by one of the two calls behind it. PutBusyNode keeps it only on success.
  std::optional<Node> GetFreeNode();
  void PutFreeNode(Node node);
  OSStatus PutBusyNode(Node node);

  // Fills `buffer` with what is due, or silence.
  void Read(MutableByteView buffer);

  // Moves the read position.
  void Reset(int32_t delta);

  // Frames that are decoded and waiting.
  uint32_t PreparedSamples() const;

 private:
  using List = std::list<RTPPacketNode>;

  void DecodeThread(std::stop_token stop);
  bool CanDecodeNext();
  bool Decode(RTPPacketNode& node);
  bool FinishBuffering();
  void DiscardExcess();
  void Recycle(List& list) { freeList_.splice(freeList_.begin(), list, list.begin()); }
  uint32_t FramesIn(const RTPPacketNode& node) const {
    return static_cast<uint32_t>(node.pcm.size() / bytesPerFrame_);
  }
  uint32_t PreparedSpan() const;
  uint32_t BufferedSamples() const;
  uint32_t Milliseconds(uint32_t samples) const;
  void StartAtFirstNode();

  // Formats now and prints later, so that the reading thread never waits for the log's output.
  template <typename... Args>
  void Log(int level, std::string_view format, const Args&... args) const;

  Settings settings_;
  uint32_t framesPerPacket_ = 0;
  uint32_t bytesPerFrame_ = 0;
  std::unique_ptr<AudioConverter> decoder_;  // The decode thread's.
  SerialQueueRef logQueue_;

  mutable std::mutex nodeLock_;
  std::condition_variable_any decodeCondition_;
  List freeList_;
  List lentList_;      // With the receiver or the decode thread.
  List receivedList_;  // This and the next are in time order.
  List preparedList_;
  std::optional<uint32_t> nextDecodeTS_;
  uint32_t nextTS_ = 0;
  bool buffering_ = true;
  std::optional<uint64_t> startTicks_;  // When buffering ends, once a packet has come.
  uint32_t nLate_ = 0;
  uint32_t nGaps_ = 0;
  uint32_t nSkipped_ = 0;
  uint32_t nRebuffer_ = 0;

  std::jthread decodeThread_;
};

}  // namespace airplay
