#include <array>
#include <chrono>
#include <thread>

#include "player/pipeline/plugin_mute.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/spi_device.h"

namespace orvik {
namespace {

constexpr uint32_t kMuteRegister = 0x0E;
// The audio may be cut only once the DSP has ramped down.
constexpr std::chrono::milliseconds kSettleTime{10};

// By SpiDevice::Step.
constexpr const char* kOpenExpectations[] = {
    "fd != -1",
    "ioctl(fd, SPI_IOC_WR_MODE, &mode_) != -1",
    "ioctl(fd, SPI_IOC_RD_MODE, &mode_) != -1",
    "ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits_) != -1",
    "ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &bits_) != -1",
    "ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed_) != -1",
    "ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed_) != -1",
};

// Other programs use the device too, so it is open for one exchange only.
bool SetMuteState(bool state) {
  SpiDevice device;
  if (const auto failed_step = device.Open()) {
    return OVK_EXPECT_AS(false, kOpenExpectations[static_cast<size_t>(*failed_step)]);
  }

  const std::array<uint32_t, 3> txBuffer = {SpiDevice::WriteCommand(kMuteRegister), state, 0};
  std::array<uint32_t, 3> rxBuffer{};
  const bool exchanged =
      OVK_EXPECT_AS(device.Exchange(txBuffer, rxBuffer), "ioctl(fd, SPI_IOC_MESSAGE(1), &tr) > 0");
  // The DSP confirms by sending the state back one word later.
  const bool result = OVK_EXPECT_AS(exchanged, "ExchangeSPI(fd, txBuffer, rxBuffer, 3)") &&
                      OVK_EXPECT(txBuffer[1] == rxBuffer[2]);
  DebugLog::Output(DebugLog::WARNING, "##### DSP: Set Mute: %d result %d\n", state, result);
  return result;
}

}  // namespace

// Mutes through the DSP on the SPI bus.
class PluginMuteOrvikDSP final : public PluginMute {
 public:
  void Mute() override {
    if (OVK_EXPECT(SetMuteState(true))) std::this_thread::sleep_for(kSettleTime);
  }
  void Unmute() override { OVK_EXPECT(SetMuteState(false)); }
};

}  // namespace orvik

orvik::PluginMute* CreateFn() { return new orvik::PluginMuteOrvikDSP; }
