// mclkctl [RATE | activate [i2s | spdif]]: reads or sets the master clock, or activates a clock output.

#include <algorithm>
#include <string_view>

#include "tools/clocks/clock_register.h"

namespace orvik {
namespace {

constexpr uint32_t kMasterClock = 0x07;
constexpr uint32_t kClockOutput = 0x0B;

// The position is the register's value.
constexpr std::string_view kRates[] = {"in", "22", "24", "spdif", "hdmi"};

struct Request {
  uint32_t code;
  std::optional<uint32_t> value;
};

std::optional<Request> Refuse(const char* message) {
  std::fputs(message, stderr);
  return std::nullopt;
}

std::optional<Request> ParseRequest(const std::vector<std::string_view>& words) {
  if (words.empty()) return Request{kMasterClock, std::nullopt};
  if (words.size() > 2) return Refuse("Usage: mclkctl [new rate]\n");
  if (words[0] == "activate") return Request{kClockOutput, words.back() == "i2s" ? 1 : 0};
  if (words.size() == 2) return Refuse("Invalid command, must be 'activate'\n");

  const auto* rate = std::ranges::find(kRates, words[0]);
  if (rate == std::end(kRates)) {
    return Refuse("Invalid rate, must be 22, 24, 'in' (for input), 'spdif' (for spdif tdmclk) or 'hdmi'.\n");
  }
  return Request{kMasterClock, rate - kRates};
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) {
  using namespace orvik;
  const auto request = ParseRequest({argv + 1, argv + argc});
  if (!request) return 1;
  DspLink dsp;
  if (const auto failed = dsp.init_spi()) return failed == SpiDevice::Step::kOpen ? dsp.error() : 1;
  return ExchangeClockRegister(dsp, request->code, request->value);
}
