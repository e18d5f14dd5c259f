/*
 * Defines the outcome of an action and derives it from an errno value.
 */
#pragma once

#include <cerrno>
#include <cstdint>

namespace orvik {

// The numbers are those on the bus, which the bus library calls OVDBusActionStatus.
enum class ActionStatus : uint32_t {
  kSuccess = 0,
  kFailure = 1,
  kInvalidArgument = 2,
  kNotPermitted = 3,
  kInProgress = 4,
  kNotFound = 5,
  kAccessDenied = 6,
  kNegotiationFailed = 7,
};

// Takes a positive errno value or 0. Those without a case, such as EHOSTUNREACH, become kFailure;
// kNegotiationFailed matches no errno value and is never returned here.
constexpr ActionStatus ErrorNumberToStatus(int error_number) {
  switch (error_number) {
    case 0:
      return ActionStatus::kSuccess;
    case EPERM:
      return ActionStatus::kNotPermitted;
    case ENOENT:
      return ActionStatus::kNotFound;
    case EACCES:
      return ActionStatus::kAccessDenied;
    case EINVAL:
      return ActionStatus::kInvalidArgument;
    case EINPROGRESS:
      return ActionStatus::kInProgress;
    default:
      return ActionStatus::kFailure;
  }
}

}  // namespace orvik
