#include "player/dbus/playable_properties.h"

#include "player/model/metadata_fields.h"
#include "utility/expect.h"
#include "utility/glib_ptr.h"
#include "utility/scope_exit.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik {
namespace {

constexpr std::string_view kAutomaticUidPrefix = "auto:";
constexpr size_t kMaxAutomaticUidBytes = 255;

// Each says whether the property was different.
bool Update(OVKDBusPlayable* object, const char* name, const std::string& value) {
  if (TextProperty(object, name) == value) return false;
  g_object_set(object, name, value.c_str(), nullptr);
  return true;
}

// A number that does not fit is published by its low 32 bits, and never compares equal.
bool Update(OVKDBusPlayable* object, const char* name, int64_t value) {
  guint published = 0;
  g_object_get(object, name, &published, nullptr);
  if (int64_t{published} == value) return false;
  g_object_set(object, name, static_cast<guint>(value), nullptr);
  return true;
}

bool UpdateAutomaticUid(OVKDBusPlayable* object) {
  const auto text = [object](const char* name) { return TextProperty(object, name).value_or(""); };
  const std::string uid = text("track-uid");
  const std::string track_name = text("track-name");
  if (track_name.empty() || !(uid.empty() || uid.starts_with(kAutomaticUidPrefix))) return false;

  const std::string automatic = StringPrintf(
      "auto:%s-%s-%s-%s-%d", track_name.c_str(), text("album-name").c_str(), text("artist-name").c_str(),
      text("track-genre").c_str(), static_cast<int>(ovkdbus_playable_get_track_position(object)));
  return Update(object, "track-uid", std::string(Utf8Prefix(automatic, kMaxAutomaticUidBytes)));
}

auto FreezeNotifications(OVKDBusPlayable* object) {
  g_object_freeze_notify(G_OBJECT(object));
  return ScopeExit([object] { g_object_thaw_notify(G_OBJECT(object)); });
}

}  // namespace

std::optional<std::string> TextProperty(OVKDBusPlayable* object, const char* name) {
  char* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  const auto owned = Adopt(value);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void UpdatePlayableMetadata(OVKDBusPlayable* object, const OVKPlayableMetadata& metadata) {
  const auto frozen = FreezeNotifications(object);
  const guint version = ovkdbus_playable_get_meta_version(object);
  OVK_EXPECT(!metadata.published_id.has_value());

  bool changed = false;
  for (const MetadataField& field : kMetadataFields) {
    const auto update = [&](auto member) {
      return metadata.*member && Update(object, field.key, *(metadata.*member));
    };
    changed |= std::visit(update, field.member);
  }
  changed |= UpdateAutomaticUid(object);
  if (changed) ovkdbus_playable_set_meta_version(object, version + 1);
}

void UpdatePlayableFormat(OVKDBusPlayable* object, const OVKPlayableFormat& format) {
  const auto frozen = FreezeNotifications(object);
  Update(object, "codec", format.codec);
  Update(object, "sampling-rate", format.rate_in_hz);
  Update(object, "channels", format.channels);
  Update(object, "bits-per-sample", format.bits_per_sample);
}

}  // namespace orvik
