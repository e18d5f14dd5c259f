#pragma once

// Callbacks on a GLib main context; null stands for the default context.

#include <chrono>
#include <functional>

#include "utility/glib_ptr.h"

namespace orvik {

// Owns an attached source: once this has gone, its callback is not started again.
class AttachedSource {
 public:
  AttachedSource() = default;
  // Takes over the caller's reference. The callback returns whether it wants to be called again.
  AttachedSource(GSource* source, GMainContext* context, std::function<bool()> callback);

  // False once the callback has declined or Cancel has been called.
  bool IsPending() const { return source_ && !g_source_is_destroyed(source_.get()); }
  void Cancel() { source_.reset(); }

 private:
  struct Destroy {
    void operator()(GSource* source) const;
  };
  std::unique_ptr<GSource, Destroy> source_;
};

[[nodiscard]] AttachedSource RunAfter(std::chrono::milliseconds delay, std::function<void()> callback,
                                      GMainContext* context = nullptr);
[[nodiscard]] AttachedSource RunEvery(std::chrono::milliseconds period, std::function<void()> callback,
                                      GMainContext* context = nullptr);

// From any thread: runs the callback once, in posting order, and never inside this call.
void PostToContext(std::function<void()> callback, GMainContext* context = nullptr);

}  // namespace orvik
