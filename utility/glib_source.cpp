#include "utility/glib_source.h"

namespace orvik {
namespace {

using Callback = std::function<bool()>;

void Attach(GSource* source, GMainContext* context, Callback callback) {
  g_source_set_callback(
      source, [](gpointer data) -> gboolean { return (*static_cast<Callback*>(data))(); },
      new Callback(std::move(callback)), [](gpointer data) { delete static_cast<Callback*>(data); });
  g_source_attach(source, context);
}

Callback Returning(bool again, std::function<void()> callback) {
  return [again, callback = std::move(callback)] {
    callback();
    return again;
  };
}

}  // namespace

AttachedSource::AttachedSource(GSource* source, GMainContext* context, Callback callback) : source_(source) {
  Attach(source, context, std::move(callback));
}

void AttachedSource::Destroy::operator()(GSource* source) const {
  g_source_destroy(source);
  g_source_unref(source);
}

AttachedSource RunAfter(std::chrono::milliseconds delay, std::function<void()> callback,
                        GMainContext* context) {
  return {g_timeout_source_new(delay.count()), context, Returning(false, std::move(callback))};
}

AttachedSource RunEvery(std::chrono::milliseconds period, std::function<void()> callback,
                        GMainContext* context) {
  return {g_timeout_source_new(period.count()), context, Returning(true, std::move(callback))};
}

void PostToContext(std::function<void()> callback, GMainContext* context) {
  const auto source = Adopt(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  Attach(source.get(), context, Returning(false, std::move(callback)));
}

}  // namespace orvik
