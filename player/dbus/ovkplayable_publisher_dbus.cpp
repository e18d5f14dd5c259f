#include "player/dbus/ovkplayable_publisher_dbus.h"

#include "bus/codegen/bus_names.h"
#include "player/dbus/playable_properties.h"
#include "player/dbus/playable_skeleton.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/text.h"

namespace orvik {
namespace {

std::string ComponentId(const std::string& component_path) {
  const size_t slash = component_path.rfind('/');
  return OVK_EXPECT(slash != std::string::npos) ? component_path.substr(slash + 1) : "unknown-component";
}

void LogPropertyChange(OVKDBusPlayable* object, GParamSpec* statespec) {
  std::optional<std::string> value;
  if (statespec->value_type == G_TYPE_STRING) {
    value = TextProperty(object, statespec->name);
  } else if (OVK_EXPECT(statespec->value_type == G_TYPE_UINT)) {
    guint number = 0;
    g_object_get(object, statespec->name, &number, nullptr);
    value = std::to_string(number);
  }
  if (!OVK_EXPECT(value.has_value())) return;

  const std::string_view name = statespec->name;
  const bool changes_often = name == "meta-version" || name == "track-bitrate";
  DebugLog::Output(changes_often ? DebugLog::VERBOSE : DebugLog::INFO, "%s : %s\n", statespec->name,
                   value->c_str());
}

// The main loop may be serving a client's read or write, for which GDBus holds no reference. So the last one
// is dropped there.
void ReleaseOnMainLoop(GPtr<OVKDBusPlayable> playable) {
  const GSourceFunc nothing = [](gpointer) { return gboolean{G_SOURCE_REMOVE}; };
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, nothing, playable.release(), g_object_unref);
}

}  // namespace

OVKPlayablePublisherDBus::OVKPlayablePublisherDBus(const ServiceContext& context)
    : state_(context.state),
      object_manager_server_(g_dbus_object_manager_server_new(bus_names::kPlayablePath)) {
  OVK_ASSERT(object_manager_server_ != nullptr);
  g_dbus_object_manager_server_set_connection(object_manager_server_.get(), context.connection);
  subscription_.emplace(context.player, state_,
                        [this](const PlayerEvent& event) { return OnPlayerEvent(event); });
}

OVKPlayablePublisherDBus::~OVKPlayablePublisherDBus() {
  subscription_.reset();
  for (const auto& [path, published] : object_skeleton_map_) {
    g_dbus_object_manager_server_unexport(object_manager_server_.get(), path.c_str());
  }
}

std::optional<std::string> OVKPlayablePublisherDBus::OnPlayerEvent(const PlayerEvent& event) {
  OVK_ASSERT(event.playable.has_value());
  switch (event.type) {
    case PlayerEventType::Metadata:
      OVK_ASSERT(event.metadata.has_value());
      if (auto* object = Find(event.playable->published_id)) UpdatePlayableMetadata(object, *event.metadata);
      break;
    case PlayerEventType::Format:
      OVK_ASSERT(event.format.has_value());
      if (auto* object = Find(event.playable->published_id)) UpdatePlayableFormat(object, *event.format);
      break;
    case PlayerEventType::PlayableRemoved:
      Remove(*event.playable);
      break;
    case PlayerEventType::PlayableAdded:
      if (const auto id = Add(*event.playable))
        return std::string(OVKPlayerObserver::kPublishedIdPrefix) + *id;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> OVKPlayablePublisherDBus::Add(const OVKPlayable& playable) {
  const std::string path = StringPrintf("%s/%04u", bus_names::kPlayablePath, counter_++);
  const auto object = Adopt(ovkdbus_object_skeleton_new(path.c_str()));
  if (!OVK_EXPECT(object != nullptr)) {
    DebugLog::Output(DebugLog::ERROR, "OVKPlayablePublisherDBus: Publish failed: %s\n", path.c_str());
    return std::nullopt;
  }

  OVKDBusPlayable* skeleton = NewPlayableSkeleton();
  ovkdbus_playable_set_component(skeleton, ComponentId(playable.component).c_str());
  ovkdbus_playable_set_kind(skeleton, static_cast<guint>(playable.kind));
  ovkdbus_playable_set_uri(skeleton, playable.uri.c_str());
  UpdatePlayableMetadata(skeleton, playable.metadata);
  UpdatePlayableFormat(skeleton, playable.format);
  ovkdbus_playable_set_published_id(skeleton, path.c_str());
  ovkdbus_playable_set_meta_version(skeleton, 0);

  // Runs on whichever thread wrote the property: the main one for a client's write.
  auto changes = ConnectSignal(skeleton, "notify", [skeleton, &state = state_](GParamSpec* statespec) {
    LogPropertyChange(skeleton, statespec);
    state.NotifyDBusPlayableChange(skeleton, statespec);
  });
  object_skeleton_map_.emplace(path, Published{Adopt(skeleton), std::move(changes)});

  ovkdbus_object_skeleton_set_playable(object.get(), skeleton);
  g_dbus_object_manager_server_export(object_manager_server_.get(), G_DBUS_OBJECT_SKELETON(object.get()));
  DebugLog::Output(DebugLog::VERBOSE, "OVKPlayablePublisherDBus: Published %s\n", path.c_str());
  state_.NotifyPlayableAdded(path);
  return path;
}

void OVKPlayablePublisherDBus::Remove(const OVKPlayable& playable) {
  auto removed = object_skeleton_map_.extract(playable.published_id);
  if (!OVK_EXPECT(!removed.empty())) return;
  const std::string& path = removed.key();
  state_.NotifyPlayableRemoved(path);
  removed.mapped().property_changes.Disconnect();
  g_dbus_object_manager_server_unexport(object_manager_server_.get(), path.c_str());
  DebugLog::Output(DebugLog::VERBOSE, "OVKPlayablePublisherDBus: Unpublished %s\n", path.c_str());
  ReleaseOnMainLoop(std::move(removed.mapped().playable));
}

OVKDBusPlayable* OVKPlayablePublisherDBus::Find(const std::string& published_id) const {
  const auto it = object_skeleton_map_.find(published_id);
  return OVK_EXPECT(it != object_skeleton_map_.end()) ? it->second.playable.get() : nullptr;
}

}  // namespace orvik
