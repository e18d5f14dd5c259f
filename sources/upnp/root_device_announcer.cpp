/*
 * Multicasts SSDP alive announcements for root devices in answer to refused searches.
 * AnnounceRootDevices installs a hook that hands each root device to the announcer stored on its
 * GUPnP context, if there is one. Refused then matches the search target against the resources of
 * the devices still alive, and sends what the pacer lets through.
 */
#include "sources/upnp/root_device_announcer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "sources/upnp/root_devices.h"

namespace orvik::upnp {
namespace {

constexpr uint16_t kSsdpPort = 1900;
constexpr char kGroup4[] = "239.255.255.250";
constexpr char kGroup6[] = "ff02::c";
// As GSSDP names them in the Host header.
constexpr char kHost4[] = "239.255.255.250:1900";
// The same address as kGroup6, but this one goes into the message as text, while inet_pton parses
// the other.
constexpr char kHost6[] = "[FF02::C]:1900";

std::vector<std::string> ServiceTypes(GUPnPDeviceInfo* device) {
  std::vector<std::string> types;
  GList* const list = gupnp_device_info_list_service_types(device);
  for (GList* item = list; item; item = item->next) types.emplace_back(static_cast<const char*>(item->data));
  // The list and its strings belong to the caller, so both are freed once copied.
  g_list_free_full(list, g_free);
  return types;
}

void NoteRootDevice(RygelRootDevice* device) {
  GUPnPContext* const context = gupnp_device_info_get_context(GUPNP_DEVICE_INFO(device));
  if (!context) return;
  if (auto* announcer =
          static_cast<RootDeviceAnnouncer*>(g_object_get_data(G_OBJECT(context), kRootDeviceAnnouncerKey))) {
    announcer->Add(GUPNP_ROOT_DEVICE(device));
  }
}

}  // namespace

void RootDeviceAnnouncer::Add(GUPnPRootDevice* device) {
  // The resources stay empty until Refused first finds the device available.
  devices_.push_back({.reference = std::make_unique<WeakDevice>(device), .resources = {}});
}

void RootDeviceAnnouncer::Refused(std::string_view target, AnnouncementPacer::Clock::time_point now) {
  if (!socket_) return;
  // The predicate does the announcing as well: it returns true, which erases the entry, only for a
  // device that no longer exists. An unavailable one is kept, as it may become available later.
  std::erase_if(devices_, [this, target, now](Device& known) {
    const auto device = known.reference->Get();
    if (!device) return true;
    if (!gupnp_root_device_get_available(device.get())) return false;
    auto* info = GUPNP_DEVICE_INFO(device.get());
    const char* const udn = gupnp_device_info_get_udn(info);
    const char* const type = gupnp_device_info_get_device_type(info);
    // Built once and then reused; while the UDN or type is missing, the list stays empty and the
    // next refused search tries again.
    if (known.resources.empty() && udn && type)
      known.resources = RootDeviceResources(udn, type, ServiceTypes(info));
    for (const SsdpResource& resource : known.resources) {
      // The target is tested first, so a resource that the search does not ask for never uses up
      // its turn with the pacer.
      if (SearchFinds(target, resource.target) && pacer_.Take(resource.usn, now))
        Announce(device.get(), resource);
    }
    return false;
  });
}

void RootDeviceAnnouncer::Announce(GUPnPRootDevice* device, const SsdpResource& resource) {
  const char* const location = gupnp_device_info_get_location(GUPNP_DEVICE_INFO(device));
  const char* const server = gssdp_client_get_server_id(client_);
  if (!location) return;
  AnnouncementFields fields{
      .group = gssdp_client_get_family(client_) == G_SOCKET_FAMILY_IPV6 ? kHost6 : kHost4,
      .max_age = gssdp_resource_group_get_max_age(gupnp_root_device_get_ssdp_resource_group(device)),
      .location = location,
      .server = server ? server : "",
  };
  // The boot and config ids are filled in only for UDA 1.1; otherwise those fields keep their
  // defaults.
  if (gssdp_client_get_uda_version(client_) == GSSDP_UDA_VERSION_1_1) {
    gint boot_id = 0;
    gint config_id = 0;
    g_object_get(client_, "boot-id", &boot_id, "config-id", &config_id, nullptr);
    fields.boot_id = boot_id;
    fields.config_id = config_id;
  }
  Send(AliveAnnouncement(fields, resource));
}

bool RootDeviceAnnouncer::Send(const std::string& announcement) const {
  sockaddr_storage group{};
  socklen_t size = 0;
  if (gssdp_client_get_family(client_) == G_SOCKET_FAMILY_IPV6) {
    auto& to = reinterpret_cast<sockaddr_in6&>(group);
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(kSsdpPort);
    inet_pton(AF_INET6, kGroup6, &to.sin6_addr);
    // ff02::c is link-local, so the address alone does not say which interface to send on; the
    // index does.
    to.sin6_scope_id = gssdp_client_get_index(client_);
    size = sizeof(to);
  } else {
    auto& to = reinterpret_cast<sockaddr_in&>(group);
    to.sin_family = AF_INET;
    to.sin_port = htons(kSsdpPort);
    inet_pton(AF_INET, kGroup4, &to.sin_addr);
    size = sizeof(to);
  }
  // A full send buffer drops it: the next refused search announces it again a second later.
  return sendto(socket_.get(), announcement.data(), announcement.size(), MSG_DONTWAIT,
                reinterpret_cast<const sockaddr*>(&group), size) >= 0;
}

void AnnounceRootDevices() { HearRootDevices(&NoteRootDevice); }

}  // namespace orvik::upnp
