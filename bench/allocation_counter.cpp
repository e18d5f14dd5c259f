// Preloaded into a source, this counts the answers that its producer socket's thread sends and the C++
// allocations that it makes, into the two 64-bit words of the file that ORVIK_BENCH_COUNTERS names. C
// libraries call malloc themselves, so what is counted is our own code.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

struct Counters {
  uint64_t answers;
  uint64_t allocations;
};

// Set on the producer socket's thread, from its first answer on.
thread_local Counters* counters = nullptr;

Counters* CountersOfThisThread() {
  std::array<char, 16> name{};
  prctl(PR_GET_NAME, name.data());
  const char* path = std::getenv("ORVIK_BENCH_COUNTERS");
  if (!path || !std::string_view(name.data()).starts_with("pcm-")) return nullptr;
  void* mapped =
      mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, open(path, O_RDWR | O_CLOEXEC), 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<Counters*>(mapped);
}

}  // namespace

extern "C" ssize_t send(int fd, const void* bytes, size_t size, int flags) {
  static const auto real_send = reinterpret_cast<decltype(&send)>(dlsym(RTLD_NEXT, "send"));
  thread_local Counters* const found = CountersOfThisThread();
  counters = found;
  if (counters) ++counters->answers;
  return real_send(fd, bytes, size, flags);
}

void* operator new(size_t size) {
  if (counters) ++counters->allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
