/*
 * Gets send and receive times from the kernel and converts them to the local time base. The
 * constructor tries hardware stamping first, then software. After a send, AwaitTransmitTime polls
 * the socket and ReadErrorQueue fetches the stamp, while the header of a received message goes
 * straight to ExtractTimestamp. Both paths then share RealTimeOf, which turns one control record
 * into wall-clock time, and RealToLocalTime. A hardware stamp takes one more step, from the
 * device's clock to the wall clock.
 */
#include "airplay/ptp/timestamping.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/net_tstamp.h>
#include <linux/ptp_clock.h>
#include <poll.h>

#include <cstring>

#include "airplay/ptp/interface_request.h"
#include "airplay/ptp/log.h"
#include "airplay/support/base/ticks.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono;

// Each set joins the flags that generate stamps on sending and receiving with the one that makes
// the kernel report them. Without the last, no stamp would be delivered.
constexpr int kHardwareSet =
    SOF_TIMESTAMPING_TX_HARDWARE | SOF_TIMESTAMPING_RX_HARDWARE | SOF_TIMESTAMPING_RAW_HARDWARE;
constexpr int kSoftwareSet =
    SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
constexpr int kTransmitTimeoutMs = 50;
// Records of this type are skipped silently, whereas other unsupported types are logged.
constexpr int kIgnoredRecordType = 30;

bool SetOption(int socket, int option, int value) {
  return setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) == 0;
}

template <typename Payload>
std::optional<Payload> PayloadOf(const cmsghdr& record) {
  // cmsg_len counts the header as well, so it is compared with CMSG_LEN and not with the bare
  // payload size. A longer record passes, and only its start is read.
  if (record.cmsg_len < CMSG_LEN(sizeof(Payload))) return std::nullopt;
  Payload payload;
  std::memcpy(&payload, CMSG_DATA(&record), sizeof payload);
  return payload;
}

Nanoseconds ToNanoseconds(const timespec& time) { return seconds(time.tv_sec) + Nanoseconds(time.tv_nsec); }
Nanoseconds ToNanoseconds(const ptp_clock_time& time) { return seconds(time.sec) + Nanoseconds(time.nsec); }

// Reads both clocks back to back and applies their difference: a stamp 2 ms before the present
// wall-clock time comes out 2 ms before the present local time.
LocalTime RealToLocalTime(Nanoseconds realTime) {
  const Nanoseconds realNow = system_clock::now().time_since_epoch();
  return realTime + (LocalTime(UpTicks()) - realNow);
}

}  // namespace

// Failures are only logged and the object stays usable. txTimestampsSupported_ remains true even
// then, so it is the first AwaitTransmitTime that runs into the timeout and switches to
// SO_TIMESTAMPNS.
Timestamping::Timestamping(int socket, const std::string& interfaceName) : socket_(socket) {
  ethtool_ts_info offered{.cmd = ETHTOOL_GET_TS_INFO};
  if (!InterfaceControl(socket_, interfaceName, SIOCETHTOOL, offered)) {
    PTP_LOG(WARNING, "Could not retrieve ethtool timestamping capabilities for %s", interfaceName);
    return;
  }

  // All three flags are required; an interface that stamps in hardware only on receipt goes on to
  // the software check.
  if ((offered.so_timestamping & kHardwareSet) != kHardwareSet) {
    PTP_LOG(WARNING, "Hardware timestamps are not supported on interface %s", interfaceName);
  } else if (ConfigureHardware(interfaceName, offered.phc_index)) {
    PTP_LOG(INFO, "Hardware timestamping configured successfully on interface %s", interfaceName);
    return;
  }

  if ((offered.so_timestamping & kSoftwareSet) != kSoftwareSet) {
    PTP_LOG(WARNING, "Software timestamps are not supported on interface %s", interfaceName);
  } else if (ConfigureSocket("software", kSoftwareSet, interfaceName)) {
    PTP_LOG(INFO, "Software timestamping configured successfully on interface %s", interfaceName);
    return;
  }
  PTP_LOG(WARNING, "Neither hardware nor software timestamps are supported for %s", interfaceName);
}

bool Timestamping::ConfigureHardware(const std::string& interfaceName, int clockIndex) {
  // This configures the interface itself, which the socket option alone does not do. The receive
  // filter limits hardware stamps to PTP version 2 event messages.
  hwtstamp_config config{.tx_type = HWTSTAMP_TX_ON, .rx_filter = HWTSTAMP_FILTER_PTP_V2_EVENT};
  if (!InterfaceControl(socket_, interfaceName, SIOCSHWTSTAMP, config)) {
    PTP_LOG(ERROR, "Failed to configure hardware timestamping on interface %s: %#m", interfaceName, errno);
    return false;
  }

  // The index is negative when the interface has no PTP clock. Hardware stamps count on that
  // clock, so without its device HardwareToRealTime could not convert them, and software stamping
  // is tried instead.
  if (clockIndex < 0) {
    PTP_LOG(ERROR, "Failed to find PTP device index");
  } else {
    const std::string path = "/dev/ptp" + std::to_string(clockIndex);
    PTP_LOG(INFO, "found PTP clock index %d", clockIndex);
    PTP_LOG(INFO, "Using clock device: %s", path);
    phcFd_.reset(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!phcFd_) PTP_LOG(ERROR, "Failed to open PTP clock device");
  }
  if (!phcFd_) {
    PTP_LOG(ERROR, "Failed to configure clock device for HW timestamping on interface %s", interfaceName);
    return false;
  }
  return ConfigureSocket("hardware", kHardwareSet, interfaceName);
}

bool Timestamping::ConfigureSocket(const char* kind, int flags, const std::string& interfaceName) const {
  if (!SetOption(socket_, SO_TIMESTAMPING, flags)) {
    PTP_LOG(ERROR, "Failed to configure %s timestamping on interface %s: %#m", kind, interfaceName, errno);
    return false;
  }
  // Makes poll report a queued transmit stamp as POLLPRI, which is what AwaitTransmitTime waits
  // for.
  if (!SetOption(socket_, SO_SELECT_ERR_QUEUE, 1)) {
    PTP_LOG(ERROR, "Failed to configure SO_SELECT_ERR_QUEUE on interface %s: %#m", interfaceName, errno);
    return false;
  }
  return true;
}

// A timeout or a failed poll ends the waiting for good. An empty result from ReadErrorQueue does
// not, and the next send tries again.
std::optional<LocalTime> Timestamping::AwaitTransmitTime() {
  if (!txTimestampsSupported_) return std::nullopt;
  // poll reports POLLERR whether or not it is asked for, so only POLLPRI is named.
  pollfd watched{socket_, POLLPRI, 0};
  // A signal restarts the call with the full timeout.
  const int ready = TEMP_FAILURE_RETRY(poll(&watched, 1, kTransmitTimeoutMs));
  if (ready > 0 && (watched.revents & (POLLPRI | POLLERR))) return ReadErrorQueue();

  if (ready > 0) {
    PTP_LOG(ERROR, "Poll failed: woke up on non ERR event");
    return std::nullopt;
  }
  if (ready == 0) {
    PTP_LOG(WARNING, "Poll timed out after %d ms", kTransmitTimeoutMs);
  } else {
    PTP_LOG(ERROR, "Poll failed: %#m", errno);
  }
  RevertToReceiveTimestamps();
  return std::nullopt;
}

void Timestamping::RevertToReceiveTimestamps() {
  // Otherwise every later send could block for the whole timeout again.
  txTimestampsSupported_ = false;
  // A value of zero stops the transmit stamps. SO_TIMESTAMPNS below then supplies stamps for
  // received datagrams, which RealTimeOf also understands.
  if (!SetOption(socket_, SO_TIMESTAMPING, 0)) PTP_LOG(ERROR, "Failed to unset SO_TIMESTAMPING");
  PTP_LOG(WARNING,
          "SO_TIMESTAMPING TX software timestamp failure - reverting to SO_TIMESTAMPNS used ONLY for RX "
          "timestamps");
  if (!SetOption(socket_, SO_TIMESTAMPNS, 1)) PTP_LOG(ERROR, "Failed to revert to SO_TIMESTAMPNS");
}

std::optional<LocalTime> Timestamping::ReadErrorQueue() const {
  // The kernel returns the sent frame together with its stamp. It needs room here, or MSG_TRUNC is
  // set and the stamp is given up.
  std::array<uint8_t, 1024> sentFrame;
  alignas(cmsghdr) std::array<uint8_t, 256> control;
  iovec data{sentFrame.data(), sentFrame.size()};
  msghdr message{
      .msg_iov = &data, .msg_iovlen = 1, .msg_control = control.data(), .msg_controllen = control.size()};
  if (recvmsg(socket_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
    // EAGAIN means that the queue is empty, which is not worth an error.
    if (errno != EAGAIN && errno != EINTR) PTP_LOG(ERROR, "%s, recvmsg(%#m) failed", "ptpNetIfSend", errno);
  } else if (message.msg_flags & MSG_TRUNC) {
    PTP_LOG(ERROR, "%s, received truncated message.\n", "ptpNetIfSend");
  } else if (message.msg_flags & MSG_CTRUNC) {
    PTP_LOG(ERROR, "%s, truncated ancillary data.\n", "ptpNetIfSend");
  } else {
    return ExtractTimestamp(message, Pick::kLast);
  }
  return std::nullopt;
}

// With no buffers each entry is cut down to nothing, but recvmsg still removes it and returns 0,
// so zero has to continue the loop. The error from an empty queue ends it.
void Timestamping::DiscardTransmitTimes() const {
  msghdr message{};
  while (recvmsg(socket_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
  }
}

// With kLast the scan goes on to the end, and an unusable record does not erase an earlier find.
// Of the object's state only phcFd_ is read, which stays unchanged after construction; that is
// what lets this run beside the other methods.
std::optional<LocalTime> Timestamping::ExtractTimestamp(msghdr& message, Pick pick) const {
  std::optional<Nanoseconds> picked;
  for (cmsghdr* record = CMSG_FIRSTHDR(&message); record; record = CMSG_NXTHDR(&message, record)) {
    if (record->cmsg_level != SOL_SOCKET) continue;
    if (const auto realTime = RealTimeOf(*record)) {
      picked = realTime;
      if (pick == Pick::kFirst) break;
    }
  }
  return picked ? std::optional(RealToLocalTime(*picked)) : std::nullopt;
}

std::optional<Nanoseconds> Timestamping::RealTimeOf(const cmsghdr& record) const {
  switch (record.cmsg_type) {
    case SO_TIMESTAMPING:
      // The kernel puts the software time in the first slot and the raw hardware time in the last,
      // leaving zero where it has none. Hardware wins if both are there. If its conversion fails,
      // the record counts as unusable, even with a software time in it.
      if (const auto times = PayloadOf<std::array<timespec, 3>>(record)) {
        const Nanoseconds software = ToNanoseconds(times->front()), hardware = ToNanoseconds(times->back());
        if (hardware.count() != 0) return HardwareToRealTime(hardware);
        if (software.count() != 0) return software;
      }
      break;
    case SO_TIMESTAMPNS:
      if (const auto time = PayloadOf<timespec>(record)) return ToNanoseconds(*time);
      break;
    case SO_TIMESTAMP:
      if (const auto time = PayloadOf<timeval>(record))
        return seconds(time->tv_sec) + microseconds(time->tv_usec);
      break;
    case kIgnoredRecordType:
      break;
    default:
      PTP_LOG(ERROR, "************ unsupported cmsg_type == %d\n", record.cmsg_type);
  }
  return std::nullopt;
}

// Estimates the offset between the two clocks by setting each device reading against the midpoint
// of the system readings around it. With system 100, device 40, system 104, the midpoint is 102
// and the offset 62, so a device time of 50 becomes 112. The smallest offset of all samples is
// used.
std::optional<Nanoseconds> Timestamping::HardwareToRealTime(Nanoseconds deviceTime) const {
  // The readings alternate: system, device, system, device, ..., system.
  ptp_sys_offset readings{.n_samples = PTP_MAX_SAMPLES};
  if (ioctl(phcFd_.get(), PTP_SYS_OFFSET, &readings) != 0) return std::nullopt;
  Nanoseconds smallest = Nanoseconds::max();
  for (size_t i = 0; i < PTP_MAX_SAMPLES; ++i) {
    // Neighbouring samples share a system reading: the `after` of one is the `before` of the next.
    // So n samples fill 2n + 1 entries.
    const Nanoseconds before = ToNanoseconds(readings.ts[2 * i]),
                      after = ToNanoseconds(readings.ts[2 * i + 2]);
    smallest = std::min(smallest, before + (after - before) / 2 - ToNanoseconds(readings.ts[2 * i + 1]));
  }
  return deviceTime + smallest;
}

}  // namespace airplay::ptp
