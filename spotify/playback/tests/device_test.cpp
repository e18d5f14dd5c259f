/*
 * Looks at what the device sends when it registers and at the line that reports its capabilities.
 * The registration test fills a configuration, connects the bench and decodes the request that
 * comes out.
 */
#include "spotify/playback/device/capabilities_log.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/tests/playback_test.h"

namespace orvik::spotify {
namespace {

using Device = PlaybackTest;

TEST_F(Device, RegistersTheAliasesInUseUnderTheirPlaceInTheTable) {
  AliasTable table;
  alias_set_name(table, 1, "Stale");
  alias_set_all(table, {{{"Kitchen"}, {""}, {}, {"Hall"}}}, kSpDeviceFlagGroup);
  devcfg_set({.identity_text = "b;m;c;;tpapi", .aliases = &table});
  Connect();

  const auto request = Next<DevicesRequest>("/v1/devices");
  EXPECT_EQ(request.platform, "Partner vantrell_armv7 b;m;c;;tpapi");
  ASSERT_EQ(request.aliases.size(), 2u);
  // Places count from 1 and unnamed ones are dropped: Hall is second in the request but fourth in
  // the table.
  EXPECT_EQ(request.aliases[1].id, 4u);
  EXPECT_EQ(request.aliases[1].name.view(), "Hall");
  EXPECT_TRUE(request.aliases[1].is_group);
}

TEST_F(Device, ACapabilityThatDoesNotFitIsLeftOutWhole) {
  ClientCapabilities capabilities;
  caps_append(capabilities, "https");
  caps_append(capabilities, "x");
  caps_report("device", capabilities);
  // The report is an event, and `events` has it once the queue is pumped.
  core_pump();
  EXPECT_EQ(events.back().get<std::string>(), "1014\t1\tdevice\thttps");
}

}  // namespace
}  // namespace orvik::spotify
