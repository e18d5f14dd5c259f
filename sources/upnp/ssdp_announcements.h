#pragma once

// A control point that has never made an HTTP request of the renderer shares the strangers' search budget
// with anybody who forges source addresses, and under such a flood its own searches go unanswered. Every
// control point also listens for the devices' announcements on the group, though; so while searches for a
// resource are refused, the renderer announces that resource there instead, at most once a second, as GSSDP
// announces it itself. What that costs does not grow with the flood.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::upnp {

// One thing that a root device announces and answers for: its NT or ST, and its USN.
struct SsdpResource {
  std::string target;
  std::string usn;
};

// The resources of a root device without embedded devices, in the order GSSDP announces them.
std::vector<SsdpResource> RootDeviceResources(std::string_view udn, std::string_view device_type,
                                              const std::vector<std::string>& service_types);

// Whether a search for `search_target` is answered by `resource_target`: ssdp:all, the same target, or a
// device or service type of the same name at least the version searched for.
bool SearchFinds(std::string_view search_target, std::string_view resource_target);

// The ST header of an SSDP datagram, when it has one.
std::optional<std::string_view> SearchTargetOf(std::string_view datagram);

// What every announcement of a root device carries besides its resource.
struct AnnouncementFields {
  std::string group;  // as the Host header names it, with the port
  unsigned max_age;
  std::string location;
  std::string server;
  // Sent by a device that speaks UDA 1.1.
  std::optional<int> boot_id;
  std::optional<int> config_id;
};

// An ssdp:alive NOTIFY, its headers in GSSDP's own order.
std::string AliveAnnouncement(const AnnouncementFields& fields, const SsdpResource& resource);

// Which resources may be announced again: each at most once an interval. Belongs to one thread.
class AnnouncementPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);

  // Whether `usn` may be announced at `now`; if so, it counts as announced.
  bool Take(const std::string& usn, Clock::time_point now);

 private:
  struct Last {
    std::string usn;
    Clock::time_point when;
  };
  std::vector<Last> last_;  // one for each resource of the renderer, so a few
};

}  // namespace orvik::upnp
