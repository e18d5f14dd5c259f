#pragma once

// Decides which commands are accepted while the access point is out of reach.

namespace orvik::spotify {

// The numbers between the named ones are valid too, but no command uses them.
enum CacheAction : int {
  CACHE_ACTION_PLAY_URI = 2,
  CACHE_ACTION_SKIP_NEXT = 4,
  CACHE_ACTION_SKIP_PREV = 5,
  CACHE_ACTION_SEEK = 10,
  CACHE_ACTION_QUEUE_URI = 13,
};

// Starts offline. Returns 0 or kErrNoMemory.
int cache_restrictions_init();
void cache_restrictions_set_online(bool online);
bool cache_restrictions_is_offline();
bool cache_restrictions_action_allowed(CacheAction action);

}  // namespace orvik::spotify
