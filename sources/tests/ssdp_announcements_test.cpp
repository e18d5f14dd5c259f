/*
 * Checks the wording of SSDP messages and their pacing. SearchTargetOf takes the target out of a
 * search, SearchFinds matches a target with a resource, RootDeviceResources lists what a device
 * announces and AliveAnnouncement words one entry of that list. AnnouncementPacer stands apart and
 * limits how often a resource may be announced.
 */
#include "sources/upnp/ssdp_announcements.h"

#include <gtest/gtest.h>

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;

constexpr char kUdn[] = "uuid:cfe3ba95-5bb6-4404-92b0-001a2b3c4d5e";
constexpr char kRenderer[] = "urn:schemas-upnp-org:device:MediaRenderer:2";

TEST(SsdpAnnouncements, ASearchFindsTheResourcesThatGssdpWouldAnswerItWith) {
  struct Case {
    const char* searched;
    const char* resource;
    bool finds;
  };
  // Versions compare as numbers: a renderer of version 2 answers a search for 1 or 2 but not 3. A
  // missing or non-numeric version matches nothing, and neither does an empty target.
  constexpr Case kCases[] = {
      {"ssdp:all", "upnp:rootdevice", true},
      {"upnp:rootdevice", "upnp:rootdevice", true},
      {kUdn, kUdn, true},
      {"urn:schemas-upnp-org:device:MediaRenderer:1", kRenderer, true},  // an older version is still served
      {kRenderer, kRenderer, true},
      {"urn:schemas-upnp-org:device:MediaRenderer:3", kRenderer, false},
      {"urn:schemas-upnp-org:device:MediaServer:1", kRenderer, false},
      {"urn:schemas-upnp-org:device:MediaRenderer:", kRenderer, false},
      {"urn:schemas-upnp-org:device:MediaRenderer:x", kRenderer, false},
      {"upnp:rootdevice", kUdn, false},
      {"", "upnp:rootdevice", false},
  };
  for (const auto& [searched, resource, finds] : kCases) {
    EXPECT_EQ(SearchFinds(searched, resource), finds) << searched << " / " << resource;
  }
}

TEST(SsdpAnnouncements, TheTargetIsReadFromAnyCaseOfTheHeaderAndStopsAtTheHeadsEnd) {
  EXPECT_EQ(
      SearchTargetOf("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMX: 1\r\nST:  ssdp:all \r\n\r\n"),
      "ssdp:all");
  EXPECT_EQ(SearchTargetOf("M-SEARCH * HTTP/1.1\r\nst:upnp:rootdevice"), "upnp:rootdevice");  // cut short
  // The blank line ends the head, so an ST in the body is not read.
  EXPECT_EQ(SearchTargetOf("M-SEARCH * HTTP/1.1\r\nMX: 1\r\n\r\nST: ssdp:all\r\n"), std::nullopt);
  // ST must begin a header line; here it is part of HOST's value.
  EXPECT_EQ(SearchTargetOf("M-SEARCH * HTTP/1.1\r\nHOST: ST: x\r\n\r\n"), std::nullopt);
  EXPECT_EQ(SearchTargetOf(""), std::nullopt);
}

TEST(SsdpAnnouncements, AnAnnouncementIsWordedAsGssdpWordsItsOwn) {
  const auto resources = RootDeviceResources(
      kUdn, kRenderer,
      {"urn:schemas-upnp-org:service:ConnectionManager:2", "urn:schemas-upnp-org:service:AVTransport:2",
       "urn:schemas-upnp-org:service:RenderingControl:2"});
  // Three services, the device type, the UDN and the root device make six. The check is fatal
  // because the lines below index up to 5.
  ASSERT_EQ(resources.size(), 6u);
  // The last service given comes first, and the device's own three entries follow the services.
  EXPECT_EQ(resources[0].target, "urn:schemas-upnp-org:service:RenderingControl:2");
  EXPECT_EQ(resources[3].usn, std::string(kUdn) + "::" + kRenderer);
  // The bare UDN is its own USN, with no second part after a double colon.
  EXPECT_EQ(resources[4].usn, kUdn);
  EXPECT_EQ(resources[5].usn, std::string(kUdn) + "::upnp:rootdevice");

  AnnouncementFields fields{.group = "239.255.255.250:1900",
                            .max_age = 1800,
                            .location = "http://10.77.0.2:35736/cfe3ba95-5bb6-4404-92b0-001a2b3c4d5e.xml",
                            .server = "Linux/6.1 UPnP/1.0 GUPnP/1.6.3"};
  // boot_id and config_id are still unset, so their two headers are left out entirely.
  EXPECT_EQ(AliveAnnouncement(fields, resources[5]),
            "NOTIFY * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nCache-Control: max-age=1800\r\n"
            "Location: http://10.77.0.2:35736/cfe3ba95-5bb6-4404-92b0-001a2b3c4d5e.xml\r\n"
            "Server: Linux/6.1 UPnP/1.0 GUPnP/1.6.3\r\nNTS: ssdp:alive\r\nNT: upnp:rootdevice\r\n"
            "USN: uuid:cfe3ba95-5bb6-4404-92b0-001a2b3c4d5e::upnp:rootdevice\r\n\r\n");
  fields.boot_id = 3;
  fields.config_id = 7;
  EXPECT_TRUE(AliveAnnouncement(fields, resources[4])
                  .ends_with("USN: uuid:cfe3ba95-5bb6-4404-92b0-001a2b3c4d5e\r\nBOOTID.UPNP.ORG: "
                             "3\r\nCONFIGID.UPNP.ORG: 7\r\n\r\n"));
}

TEST(SsdpAnnouncements, EachResourceIsAnnouncedAtMostOnceASecond) {
  AnnouncementPacer pacer;
  const auto start = AnnouncementPacer::Clock::time_point{} + 100s;
  EXPECT_TRUE(pacer.Take("a", start));
  EXPECT_TRUE(pacer.Take("b", start));  // each its own
  EXPECT_FALSE(pacer.Take("a", start + 999ms));
  EXPECT_TRUE(pacer.Take("a", start + 1s));
  // This is 999 ms after the sending at 1 s. Had the refusal at 999 ms counted, the one at 1 s
  // would have been refused too.
  EXPECT_FALSE(pacer.Take("a", start + 1999ms));  // counted from the last one sent, not the last refused
  EXPECT_TRUE(pacer.Take("b", start + 5s));
}

}  // namespace
}  // namespace orvik::upnp
