// Preloaded into a program, this connects the board's device nodes to simulator.py. Opening /dev/X connects
// to the socket /run/board/X; reads and writes then need no help, and ioctls travel as messages. With
// ORVIK_STANDIN_NO_WAITS set, sleeps return at once.

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/spi/spidev.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "utility/bytes.h"
#include "utility/unix_socket.h"

using namespace orvik;

namespace {

constexpr std::string_view kDevices = "/dev/";

template <typename Function>
Function* Real(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Sends the request with `header` and `input`; the answer is the result, an errno and the bytes for `output`.
int Relay(int fd, uint32_t request, ByteView header, ByteView input, MutableByteView output) {
  Bytes message;
  auto writer = ByteWriter::Appending(message);
  writer.Little<uint32_t>(request);
  writer.Put(header);
  writer.Put(input);
  if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) return -1;

  message.assign(2 * sizeof(int32_t) + output.size(), 0);
  if (recv(fd, message.data(), message.size(), 0) <= 0) return -1;
  ByteReader answer(message);
  const auto result = answer.Little<int32_t>();
  errno = answer.Little<int32_t>();
  if (result >= 0) answer.CopyTo(output);
  return result;
}

MutableByteView BytesAt(uint64_t address, size_t size) {
  return {reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)), size};
}

}  // namespace

// The symbols are named directly, since the headers redirect or wrap these functions.
extern "C" int ShimOpen(const char* path, int flags, mode_t mode) __asm__("open64");
extern "C" int ShimIoctl(int fd, unsigned long request, void* argument) __asm__("ioctl");
extern "C" int ShimSleep(const timespec* time, timespec* left) __asm__("nanosleep");

int ShimOpen(const char* path, int flags, mode_t mode) {
  const std::string_view name = path;
  if (!name.starts_with("/dev/spidev") && !name.starts_with("/dev/input/")) {
    return Real<int(const char*, int, ...)>("open64")(path, flags, mode);
  }
  return ConnectUnix("/run/board/" + std::string(name.substr(kDevices.size())), SOCK_SEQPACKET).release();
}

int ShimIoctl(int fd, unsigned long request, void* argument) {
  const bool is_ours = _IOC_TYPE(request) == SPI_IOC_MAGIC || _IOC_TYPE(request) == _IOC_TYPE(EVIOCGKEY(0));
  if (!is_ours || fd < 0) return Real<int(int, unsigned long, ...)>("ioctl")(fd, request, argument);

  const MutableByteView record(static_cast<uint8_t*>(argument), _IOC_SIZE(request));
  if (request != SPI_IOC_MESSAGE(1)) return Relay(fd, request, {}, record, record);
  const auto& transfer = *static_cast<const spi_ioc_transfer*>(argument);
  return Relay(fd, request, record, BytesAt(transfer.tx_buf, transfer.len),
               BytesAt(transfer.rx_buf, transfer.len));
}

int ShimSleep(const timespec* time, timespec* left) {
  if (std::getenv("ORVIK_STANDIN_NO_WAITS")) return 0;
  return Real<int(const timespec*, timespec*)>("nanosleep")(time, left);
}
