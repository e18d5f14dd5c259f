#pragma once

#include <utility>

#include "airplay/support/base/status.h"

namespace airplay {

// For functions that return a result and report their status on the side:
//   if (!value) return WithStatus(err, kParamErr, 0);
template <typename Result>
Result WithStatus(OSStatus* out, OSStatus status, Result result) {
  SetStatus(out, status);
  return result;
}

}  // namespace airplay
