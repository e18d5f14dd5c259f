#pragma once

// Announces a context's root devices on the SSDP group when searches for them are refused
// (ssdp_announcements.h says why), from GSSDP's own socket on the SSDP port, which GSSDP announces from.

#include <libgssdp/gssdp.h>
#include <libgupnp/gupnp.h>
#include <rygel-core.h>

#include <memory>
#include <string_view>
#include <vector>

#include "sources/upnp/ssdp_announcements.h"
#include "utility/glib_ptr.h"
#include "utility/unique_fd.h"

namespace orvik::upnp {

// One for each GUPnP context. Main loop.
class RootDeviceAnnouncer {
 public:
  explicit RootDeviceAnnouncer(GSSDPClient* client) : client_(client) {}
  RootDeviceAnnouncer(const RootDeviceAnnouncer&) = delete;
  RootDeviceAnnouncer& operator=(const RootDeviceAnnouncer&) = delete;

  // The socket to announce from; nothing is announced without one.
  void SendFrom(UniqueFd socket) { socket_ = std::move(socket); }
  // A root device of this context; it is announced for as long as it exists and is available.
  void Add(GUPnPRootDevice* device);
  // A search for `target` has gone unanswered for want of budget.
  void Refused(std::string_view target,
               AnnouncementPacer::Clock::time_point now = AnnouncementPacer::Clock::now());

 private:
  // Held weakly: rygel owns it, and drops it when the interface goes.
  class WeakDevice {
   public:
    explicit WeakDevice(GUPnPRootDevice* device) { g_weak_ref_init(&reference_, device); }
    ~WeakDevice() { g_weak_ref_clear(&reference_); }
    WeakDevice(const WeakDevice&) = delete;
    WeakDevice& operator=(const WeakDevice&) = delete;
    GPtr<GUPnPRootDevice> Get() { return Adopt(static_cast<GUPnPRootDevice*>(g_weak_ref_get(&reference_))); }

   private:
    GWeakRef reference_;
  };
  struct Device {
    std::unique_ptr<WeakDevice> reference;
    std::vector<SsdpResource> resources;  // read once from its description
  };

  void Announce(GUPnPRootDevice* device, const SsdpResource& resource);
  bool Send(const std::string& announcement) const;

  GSSDPClient* const client_;  // the context, which owns this
  UniqueFd socket_;
  std::vector<Device> devices_;
  AnnouncementPacer pacer_;
};

// From now on each root device that rygel hands on (root_devices.h) is announced by its context's announcer,
// which is the object data `kRootDeviceAnnouncerKey` of the context. Call it once.
void AnnounceRootDevices();
inline constexpr char kRootDeviceAnnouncerKey[] = "orvik-root-device-announcer";

}  // namespace orvik::upnp
