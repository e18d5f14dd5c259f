/*
 * Feeds hand-built control messages to ExtractTimestamp, so the choice among several timestamp
 * records is checked without any traffic. A real socket is still opened, since the Timestamping
 * constructor sets options on one. Stamps go in as wall-clock times and come back on the local
 * time base, so the expected values are converted in the same way and compared with a tolerance.
 */
#include <gtest/gtest.h>
#include <linux/net_tstamp.h>

#include <cstring>

#include "airplay/ptp/timestamping.h"
#include "airplay/support/base/ticks.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono;

// Socket-level control records as the kernel writes them after a datagram.
class ControlRecords {
 public:
  // A `length` below the payload's size makes a record that is cut short. All records together
  // have to fit in the 512 bytes of the buffer.
  template <typename Payload>
  ControlRecords& Add(int type, const Payload& payload, size_t length = sizeof(Payload)) {
    auto* record = reinterpret_cast<cmsghdr*>(&buffer_[used_]);
    *record = {.cmsg_len = CMSG_LEN(length), .cmsg_level = SOL_SOCKET, .cmsg_type = type};
    std::memcpy(CMSG_DATA(record), &payload, length);
    // CMSG_SPACE includes the padding, so the next record starts where CMSG_NXTHDR will look for
    // it.
    used_ += CMSG_SPACE(length);
    return *this;
  }

  // The header points into this object, which must outlive it.
  msghdr Message() { return {.msg_control = buffer_.data(), .msg_controllen = used_}; }

 private:
  alignas(cmsghdr) std::array<uint8_t, 512> buffer_{};
  size_t used_ = 0;
};

LocalTime LocalTimeOfRealTime(Nanoseconds realTime) {
  return realTime + LocalTime(UpTicks()) - system_clock::now().time_since_epoch();
}

TEST(Timestamping, TakesTheFirstUsableRecordOfAReceivedDatagramAndTheLastOfASentOne) {
  const orvik::UniqueFd socket(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  Timestamping timestamping(socket.get(), "lo");
  constexpr int kIgnoredType = 30, kUnknownType = 99;
  const std::array<timespec, 3> noTimes{}, software{{{9, 0}, {}, {}}};
  const timeval micro{7, 3};
  ControlRecords records;
  // The first four are unusable, so the first pick is 5 s 500 ns. The all-zero record at the end
  // does not displace the 9 s before it as the last pick.
  records.Add(SO_TIMESTAMPING, noTimes)
      .Add(SO_TIMESTAMPING, software, sizeof(timespec))  // cut short
      .Add(kIgnoredType, 1)
      .Add(kUnknownType, 1)
      .Add(SO_TIMESTAMPNS, timespec{5, 500})
      .Add(SO_TIMESTAMP, micro)
      .Add(SO_TIMESTAMPING, software)
      .Add(SO_TIMESTAMPING, noTimes);

  msghdr message = records.Message();
  const auto first = timestamping.ExtractTimestamp(message);
  const auto last = timestamping.ExtractTimestamp(message, Timestamping::Pick::kLast);
  ASSERT_TRUE(first && last);
  // The clocks are read again for the expected value, hence a tolerance of 1e6 ns, one
  // millisecond.
  EXPECT_NEAR(first->count(), LocalTimeOfRealTime(5s + 500ns).count(), 1e6);
  EXPECT_NEAR(last->count(), LocalTimeOfRealTime(9s).count(), 1e6);

  ControlRecords none, microRecord;
  msghdr unusable = none.Add(SO_TIMESTAMPING, noTimes).Add(kIgnoredType, 1).Message();
  EXPECT_FALSE(timestamping.ExtractTimestamp(unusable));
  msghdr microseconds = microRecord.Add(SO_TIMESTAMP, micro).Message();
  EXPECT_NEAR(timestamping.ExtractTimestamp(microseconds)->count(), LocalTimeOfRealTime(7s + 3us).count(),
              1e6);
}

}  // namespace
}  // namespace airplay::ptp
