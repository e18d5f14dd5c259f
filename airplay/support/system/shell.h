#pragma once

#include <string>

#include "airplay/support/base/status.h"

namespace airplay {

// Commands for the system shell. Never build one from outside input.

OSStatus RunProcessAndCaptureOutput(const std::string& commandLine, std::string& output);

// `length` counts the terminator.
OSStatus RunProcessAndCaptureOutputEx(const std::string& commandLine, std::string& output, size_t* length);

// Returns the exit code, or kSignalErrorBase plus the signal. With a `logPrefix` the command is echoed.
OSStatus systemf(const char* logPrefix, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace airplay
