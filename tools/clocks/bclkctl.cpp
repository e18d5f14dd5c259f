// bclkctl [RATE]: reads or sets the bit-clock rate.

#include "tools/clocks/clock_register.h"
#include "utility/text.h"

int main(int argc, char** argv) {
  constexpr uint32_t kBitClockRate = 0x0C;
  const auto rate = argc == 2 ? orvik::ParseWord(argv[1]) : std::nullopt;
  if (argc > 1 && !rate) {
    std::fputs("Usage: bclkctl [new rate]\n", stderr);
    return 1;
  }
  orvik::DspLink dsp;
  return dsp.init_spi().has_value() ? 1 : orvik::ExchangeClockRegister(dsp, kBitClockRate, rate);
}
