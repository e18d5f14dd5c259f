#pragma once

// What every public function has in common: its trace lines, its checks and the event round after it.

#include <cstdint>

#include "spotify/core/cache_restrictions.h"
#include "spotify/core/event_kind.h"
#include "spotify/core/log.h"
#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// The outer layer of a public function:
//
//   kSpError SpPlaybackSeek(uint32_t position_ms) {
//     return ApiCall(__func__, "%u", position_ms).PumpAndReturn(Seek(position_ms));
//   }
//
// The constructor writes the entry line before the implementation runs.
class ApiCall {
 public:
  explicit ApiCall(const char* function);
  [[gnu::format(printf, 3, 4)]] ApiCall(const char* function, const char* argument_format, ...);
  static ApiCall WithoutEntryLine(const char* function);

  // These write the result line.
  kSpError Return(kSpError result) const;
  const char* Return(const char* text) const;
  // After a success, first delivers the events that the command raised.
  kSpError PumpAndReturn(kSpError result) const;

 private:
  ApiCall() = default;

  const char* function_ = "";
};

// A text argument as a trace line shows it.
inline const char* Printable(const char* text) { return text ? text : "(NULL)"; }

// Initialised, on the client's thread, and not inside a callback.
kSpError client_api_guard();
// False, with a log line, on another thread than the client's.
bool client_check_thread();
// Counts one command of an initialised client; true when it is to be refused.
bool client_rate_limit();

void client_callback_enter();
void client_callback_leave();
bool client_not_in_callback();

// Delivers the events that a command has raised. The command has succeeded, whatever becomes of them.
kSpError client_pump_now();

// Runs a command's checks in the order written and keeps the first failure; later checks are not made.
//
//   if (kSpError error = Checks().Command().Active().CanPlay()) return error;
class Checks {
 public:
  Checks& Guard();
  Checks& Initialised();
  Checks& LoggedIn();
  Checks& Rate();
  // Guard, LoggedIn and Rate.
  Checks& Command();
  Checks& Active();
  Checks& CanPlay();
  Checks& Online(CacheAction action);
  // 0 to 7 on a device with aliases, else kSpNoAlias.
  Checks& Alias(int alias_index);
  // The current playback state does not forbid the command.
  Checks& Allowed(kSpRestriction command);
  Checks& Require(bool condition, kSpError error);

  // Raises the event if all checks have passed.
  Checks& ThenRaise(CoreEventKind kind, int64_t value = 0);

  operator kSpError() const { return error_; }

 private:
  bool passing() const { return error_ == kSpErrorOk; }

  kSpError error_ = kSpErrorOk;
};

}  // namespace orvik::spotify
