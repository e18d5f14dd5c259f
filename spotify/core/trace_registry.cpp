#include <algorithm>
#include <string>

#include "spotify/core/fixed_vector.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr size_t kTraceSlots = 16;

FixedVector<SpTraceObject*, kTraceSlots> g_traces;

}  // namespace

SpTraceObject trace_obj_client{kLogInfo, "client"};
SpTraceObject trace_obj_audio{kLogInfo, "audio"};
SpTraceObject trace_obj_download{kLogInfo, "download"};
SpTraceObject trace_obj_zc{kLogInfo, "zc"};
SpTraceObject trace_obj_api{kLogInfo, "api"};

void log_register_builtin_traces() {
  for (auto* trace :
       {&trace_obj_client, &trace_obj_audio, &trace_obj_download, &trace_obj_zc, &trace_obj_api}) {
    log_register_trace(trace);
  }
}

kSpError log_register_trace(SpTraceObject* trace) {
  if (!trace || !trace->name) return kSpErrorMissingArgument;
  if (std::find(g_traces.begin(), g_traces.end(), trace) != g_traces.end()) return kSpErrorOk;
  if (!g_traces.push_back(trace)) return kSpErrorFailed;
  trace->level = kLogInfo;
  return kSpErrorOk;
}

kSpError log_set_level(const char* category, int32_t level) {
  log_register_builtin_traces();
  for (SpTraceObject* trace : g_traces) {
    if (category && std::string_view(category) != trace->name) continue;
    trace->level = level;
    if (category) return kSpErrorOk;
  }
  return category ? kSpErrorFailed : kSpErrorOk;
}

kSpError log_get_levels(std::span<char> buffer) {
  if (!buffer.data()) return kSpErrorBadArgument;
  if (buffer.empty()) return kSpErrorFailed;
  std::string text;
  for (const SpTraceObject* trace : g_traces) {
    text += (text.empty() ? "" : ",") + std::to_string(trace->level) + ':' + trace->name;
  }
  buffer[text.copy(buffer.data(), buffer.size() - 1)] = '\0';
  return text.size() < buffer.size() ? kSpErrorOk : kSpErrorFailed;
}

}  // namespace orvik::spotify
