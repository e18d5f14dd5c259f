#pragma once

namespace orvik {

enum class AfterCrash { kExitWithStatus1, kRaiseSigkill };

// On SIGSEGV, SIGBUS, SIGPIPE and SIGABRT, prints the signal and up to 64 stack frames to standard error
// and ends the process. A handler that cannot be installed is logged.
void InstallCrashHandler(AfterCrash ending = AfterCrash::kExitWithStatus1);

}  // namespace orvik
