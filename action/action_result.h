#pragma once

#include <string>

#include "action/status.h"

namespace orvik {

// An operation's status and its text, which is empty unless it succeeded.
struct ActionResult {
  ActionStatus status = ActionStatus::kFailure;
  std::string text;

  bool operator==(const ActionResult&) const = default;
};

}  // namespace orvik
