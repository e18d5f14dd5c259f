#include "airplay/receiver/session/session_watchdog.h"

#include <utility>

#include "airplay/receiver/log_categories.h"

namespace airplay {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdleLogInterval = 10s;
constexpr auto kGlitchInterval = 60s;

std::chrono::nanoseconds Between(uint64_t earlier, uint64_t later) {
  return std::chrono::nanoseconds(later - earlier);
}

}  // namespace

std::optional<std::chrono::seconds> IdleWatch::Check(Counters counters, std::chrono::seconds limit,
                                                     uint64_t now) {
  if (std::exchange(last_, counters) != counters) {
    lastActivityTicks_ = lastIdleLogTicks_ = now;
    return std::nullopt;
  }
  const auto idle = Between(lastActivityTicks_, now);
  const auto idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(idle);
  if (Between(lastIdleLogTicks_, now) >= kIdleLogInterval) {
    lastIdleLogTicks_ = now;
    AP_LOG(gCoreLog, kLogLevelNotice, "### Idle for %llu seconds\n", idleSeconds.count());
  }
  if (idle <= limit) return std::nullopt;
  return idleSeconds;
}

void GlitchPeriods::Update(int glitchTotal, uint64_t now) {
  if (Between(periodStartTicks_, now) < kGlitchInterval) return;
  periodStartTicks_ = now;
  ++totalPeriods_;
  const int glitches = glitchTotal - std::exchange(glitchLast_, glitchTotal);
  if (glitches > 0) {
    ++glitchyPeriods_;
    AP_LOG(gCoreLog, kLogLevelNotice, "### %d glitches in the last minute of %d minute(s) (%d%% glitchy)\n",
           glitches, totalPeriods_, glitchyPercent());
  } else {
    AP_LOG(gCoreLog, kLogLevelInfo, "No glitches in the last minute of %d minutes (%d%% glitchy)\n",
           totalPeriods_, glitchyPercent());
  }
}

}  // namespace airplay
