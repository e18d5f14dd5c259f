// dspirqwatch WAIT | RESET VALUE: waits for the DSP's interrupt and prints its status, or resets that status.

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <array>
#include <cstdio>

#include "utility/dsp_link.h"
#include "utility/text.h"

namespace orvik {
namespace {

constexpr uint32_t kInterruptStatus = 0x00;
constexpr uint32_t kResetMask = 0x7FFFFFFF;
constexpr int kUsageError = -1;

// The interrupt line is wired to a key, which is up while the DSP wants attention.
constexpr uint16_t kInterruptKey = 173;

bool WaitForKeyUp() {
  const UniqueFd input(open("/dev/input/event0", O_RDWR | O_CLOEXEC));
  if (!input) {
    std::perror("Could not open event0");
    return true;
  }
  std::array<uint8_t, KEY_CNT / 8> keys{};
  ioctl(input.get(), EVIOCGKEY(keys.size()), keys.data());
  if ((keys[kInterruptKey / 8] >> kInterruptKey % 8 & 1) == 0) return true;

  input_event event{};
  while (TEMP_FAILURE_RETRY(read(input.get(), &event, sizeof event)) == sizeof event) {
    if (event.type == EV_KEY && event.code == kInterruptKey && event.value == 0) return true;
  }
  std::perror("Could not read event0");
  return false;
}

// A step that fails has been reported; whether it mattered is left to the exchange.
void setup_spi(DspLink& dsp) { static_cast<void>(dsp.init_spi()); }

int Wait() {
  if (!WaitForKeyUp()) return 1;
  DspLink dsp;
  setup_spi(dsp);
  const auto answer = dsp.Read(kInterruptStatus);
  if (!answer) return dsp.error();
  std::printf("%u\n", answer->status());
  return 0;
}

int Reset(const char* text) {
  const auto value = ParseWord(text, 0);
  if (!value) return kUsageError;
  DspLink dsp;
  setup_spi(dsp);
  return dsp.Write(kInterruptStatus, *value & kResetMask) ? 0 : dsp.error();
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "WAIT") return orvik::Wait();
  if (command == "RESET" && argc > 2) return orvik::Reset(argv[2]);
  return orvik::kUsageError;
}
