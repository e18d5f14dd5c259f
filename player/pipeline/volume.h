#pragma once

namespace orvik {

// A linear gain in thousandths.
struct Volume {
  static constexpr unsigned kUnity = 1000;

  static constexpr Volume FromPercentage(unsigned percentage) { return {percentage * kUnity / 100}; }
  constexpr double gain() const { return static_cast<double>(thousandths) / kUnity; }

  unsigned thousandths = kUnity;
};

}  // namespace orvik
