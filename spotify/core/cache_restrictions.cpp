#include "spotify/core/cache_restrictions.h"

#include "spotify/core/core.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr int kFirstAction = 1;
constexpr int kAlwaysAllowed = 3;
constexpr int kNeverAllowed = 12;

// Lives in the module memory, so every new client starts offline.
struct OnlineFlag {
  bool online = false;
};

}  // namespace

int cache_restrictions_init() { return core_new<OnlineFlag>() ? 0 : kErrNoMemory; }

void cache_restrictions_set_online(bool online) {
  if (auto* flag = core_find<OnlineFlag>()) flag->online = online;
}

bool cache_restrictions_is_offline() {
  const auto* flag = core_find<OnlineFlag>();
  return !flag || !flag->online;
}

bool cache_restrictions_action_allowed(CacheAction action) {
  if (action < kFirstAction || action > CACHE_ACTION_QUEUE_URI) return SP_ASSERT_FAILED("Action not handled");
  return action == kAlwaysAllowed || (action != kNeverAllowed && !cache_restrictions_is_offline());
}

}  // namespace orvik::spotify
