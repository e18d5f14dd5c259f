#include "tools/dsp/command.h"

#include <cstdio>
#include <numeric>
#include <thread>

#include "utility/text.h"

namespace orvik {

int Refuse(const char* message) {
  errno = EINVAL;
  std::perror(message);
  return EINVAL;
}

int FileFailure(const char* path) {
  const int error = errno;
  std::perror(path);
  return error;
}

std::optional<uint32_t> NumberArgument(const char* text, int base) {
  const auto number = ParseWord(text, base);
  if (!number) std::fprintf(stderr, "Not a number: %s\n", text);
  return number;
}

void PrintStatusAndValue(const DspAnswer& answer) {
  std::printf("Status: 0x%x (%d)\n", answer.status(), answer.status());
  std::printf("Ret: 0x%x %d\n", answer.value(), answer.value());
}

void PrintProgress(const char* mark) {
  std::fputs(mark, stdout);
  std::fflush(stdout);
}

void Wait(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

DspWords WithBytes(DspWords words, ByteView bytes) {
  for (const uint8_t byte : bytes) words.push_back(byte);
  return words;
}

bool SumIsZero(std::span<const uint32_t> words) {
  return std::accumulate(words.begin(), words.end(), 0u) == 0;
}

std::optional<int32_t> Poll(DspLink& dsp, uint32_t command, std::chrono::milliseconds pause,
                            const std::function<bool(int32_t value)>& finished) {
  while (true) {
    Wait(pause);
    const auto answer = dsp.exchange_spi({command, 0, 0});
    if (!answer) return std::nullopt;
    if (finished(answer->value())) return answer->value();
  }
}

}  // namespace orvik
