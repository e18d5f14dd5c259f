/*
 * Lists what a root device announces, matches search targets against that list, reads the target
 * out of a raw datagram and writes the NOTIFY text. These functions keep no state, and the views
 * that they return point into their arguments. The pacer alone remembers something: when it last
 * let each USN through.
 */
#include "sources/upnp/ssdp_announcements.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvik::upnp {
namespace {

constexpr std::string_view kEverything = "ssdp:all";
constexpr std::string_view kRootDevice = "upnp:rootdevice";
constexpr std::string_view kTargetHeader = "ST";
constexpr std::string_view kLineEnd = "\r\n";

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "urn:domain:device:Name:2" as its stem and version; none for a target without a version.
std::optional<std::pair<std::string_view, int>> Versioned(std::string_view target) {
  // The prefix also makes sure that the search for the last colon finds one.
  if (!target.starts_with("urn:")) return std::nullopt;
  const auto colon = target.rfind(':');
  int version = 0;
  const auto digits = target.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The number must fill all that follows the last colon: "2" passes, while "2a", an empty end or
  // a number too large for an int gives no version.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{target.substr(0, colon), version};
}

}  // namespace

std::vector<SsdpResource> RootDeviceResources(std::string_view udn, std::string_view device_type,
                                              const std::vector<std::string>& service_types) {
  const auto usn = [udn](std::string_view target) { return std::string(udn) + "::" + std::string(target); };
  std::vector<SsdpResource> resources;
  // Backwards, so the last service type given comes first. Three service types make six resources
  // in all.
  for (auto type = service_types.rbegin(); type != service_types.rend(); ++type) {
    resources.push_back({*type, usn(*type)});
  }
  resources.push_back({std::string(device_type), usn(device_type)});
  resources.push_back({std::string(udn), std::string(udn)});
  resources.push_back({std::string(kRootDevice), usn(kRootDevice)});
  return resources;
}

bool SearchFinds(std::string_view search_target, std::string_view resource_target) {
  if (search_target == kEverything || search_target == resource_target) return true;
  const auto searched = Versioned(search_target);
  const auto offered = Versioned(resource_target);
  // A search for version 1 finds a resource of version 2, but one for version 2 does not find
  // version 1. Without a version on both sides, only the equality above can match.
  return searched && offered && searched->first == offered->first && offered->second >= searched->second;
}

std::optional<std::string_view> SearchTargetOf(std::string_view datagram) {
  const auto head_end = datagram.find("\r\n\r\n");
  // Without a blank line, head_end is npos and the whole datagram counts as headers.
  auto head = datagram.substr(0, head_end);
  for (auto line_end = head.find(kLineEnd); line_end != std::string_view::npos || !head.empty();
       line_end = head.find(kLineEnd)) {
    const auto line = head.substr(0, line_end);
    // A last line without a line end is taken whole and empties the head, which ends the loop.
    head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + kLineEnd.size());
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && SameLetters(Trimmed(line.substr(0, colon)), kTargetHeader)) {
      // Split at the first colon only, so the colons within a "urn:" target stay in the value. The
      // view is good only as long as the datagram's buffer is unchanged.
      return Trimmed(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

std::string AliveAnnouncement(const AnnouncementFields& fields, const SsdpResource& resource) {
  std::string text = "NOTIFY * HTTP/1.1\r\nHost: " + fields.group +
                     "\r\nCache-Control: max-age=" + std::to_string(fields.max_age) +
                     "\r\nLocation: " + fields.location + "\r\nServer: " + fields.server +
                     "\r\nNTS: ssdp:alive\r\nNT: " + resource.target + "\r\nUSN: " + resource.usn + "\r\n";
  if (fields.boot_id) text += "BOOTID.UPNP.ORG: " + std::to_string(*fields.boot_id) + "\r\n";
  if (fields.config_id) text += "CONFIGID.UPNP.ORG: " + std::to_string(*fields.config_id) + "\r\n";
  return text + "\r\n";
}

bool AnnouncementPacer::Take(const std::string& usn, Clock::time_point now) {
  const auto last = std::ranges::find(last_, usn, &Last::usn);
  if (last == last_.end()) {
    last_.push_back({usn, now});
    return true;
  }
  // A refusal leaves the time as it was, so steady asking cannot put off the next announcement:
  // asked at 0 s, 0.6 s and 1 s, it answers yes, no, yes.
  if (now - last->when < kInterval) return false;
  last->when = now;
  return true;
}

}  // namespace orvik::upnp
