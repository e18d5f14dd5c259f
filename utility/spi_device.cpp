/*
 * Configures the SPI device node through spidev ioctls and exchanges buffers of words with it, one
 * message at a time. Open has to come before Exchange, which uses the descriptor it leaves. Both
 * report failure through the return value and leave the cause in errno.
 */
#include "utility/spi_device.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "utility/expect.h"

namespace orvik {
namespace {

constexpr uint8_t kBitsPerWord = 32;
constexpr uint32_t kSpeedHz = 200'000;

// The structure holds only the addresses of the spans, so both buffers must stay alive until the
// ioctl returns. The length is in bytes: 3 words give 12.
spi_ioc_transfer create_spi_transfer(std::span<const uint32_t> transmit, std::span<uint32_t> receive) {
  return {.tx_buf = reinterpret_cast<uintptr_t>(transmit.data()),
          .rx_buf = reinterpret_cast<uintptr_t>(receive.data()),
          .len = static_cast<uint32_t>(transmit.size_bytes()),
          .speed_hz = kSpeedHz,
          .bits_per_word = kBitsPerWord,
          .tx_nbits = 1,
          .rx_nbits = 1};
}

}  // namespace

std::optional<SpiDevice::Step> SpiDevice::Open() {
  fd_.reset(open(kPath, O_RDWR | O_CLOEXEC));
  if (!fd_) return Step::kOpen;
  uint8_t mode = SPI_MODE_3;
  uint8_t bits = kBitsPerWord;
  uint32_t speed = kSpeedHz;
  if (ioctl(fd_.get(), SPI_IOC_WR_MODE, &mode) == -1) return Step::kSetMode;
  if (ioctl(fd_.get(), SPI_IOC_RD_MODE, &mode) == -1) return Step::kGetMode;
  if (ioctl(fd_.get(), SPI_IOC_WR_BITS_PER_WORD, &bits) == -1) return Step::kSetBits;
  if (ioctl(fd_.get(), SPI_IOC_RD_BITS_PER_WORD, &bits) == -1) return Step::kGetBits;
  if (ioctl(fd_.get(), SPI_IOC_WR_MAX_SPEED_HZ, &speed) == -1) return Step::kSetSpeed;
  if (ioctl(fd_.get(), SPI_IOC_RD_MAX_SPEED_HZ, &speed) == -1) return Step::kGetSpeed;
  return std::nullopt;
}

bool SpiDevice::Exchange(std::span<const uint32_t> transmit, std::span<uint32_t> receive) const {
  OVK_ASSERT(transmit.size() == receive.size());
  std::ranges::fill(receive, 0u);
  spi_ioc_transfer transfer = create_spi_transfer(transmit, receive);
  const int transferred = ioctl(fd_.get(), SPI_IOC_MESSAGE(1), &transfer);
  // The ioctl returns the number of bytes moved and sets errno only when it fails, so a transfer
  // of 0 bytes needs a cause of its own.
  if (transferred == 0) errno = EIO;
  return transferred > 0;
}

}  // namespace orvik
