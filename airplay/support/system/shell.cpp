#include "airplay/support/system/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "airplay/support/base/data_buffer.h"
#include "utility/c_ptr.h"
#include "utility/log_priority.h"

namespace airplay {

OSStatus RunProcessAndCaptureOutputEx(const std::string& commandLine, std::string& output, size_t* length) {
  DataBuffer buffer;
  AP_RETURN_IF_ERROR(DataBuffer_RunProcessAndAppendOutput(buffer, commandLine));
  if (length) *length = buffer.bufferLen + 1;
  return DataBuffer_DetachCString(buffer, output);
}

OSStatus RunProcessAndCaptureOutput(const std::string& commandLine, std::string& output) {
  return RunProcessAndCaptureOutputEx(commandLine, output, nullptr);
}

OSStatus systemf(const char* logPrefix, const char* format, ...) {
  char* formatted = nullptr;
  va_list args;
  va_start(args, format);
  const int length = vasprintf(&formatted, format, args);
  va_end(args);
  if (length < 0) return kUnknownErr;
  const orvik::CPtr<char, free> command(formatted);
  if (logPrefix) orvik::PrintLog(stderr, orvik::LogPriority::kInfo, "%s%s\n", logPrefix, command.get());

  char shell[] = "/bin/sh";
  char option[] = "-c";
  char* const argv[] = {shell, option, command.get(), nullptr};
  pid_t child = 0;
  AP_RETURN_IF_ERROR(posix_spawn(&child, shell, nullptr, nullptr, argv, environ));

  int state = 0;
  const pid_t waited = TEMP_FAILURE_RETRY(waitpid(child, &state, 0));
  if (waited <= 0) return waited == 0 ? kUnexpectedErr : ErrnoStatus();
  if (WIFEXITED(state)) return WEXITSTATUS(state);
  return kSignalErrorBase + (WIFSIGNALED(state)  ? WTERMSIG(state)
                             : WIFSTOPPED(state) ? WSTOPSIG(state)
                                                 : SIGCONT);
}

}  // namespace airplay
