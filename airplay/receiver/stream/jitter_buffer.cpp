#include "airplay/receiver/stream/jitter_buffer.h"

#include <algorithm>
#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/wire/rtp_packets.h"
#include "airplay/receiver/wire/serial_number.h"
#include "airplay/support/text/printf.h"
#include "utility/thread.h"

namespace airplay {
namespace {

constexpr uint32_t kPCMFramesPerPacket = 352;
constexpr uint64_t kMinNodes = 50;
constexpr size_t kFewFreeNodes = 3;
constexpr uint32_t kExcessMarginMs = 20;
constexpr uint32_t kMinExcessLimitMs = 200;
constexpr int kDecodeThreadPriority = 61;

// Twice what the delay takes, to the nearest packet.
size_t NodeCount(uint64_t bufferMs, uint64_t sampleRate, uint64_t framesPerPacket) {
  const uint64_t count = 2 * (bufferMs * sampleRate + 500 * framesPerPacket) / (1000 * framesPerPacket);
  return static_cast<size_t>(std::max(count, kMinNodes));
}

}  // namespace

template <typename... Args>
void RTPJitterBuffer::Log(int level, std::string_view format, const Args&... args) const {
  if (!LogCategoryEnabled(gJitterBufferLog, level)) return;
  logQueue_->Async([level, line = StringF(format, args...)] { AP_LOG(gJitterBufferLog, level, "%s", line); });
}

OSStatus RTPJitterBuffer::Init(Settings settings, std::unique_ptr<RTPJitterBuffer>& buffer) {
  const AudioStreamBasicDescription input = settings.input, output = settings.output.value_or(input);
  const uint32_t framesPerPacket =
      input.mFormatID == kAudioFormatLinearPCM ? kPCMFramesPerPacket : input.mFramesPerPacket;
  if (framesPerPacket == 0 || output.mBytesPerFrame == 0 || input.mSampleRate == 0 ||
      output.mSampleRate != input.mSampleRate || output.mChannelsPerFrame != input.mChannelsPerFrame) {
    return kParamErr;
  }

  auto created = std::make_unique<RTPJitterBuffer>();
  created->framesPerPacket_ = framesPerPacket;
  created->bytesPerFrame_ = output.mBytesPerFrame;
  RTPPacketNode blank;
  if (input.mFormatID != output.mFormatID) {
    AP_RETURN_IF_ERROR(AudioConverter::New(input, output, created->decoder_));
    if (input.mFormatID == kAudioFormatAppleLossless) {
      AP_RETURN_IF_ERROR(created->decoder_->SetProperty(MakeALACMagicCookie(framesPerPacket, output)));
    }
    blank.decodeBuffer.resize(size_t{framesPerPacket} * output.mBytesPerFrame);
  }
  created->freeList_.assign(NodeCount(settings.bufferMs, input.mSampleRate, framesPerPacket), blank);
  created->settings_ = std::move(settings);
  created->logQueue_ = SerialQueue::Create("AirPlayJitterBufferLog");
  created->decodeThread_ =
      std::jthread([self = created.get()](std::stop_token stop) { self->DecodeThread(stop); });
  buffer = std::move(created);
  return kNoErr;
}

RTPJitterBuffer::~RTPJitterBuffer() {
  if (nLate_ || nGaps_ || nSkipped_ || nRebuffer_) {
    Log(kLogLevelNotice, "### %s: Buffering issues during session: Late=%u Missing=%u Gaps=%u Rebuffers=%u\n",
        settings_.label, nLate_, nGaps_, nSkipped_, nRebuffer_);
  }
}

std::optional<RTPJitterBuffer::Node> RTPJitterBuffer::GetFreeNode() {
  const std::lock_guard lock(nodeLock_);
  if (freeList_.empty()) return std::nullopt;
  lentList_.splice(lentList_.begin(), freeList_, freeList_.begin());
  return lentList_.begin();
}

void RTPJitterBuffer::PutFreeNode(Node node) {
  const std::lock_guard lock(nodeLock_);
  freeList_.splice(freeList_.begin(), lentList_, node);
}

OSStatus RTPJitterBuffer::PutBusyNode(Node node) {
  const auto header =
      node->len <= node->packet.size() ? ParseRTPHeader({node->packet.data(), node->len}) : std::nullopt;
  if (!header) return kSizeErr;
  node->ts = header->ts;

  const std::lock_guard lock(nodeLock_);
  if (freeList_.size() <= kFewFreeNodes) {
    DiscardExcess();
    StartAtFirstNode();
  }
  if (!preparedList_.empty() && SampleDifference(node->ts, preparedList_.back().ts) <= 0) {
    return node->ts == preparedList_.back().ts ? kDuplicateErr : kOrderErr;
  }
  const auto before =
      std::find_if(receivedList_.rbegin(), receivedList_.rend(),
                   [&node](const RTPPacketNode& other) { return SampleDifference(other.ts, node->ts) <= 0; });
  if (before != receivedList_.rend() && before->ts == node->ts) return kDuplicateErr;
  receivedList_.splice(before.base(), lentList_, node);
  decodeCondition_.notify_one();

  if (buffering_ && !startTicks_) {
    startTicks_ = settings_.clock() + MillisecondsToUpTicks(settings_.bufferMs);
    Log(kLogLevelInfo, "%s: Starting audio in %u ms\n", settings_.label, settings_.bufferMs);
  }
  return kNoErr;
}

void RTPJitterBuffer::Read(MutableByteView buffer) {
  std::fill(buffer.begin(), buffer.end(), 0);
  const std::lock_guard lock(nodeLock_);
  if (buffering_ && !FinishBuffering()) return;

  const uint32_t start = nextTS_;
  const uint32_t end = nextTS_ += static_cast<uint32_t>(buffer.size() / bytesPerFrame_);
  decodeCondition_.notify_one();
  for (uint32_t now = start; now != end;) {
    if (preparedList_.empty()) {
      Log(kLogLevelNotice,
          "%s: Re-buffering: %d ms buffered (%d), %d ms missing (%d), %u total) nowTS (%u) \n",
          settings_.label, Milliseconds(BufferedSamples()), BufferedSamples(), Milliseconds(end - now),
          end - now, nRebuffer_ + 1, now);
      ++nRebuffer_;
      buffering_ = true;
      startTicks_.reset();
      return;
    }
    RTPPacketNode& node = preparedList_.front();
    if (SampleDifference(node.ts, end) >= 0) return;
    if (SampleDifference(node.ts + FramesIn(node), now) <= 0) {
      Log(kLogLevelNotice, "%s: Late: %d ms (%u total)\n", settings_.label, Milliseconds(now - node.ts),
          ++nLate_);
      Recycle(preparedList_);
      continue;
    }

    uint32_t skipped = 0;
    if (SampleDifference(node.ts, now) < 0) {
      skipped = now - node.ts;
      Log(kLogLevelNotice, "%s: Skip: %d ms (%u total)\n", settings_.label, Milliseconds(skipped),
          ++nSkipped_);
    } else if (node.ts != now) {
      Log(kLogLevelNotice, "%s: Gap:  %d ms (%u total)\n", settings_.label, Milliseconds(node.ts - now),
          ++nGaps_);
      now = node.ts;
    }
    const uint32_t frames = std::min(FramesIn(node) - skipped, end - now);
    std::copy_n(&node.pcm[skipped * bytesPerFrame_], frames * bytesPerFrame_,
                &buffer[(now - start) * bytesPerFrame_]);
    node.pcm = node.pcm.subspan((skipped + frames) * bytesPerFrame_);
    node.ts = now += frames;
    if (FramesIn(node) == 0) Recycle(preparedList_);
  }
}

void RTPJitterBuffer::Reset(int32_t delta) {
  const std::lock_guard lock(nodeLock_);
  nextTS_ += static_cast<uint32_t>(delta);
}

uint32_t RTPJitterBuffer::PreparedSamples() const {
  const std::lock_guard lock(nodeLock_);
  return PreparedSpan();
}

void RTPJitterBuffer::DecodeThread(std::stop_token stop) {
  orvik::SetThreadName("AirPlayAudioDecoder");
  SetCurrentThreadPriority(kDecodeThreadPriority);
  std::unique_lock lock(nodeLock_);
  while (decodeCondition_.wait(lock, stop, [this] { return CanDecodeNext(); })) {
    const Node node = receivedList_.begin();
    lentList_.splice(lentList_.begin(), receivedList_, node);
    lock.unlock();
    const bool decoded = Decode(*node);
    lock.lock();
    if (decoded) nextDecodeTS_ = node->ts + FramesIn(*node);
    List& destination = decoded ? preparedList_ : freeList_;
    destination.splice(destination.end(), lentList_, node);
  }
}

// Drops what has come too late, and holds a packet back while the one before it may still arrive in time.
bool RTPJitterBuffer::CanDecodeNext() {
  while (!receivedList_.empty()) {
    const uint32_t ts = receivedList_.front().ts;
    const int32_t ahead = SampleDifference(ts, nextDecodeTS_.value_or(ts));
    if (ahead < 0) {
      Log(kLogLevelInfo, "Discarding late decode node at time %u\n", ts);
      Recycle(receivedList_);
    } else if (ahead > 0 && !preparedList_.empty() &&
               Milliseconds(PreparedSpan()) >= settings_.bufferMs / 2) {
      Log(kLogLevelVerbose, "Delaying decode of node at time %u\n", ts);
      return false;
    } else {
      return true;
    }
  }
  return false;
}

bool RTPJitterBuffer::Decode(RTPPacketNode& node) {
  node.pcm = ByteView(node.packet).subspan(kRTPHeaderSize, node.len - kRTPHeaderSize);
  if (decoder_) {
    uint32_t frames = framesPerPacket_;
    if (decoder_->FillComplexBuffer(node.pcm, frames, node.decodeBuffer)) return false;
    node.pcm = ByteView(node.decodeBuffer).first(size_t{frames} * bytesPerFrame_);
  }
  return FramesIn(node) > 0;
}

bool RTPJitterBuffer::FinishBuffering() {
  const uint64_t now = settings_.clock();
  if (!startTicks_ || now < *startTicks_ || (preparedList_.empty() && receivedList_.empty())) return false;
  DiscardExcess();
  StartAtFirstNode();
  buffering_ = false;
  Log(kLogLevelInfo, "%s: Buffering complete, %d ms (%d), %llu ticks late\n", settings_.label,
      Milliseconds(BufferedSamples()), BufferedSamples(), now - *startTicks_);
  return true;
}

void RTPJitterBuffer::DiscardExcess() {
  const uint32_t before = BufferedSamples();
  const uint64_t limitMs = std::max(settings_.bufferMs + kExcessMarginMs, kMinExcessLimitMs);
  const uint64_t limit = settings_.input.mSampleRate * limitMs / 1000;
  if (settings_.bufferMs == 0 || before <= limit) return;
  while (BufferedSamples() > limit) Recycle(preparedList_.empty() ? receivedList_ : preparedList_);
  Log(kLogLevelNotice, "Jitter Buffer Discard Excess, prevSize=%d(%dms) newSize=%d(%dms)\n", before,
      Milliseconds(before), BufferedSamples(), Milliseconds(BufferedSamples()));
}

uint32_t RTPJitterBuffer::PreparedSpan() const {
  return preparedList_.empty()
             ? 0
             : preparedList_.back().ts + FramesIn(preparedList_.back()) - preparedList_.front().ts;
}

uint32_t RTPJitterBuffer::BufferedSamples() const {
  const uint32_t received =
      receivedList_.empty() ? 0 : receivedList_.back().ts - receivedList_.front().ts + framesPerPacket_;
  return PreparedSpan() + received;
}

uint32_t RTPJitterBuffer::Milliseconds(uint32_t samples) const {
  const uint32_t rate = settings_.input.mSampleRate;
  return static_cast<uint32_t>((uint64_t{samples} * 1000 + rate / 2) / rate);
}

void RTPJitterBuffer::StartAtFirstNode() {
  const List& first = preparedList_.empty() ? receivedList_ : preparedList_;
  if (!first.empty()) nextTS_ = first.front().ts;
}

}  // namespace airplay
