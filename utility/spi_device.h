#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "utility/unique_fd.h"

namespace orvik {

// The SPI link to the DSP board: mode 3, 32-bit words, 200 kHz. It takes no lock, since an exchange is one
// ioctl. Callers word the failures themselves; errno says why.
class SpiDevice {
 public:
  static constexpr const char* kPath = "/dev/spidev2.1";

  // The command word that reads or writes one of the DSP's registers.
  static constexpr uint32_t ReadCommand(uint32_t code) { return 0x80000000 | code; }
  static constexpr uint32_t WriteCommand(uint32_t code) { return 0xC0000000 | code; }

  enum class Step { kOpen, kSetMode, kGetMode, kSetBits, kGetBits, kSetSpeed, kGetSpeed };

  // Opens and configures the device, and returns the first step that failed. After any step but kOpen the
  // device stays open.
  [[nodiscard]] std::optional<Step> Open();

  // One full-duplex transfer; both spans have the same size. A transfer of nothing fails with EIO.
  [[nodiscard]] bool Exchange(std::span<const uint32_t> transmit, std::span<uint32_t> receive) const;

 private:
  UniqueFd fd_;
};

}  // namespace orvik
