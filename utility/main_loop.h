#pragma once

#include <atomic>
#include <initializer_list>
#include <vector>

#include "utility/glib_source.h"

namespace orvik {

// Runs a GLib main context until asked to quit. Unlike GMainLoop it remembers a Quit that comes before Run.
class MainLoop {
 public:
  // Null is the default context.
  explicit MainLoop(GMainContext* context = nullptr);

  // The signals (SIGINT, SIGTERM, SIGHUP) are taken on the loop, so one during start-up is not lost.
  void QuitOnSignals(std::initializer_list<int> signal_numbers);

  void Run();
  // From any thread. A loop that has quit stays so.
  void Quit();

 private:
  const GPtr<GMainContext> context_;
  std::atomic<bool> quit_ = false;
  std::vector<AttachedSource> signals_;
};

}  // namespace orvik
