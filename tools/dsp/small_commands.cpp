#include <cstdio>

#include "tools/dsp/special_commands.h"

namespace orvik {
namespace {

constexpr uint32_t kTone = 0x15;
constexpr uint32_t kUnpair = 0x16;
constexpr uint32_t kUartPending = 0xF1;
constexpr uint32_t kUartText = 0xF2;

constexpr uint32_t kAllSpeakers = 0xFFFF;
constexpr int32_t kMaxUartCharacters = 1022;

}  // namespace

int cmd_uart(DspLink& dsp, Arguments arguments) {
  if (!arguments.empty()) std::puts("NOTE: dpstool uart ignores any arguments.");
  const auto pending = dsp.Read(kUartPending);
  if (!pending) return dsp.error();
  int32_t remaining = pending->value();
  if (remaining < 0) {
    std::printf("ERROR retrieving UART data\n\r");
    return remaining;
  }
  do {
    const int32_t count = std::min(remaining, kMaxUartCharacters);
    DspWords request(count + 2);
    request[0] = SpiDevice::ReadCommand(kUartText);
    const auto text = dsp.exchange_spi(request);
    if (!text) return dsp.error();
    for (const uint32_t character : text->data()) std::putchar(static_cast<uint8_t>(character));
    remaining -= count;
  } while (remaining > 0);
  return 0;
}

int cmd_tone(DspLink& dsp, Arguments arguments) {
  if (arguments.size() < 3) return Refuse("Please provide the speaker index, tone type, and freq.");
  const auto index = NumberArgument(arguments[0]), type = NumberArgument(arguments[1]),
             frequency = NumberArgument(arguments[2]);
  if (!index || !type || !frequency) return EINVAL;
  const auto answer = dsp.Write(kTone, (*index & 0xFF) | (*type << 8 & 0xFF00) | *frequency << 16);
  if (!answer) return dsp.error();
  PrintStatusAndValue(*answer);
  return 0;
}

int cmd_reset(DspLink& dsp, Arguments arguments) {
  const auto index = arguments.empty() ? kAllSpeakers : NumberArgument(arguments[0]);
  if (!index) return EINVAL;
  const auto answer = dsp.Write(kUnpair, *index);
  if (!answer) return dsp.error();
  PrintStatusAndValue(*answer);
  return answer->value();
}

// The DSP has no such register; service scripts know the command as one that fails.
int cmd_delay(DspLink&, Arguments) { return 1; }

}  // namespace orvik
