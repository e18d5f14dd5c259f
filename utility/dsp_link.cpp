#include "utility/dsp_link.h"

#include <cstdio>

namespace orvik {
namespace {

// By SpiDevice::Step.
constexpr const char* kStepMessages[] = {
    "Can't open SPI device",   "Can't set spi mode",     "Can't get spi mode",     "Can't set bits per word",
    "Can't get bits per word", "Can't set max speed hz", "Can't get max speed hz",
};

}  // namespace

std::optional<SpiDevice::Step> DspLink::init_spi() {
  const auto failed = device_.Open();
  if (failed) Report(kStepMessages[static_cast<size_t>(*failed)]);
  return failed;
}

std::optional<DspAnswer> DspLink::exchange_spi(const DspWords& transmit) {
  DspWords receive(transmit.size());
  if (device_.Exchange(transmit, receive)) return DspAnswer(std::move(receive));
  Report("can't send spi message");
  return std::nullopt;
}

void DspLink::Report(const char* message) {
  error_ = errno;
  std::perror(message);
}

}  // namespace orvik
