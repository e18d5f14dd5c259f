#include "spotify/core/posix_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "utility/unique_fd.h"

namespace orvik::spotify {
namespace {

template <typename Clock>
uint64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

uint64_t posix_time_ms() { return NowMs<std::chrono::steady_clock>(); }

uint64_t posix_wall_time_ms() { return NowMs<std::chrono::system_clock>(); }

void posix_sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool posix_random_bytes(std::span<uint8_t> out) {
  static UniqueFd source;
  if (!source) source = UniqueFd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  while (source && !out.empty()) {
    const ssize_t count = read(source.get(), out.data(), out.size());
    if (count > 0) {
      out = out.subspan(count);
    } else if (count == 0 || errno != EINTR) {
      return false;
    }
  }
  return static_cast<bool>(source);
}

int32_t posix_thread_id() { return gettid(); }

}  // namespace orvik::spotify
