/*
 * Keeps the player's current item together with what was last written to it, so that metadata goes
 * out only where it would change something. Replace gives a new item an empty record, MarkRemoved
 * bars further writes, and SetMetadata checks both before it compares and sends. One mutex covers
 * this state.
 */
#include "bus/component/current_item.h"

#include <utility>

#include "bus/component/playable_records.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

// Through the binding's GObject property, which sends the Set and logs a refusal.
void WriteProperty(OVKDBusPlayable* playable, const char* name, GVariant* value) {
  GValue converted = G_VALUE_INIT;
  g_dbus_gvariant_to_gvalue(value, &converted);
  g_object_set_property(G_OBJECT(playable), name, &converted);
  g_value_unset(&converted);
}

}  // namespace

GPtr<OVKDBusPlayable> CurrentItem::Replace(GPtr<OVKDBusPlayable> playable) {
  const std::lock_guard lock(component_mutex_);
  // Both describe the outgoing item: a kept flag would block writes to its successor, and kept
  // values would be compared with fields never written to it.
  current_item_removed_ = false;
  last_written_.clear();
  return std::exchange(current_item_, std::move(playable));
}

void CurrentItem::MarkRemoved(const std::string& object_path) {
  const std::lock_guard lock(component_mutex_);
  if (!current_item_ || object_path != g_dbus_proxy_get_object_path(G_DBUS_PROXY(current_item_.get())))
    return;
  DebugLog::Output(DebugLog::VERBOSE, "Stale: %s\n", object_path.c_str());
  // The item itself stays, so Property still answers from its cache while SetMetadata refuses.
  current_item_removed_ = true;
}

// The cache alone cannot tell: it lags behind a write until the player has announced it.
bool CurrentItem::AlreadyHolds(const char* property, GVariant* value) const {
  // With "A" cached and "B" just written, a request for "A" must go out although the cache still
  // says "A".
  const auto written = last_written_.find(property);
  if (written != last_written_.end() && !g_variant_equal(written->second.get(), value)) return false;
  const auto cached = Adopt(g_dbus_proxy_get_cached_property(G_DBUS_PROXY(current_item_.get()), property));
  return cached && g_variant_equal(cached.get(), value);
}

bool CurrentItem::SetMetadata(const OVDBusMetadata& metadata) {
  const std::lock_guard lock(component_mutex_);
  if (!OVK_EXPECT_AS(current_item_ != nullptr, "current_item_ != opt::nullopt") ||
      !OVK_EXPECT(current_item_removed_ == false)) {
    return false;
  }

  OVKDBusPlayable* playable = current_item_.get();
  const uint32_t version = CachedProperty<uint32_t>(playable, kMetaVersionProperty).value_or(0);
  bool written = false;
  for (const MetadataField& field : MetadataFields()) {
    auto value = Retain(field.value(metadata));
    if (!value || AlreadyHolds(field.property, value.get())) continue;
    WriteProperty(playable, field.key, value.get());
    last_written_[field.property] = std::move(value);
    written = true;
  }
  // Written after the fields it counts, and left alone when none of them differed.
  if (written) ovkdbus_playable_set_meta_version(playable, version + 1);
  return true;
}

}  // namespace orvik
