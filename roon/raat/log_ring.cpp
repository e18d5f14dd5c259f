#include "roon/raat/log_ring.h"

#include <cstring>

namespace orvik::roon {
namespace {

constexpr size_t kAlignment = 8;
constexpr int32_t kHalfSequenceRange = 0x3FFFFFFF;

size_t aligned(size_t offset) { return (offset + kAlignment - 1) / kAlignment * kAlignment; }

bool is_wanted(int32_t sequence, int32_t minimum) {
  const bool counter_wrapped = minimum > kHalfSequenceRange && sequence < kHalfSequenceRange;
  return sequence >= minimum || counter_wrapped;
}

}  // namespace

void RAAT__LogRing::append(const RC__LogEntry& entry) {
  const Header header{0, entry.level, entry.sequence, static_cast<uint32_t>(entry.text.size() + 1),
                      entry.time_us};
  const size_t size = sizeof(Header) + header.length;

  size_t offset = count_ == 0 ? 0 : aligned(newest_ + sizeof(Header) + header_at(newest_).length);
  if (offset + size > buffer_.size()) {
    // What is left of the previous lap at the tail is older than the entries about to be overwritten.
    drop_oldest_within(offset, buffer_.size());
    offset = 0;
  }
  drop_oldest_within(offset, offset + size);

  if (count_ == 0) {
    oldest_ = offset;
  } else {
    Header newest = header_at(newest_);
    newest.next = static_cast<uint32_t>(offset);
    std::memcpy(&buffer_[newest_], &newest, sizeof(newest));
  }
  std::memcpy(&buffer_[offset], &header, sizeof(header));
  std::ranges::copy(AsBytes(entry.text), &buffer_[offset + sizeof(header)]);
  buffer_[offset + size - 1] = 0;
  newest_ = offset;
  ++count_;
}

void RAAT__LogRing::iterate(int32_t minimum_sequence, const RC__LogCallback& visit) const {
  size_t offset = oldest_;
  for (size_t i = 0; i < count_; ++i) {
    const Header header = header_at(offset);
    if (is_wanted(header.sequence, minimum_sequence)) {
      const ByteView text = buffer_.subspan(offset + sizeof(header), header.length - 1);
      visit({header.sequence, header.level, header.time_us, AsText(text)});
    }
    offset = header.next;
  }
}

RAAT__LogRing::Header RAAT__LogRing::header_at(size_t offset) const {
  Header header;
  std::memcpy(&header, &buffer_[offset], sizeof(header));
  return header;
}

void RAAT__LogRing::drop_oldest_within(size_t begin, size_t end) {
  while (count_ > 0 && oldest_ >= begin && oldest_ < end) {
    oldest_ = header_at(oldest_).next;
    --count_;
  }
}

}  // namespace orvik::roon
