/*
 * Iterates a GLib context on the calling thread until an atomic flag is set; signal sources and
 * other threads end the loop by setting that flag.
 */
#include "utility/main_loop.h"

#include <glib-unix.h>

namespace orvik {

MainLoop::MainLoop(GMainContext* context) : context_(Retain(context ? context : g_main_context_default())) {}

void MainLoop::QuitOnSignals(std::initializer_list<int> signal_numbers) {
  for (const int number : signal_numbers) {
    signals_.emplace_back(g_unix_signal_source_new(number), context_.get(), [this] {
      Quit();
      return true;
    });
  }
}

void MainLoop::Run() {
  // Holding the context between passes keeps g_main_context_invoke from running callbacks on other threads.
  const bool acquired = g_main_context_acquire(context_.get());
  while (!quit_) g_main_context_iteration(context_.get(), TRUE);
  if (acquired) g_main_context_release(context_.get());
}

void MainLoop::Quit() {
  // The flag is set before the wakeup, so an iteration that was blocked returns to find it set.
  quit_ = true;
  g_main_context_wakeup(context_.get());
}

}  // namespace orvik
