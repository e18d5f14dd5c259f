#pragma once

#include <string>

#include "player/dbus/exported_interface.h"
#include "player/dbus/service_context.h"

namespace orvik {

// Serves com.vantrell.component.playback for one component: the only way into the queue. Main thread only.
class OVKPlayerDBusComponentPlayback {
 public:
  OVKPlayerDBusComponentPlayback(const ServiceContext& context, const std::string& path,
                                 const MethodGuard& guard);
  ~OVKPlayerDBusComponentPlayback();

 private:
  // The URI may be empty: null playback has none.
  Reply StartPlayback(guint kind, const char* uri, GVariant* metadata, GVariant* format);
  Reply QueueItem(guint kind, const char* uri, GVariant* metadata, GVariant* format, gint position,
                  gboolean reshuffle);
  void QueueClear();
  Reply PlayItem(guint step);
  Reply UnqueueItem(guint position);

  OVKPlayable MakePlayable(guint kind, const char* uri, GVariant* metadata, GVariant* format) const;
  // Appends if `position` is negative. Returns the published id; without one the playable is not kept.
  std::string Enqueue(int position, bool reshuffle, const OVKPlayable& playable);
  void StopWithoutShowingIdle();
  bool IsInQueue(guint index) const { return index < static_cast<guint>(player_.QueueGetSize()); }

  OVKPlayerAPI& player_;
  OVKPlayerDBusState& state_;
  const std::string path_;
  ExportedInterface interface_;
};

}  // namespace orvik
