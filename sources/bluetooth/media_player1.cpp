/*
 * Keeps a GDBus proxy for each registered BlueZ media player and copies its properties into a node
 * at registration. Later updates to those copies come from callers that look the node up by path,
 * while CachedText reads the proxy's own cache. Commands and property writes go out through the
 * same proxy, which is released with its node.
 */
#include "sources/bluetooth/media_player1.h"

#include <algorithm>

#include "sources/bluetooth/bluez.h"

namespace orvik::bluetooth {
namespace {

// A property of another type counts as absent, so callers can use the typed GVariant getters
// without a check of their own.
GPtr<GVariant> Cached(GDBusProxy* proxy, const char* property, const GVariantType* type) {
  auto value = Adopt(g_dbus_proxy_get_cached_property(proxy, property));
  return value && g_variant_is_of_type(value.get(), type) ? std::move(value) : nullptr;
}

}  // namespace

OVDBusQueueRepeat MediaPlayer1Node::RepeatMode() const {
  if (repeat == "singletrack") return OVDBUS_QUEUE_REPEAT_ONE;
  return repeat == "alltracks" || repeat == "group" ? OVDBUS_QUEUE_REPEAT_ALL : OVDBUS_QUEUE_REPEAT_OFF;
}

std::string MediaPlayer1Node::CachedText(const char* property) const {
  const auto value = Cached(proxy.get(), property, G_VARIANT_TYPE_STRING);
  return value ? g_variant_get_string(value.get(), nullptr) : "";
}

void MediaPlayer1Node::Write(const char* property, const char* value) const {
  // The dotted name makes GDBus call Set on the Properties interface instead of the proxy's own.
  // GLib takes over the floating references of the string and the tuple, so nothing is freed here.
  g_dbus_proxy_call(proxy.get(), "org.freedesktop.DBus.Properties.Set",
                    g_variant_new("(ssv)", kMediaPlayerInterface, property, g_variant_new_string(value)),
                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void MediaPlayer1Node::Call(const char* method) const {
  GPtr<GError> error;
  // The reply is adopted only to be released; the error is the one part that is read.
  Adopt(
      g_dbus_proxy_call_sync(proxy.get(), method, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, Out(error)));
  if (error) ovdbus_log(OVDBUS_ERROR, "on_request: error %s\n", error->message);
}

MediaPlayer1Node* MediaPlayer1List::Register(const char* device, const char* path) {
  GPtr<GError> error;
  auto proxy = Adopt(g_dbus_proxy_new_sync(connection_, G_DBUS_PROXY_FLAGS_NONE, nullptr, kBluez, path,
                                           kMediaPlayerInterface, nullptr, Out(error)));
  if (!proxy) {
    ovdbus_log(OVDBUS_ERROR, "register_mediaplayer1_proxy: Error: %s\n", error->message);
    return nullptr;
  }
  nodes_.push_back({.device = device, .path = path, .proxy = std::move(proxy)});
  MediaPlayer1Node& node = nodes_.back();
  // Creating the proxy synchronously has already loaded its properties, so these cached reads need
  // no further call.
  node.status = node.CachedText("Status");
  node.repeat = node.CachedText("Repeat");
  node.shuffle = node.CachedText("Shuffle");
  if (const auto position = Cached(node.proxy.get(), "Position", G_VARIANT_TYPE_UINT32)) {
    node.position_ms = g_variant_get_uint32(position.get());
  }
  ovdbus_log(OVDBUS_INFO, "register_mediaplayer1_proxy: Instantiated: device: %s path: %s status: %s\n",
             device, path, node.status.empty() ? "Undefined" : node.status.c_str());
  return &node;
}

MediaPlayer1Node* MediaPlayer1List::Find(const char* path, const char* caller) {
  const auto node = std::ranges::find(nodes_, path, &MediaPlayer1Node::path);
  if (node != nodes_.end()) return &*node;
  ovdbus_log(OVDBUS_WARNING, "%s: path %s not found\n", caller, path);
  return nullptr;
}

MediaPlayer1Node* MediaPlayer1List::find_active_node_by_device(const std::string& device) {
  // Each pass covers the whole list before a weaker wish is tried: with a paused node ahead of a
  // playing one, the first pass still returns the playing one.
  for (const std::string_view wanted : {"playing", "paused", "any"}) {
    for (MediaPlayer1Node& node : nodes_) {
      if (node.device != device || (wanted != "any" && node.status != wanted)) continue;
      ovdbus_log(OVDBUS_INFO, "find_active_node_by_device: Found %s node for device %s at path %s\n",
                 wanted.data(), device.c_str(), node.path.c_str());
      return &node;
    }
  }
  ovdbus_log(OVDBUS_INFO, "find_active_node_by_device: No proxy for device %s\n", device.c_str());
  return nullptr;
}

void MediaPlayer1List::Unregister(const char* path) {
  const MediaPlayer1Node* found = Find(path, "unregister_mediaplayer1_proxy");
  if (!found) return;
  ovdbus_log(OVDBUS_INFO, "unregister_mediaplayer1_proxy: Deinstantiated: device %s path %s\n",
             found->device.c_str(), path);
  // Comparing addresses removes just this node, even if another has the same path.
  nodes_.remove_if([found](const MediaPlayer1Node& node) { return &node == found; });
}

void MediaPlayer1List::UnregisterAll() {
  while (!nodes_.empty()) {
    // Find returns the first match, which for this path is the front node itself, so each round
    // shortens the list and the loop ends.
    const std::string path = nodes_.front().path;
    Unregister(path.c_str());
  }
}

}  // namespace orvik::bluetooth
