#include "airplay/support/log/debug_services.h"

#include <execinfo.h>

#include <cstdlib>

#include "utility/c_ptr.h"

namespace airplay {
namespace {

constinit LogCategory gLogCategory_DebugServicesAssert{"DebugServicesAssert", "", kLogLevelAll,
                                                       kLogFlags_PrintTime};
constinit LogCategory gLogCategory_DebugServicesLogging{"DebugServicesLogging", "", kLogLevelInfo + 1,
                                                        kLogFlags_PrintTime};
constinit LogCategory gLogCategory_DebugServicesStackTrace{"DebugServicesStackTrace", "", kLogLevelAssert,
                                                           kLogFlags_PrintTime};

}  // namespace

constinit LogCategory gLogCategory_DebugServicesBreak{"DebugServicesBreak", "", kLogLevelOff,
                                                      kLogFlags_PrintTime};

std::string DebugCopyStackTrace(OSStatus* err) {
  std::array<void*, 64> frames{};
  const int count = backtrace(frames.data(), frames.size());
  const orvik::CPtr<char*, free> symbols(backtrace_symbols(frames.data(), count));
  std::string text;
  for (int line = 1; symbols && line < count; ++line) {
    text +=
        StringF("%2d %*s %p  %s\n", line, line - 1, "", frames[count - line], symbols.get()[count - line]);
  }
  SetStatus(err, text.empty() ? kUnknownErr : kNoErr);
  return text;
}

OSStatus DebugStackTrace(LogLevel level) {
  if (!LogCategoryEnabled(gLogCategory_DebugServicesStackTrace, level)) return kRangeErr;
  AP_LOG(gLogCategory_DebugServicesLogging, level & ~kLogLevelFlagStackTrace, "\n%s", DebugCopyStackTrace());
  return kNoErr;
}

void DebugPrintAssertV(uint32_t flags, OSStatus status, std::string_view assertion,
                       const DebugSourceLocation& where, std::string_view format, FormatArgs args) {
  const bool fatal = flags & kDebugAssertFlagsFatal;
  if (LogCategoryEnabled(gLogCategory_DebugServicesAssert, kLogLevelAssert) &&
      LogCategoryEnabled(gLogCategory_DebugServicesLogging, kLogLevelAssert)) {
    const std::string_view file = where.file.substr(where.file.find_last_of("/\\") + 1);
    const std::string what = status != kNoErr ? StringF("%#m", status) : StringF("\"%s\"", assertion);
    const bool traced = fatal || LogCategoryEnabled(gLogCategory_DebugServicesStackTrace, kLogLevelAssert);
    LogPrintF(gLogCategory_DebugServicesLogging, "DebugPrintAssert", kLogLevelAssert,
              "### [ASSERT] %s:%ld \"%###s\", %s %V\n%s", file, where.line, where.function, what, format,
              args, traced ? DebugCopyStackTrace() : "");
  }
  if (fatal) std::abort();
}

}  // namespace airplay
