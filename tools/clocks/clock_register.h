#pragma once

#include <cstdio>

#include "utility/dsp_link.h"

namespace orvik {

// Reads a clock register, or writes it when there is a value, and prints the answer. The result is the exit
// status: a write fails unless the DSP answers with the value that it was sent.
inline int ExchangeClockRegister(DspLink& dsp, uint32_t code, std::optional<uint32_t> value) {
  const auto answer = value ? dsp.Write(code, *value) : dsp.Read(code);
  if (!answer) return 1;
  std::printf("Return: %d\n", answer->value());
  return value && *value != static_cast<uint32_t>(answer->value()) ? 1 : 0;
}

}  // namespace orvik
