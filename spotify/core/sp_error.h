#pragma once

#include <cstdint>

namespace orvik::spotify {

// The result of a public function, and the argument of the error callback. From 1000 on they concern
// playback.
enum kSpError : int32_t {
  kSpErrorOk = 0,
  kSpErrorFailed = 1,
  kSpErrorStartupFailed = 2,
  kSpErrorApiVersionMismatch = 3,
  kSpErrorMissingArgument = 4,
  kSpErrorBadArgument = 5,
  kSpErrorNotInitialised = 6,
  kSpErrorAlreadyStarted = 7,
  kSpErrorBadCredentials = 8,
  kSpErrorLoginRefusedReason11 = 9,
  kSpErrorLoginRefusedReason9 = 10,
  kSpErrorLoginRefusedReason19 = 11,
  kSpErrorLoginFailed = 12,
  kSpErrorNotSupported = 13,
  kSpErrorInactiveDevice = 14,
  kSpErrorRateLimited = 15,
  kSpErrorReentrantCall = 16,
  kSpErrorMultipleThreads = 17,
  kSpErrorLoginInProgress = 18,
  kSpErrorDuringLogout = 19,
  kSpErrorConnectionLost = 21,
  kSpErrorNoEntropy = 22,
  kSpErrorStreamFailed = 1001,
  kSpErrorRequestRateLimited = 1002,
  kSpErrorStreamRefused = 1003,
  kSpErrorAdPlaying = 1004,
  kSpErrorTrackFailed = 1005,
  kSpErrorContextFailed = 1006,
  kSpErrorQueueBusy = 1012,
  kSpErrorNotReady = 1013,
  kSpErrorRestricted = 1014,
  kSpErrorOffline = 1015,
  kSpErrorNotLoggedIn = 1016,
  kSpErrorPlayCommandFailed = 1018,
  kSpErrorPresetFailed = 1019,
  kSpErrorQueueFailed = 1020,
  kSpErrorUnknownStream = 1021,
  kSpErrorBadPosition = 1022,
  kSpErrorCannotPlay = 1023,
  kSpErrorRequestTimedOut = 1024,
};

}  // namespace orvik::spotify
