#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "utility/spi_device.h"

namespace orvik {

// The words of one exchange with the DSP. Word 0 is the command; the answer has as many words as were sent.
using DspWords = std::vector<uint32_t>;

// An answer's words, as the signed numbers that they are.
class DspAnswer {
 public:
  static constexpr int32_t kAccepted = 0;
  static constexpr int32_t kDone = 1;
  static constexpr int32_t kBusy = -EBUSY;
  static constexpr int32_t kNoData = -ENODATA;

  explicit DspAnswer(DspWords words) : words_(std::move(words)) {}

  int32_t status() const { return static_cast<int32_t>(words_[1]); }
  int32_t value() const { return static_cast<int32_t>(words_[2]); }
  // Word 2 onward: a block's bytes, one in each word, or the verdicts on the bytes sent.
  std::span<const uint32_t> data() const { return std::span(words_).subspan(2); }

 private:
  DspWords words_;
};

// The board tools' transfer layer: it reports each failure through perror and keeps its errno.
class DspLink {
 public:
  // Opens and configures the device; returns the step that failed.
  [[nodiscard]] std::optional<SpiDevice::Step> init_spi();

  [[nodiscard]] std::optional<DspAnswer> exchange_spi(const DspWords& transmit);
  // The usual exchange of three words.
  [[nodiscard]] std::optional<DspAnswer> Read(uint32_t code, uint32_t argument = 0) {
    return exchange_spi({SpiDevice::ReadCommand(code), argument, 0});
  }
  [[nodiscard]] std::optional<DspAnswer> Write(uint32_t code, uint32_t argument = 0) {
    return exchange_spi({SpiDevice::WriteCommand(code), argument, 0});
  }

  // The errno of the last failure.
  int error() const { return error_; }

 private:
  void Report(const char* message);

  SpiDevice device_;
  int error_ = 0;
};

}  // namespace orvik
