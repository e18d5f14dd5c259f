#include "action/settings_map.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

std::string Notification(const std::string& data, const std::string& sender = "mediacenter") {
  return R"({"jsonrpc": "2.0", "method": "System.SettingChanged", "params": {"sender": ")" + sender +
         R"(", "data": )" + data + "}}";
}

TEST(SettingsMap, SignalsTheValuesThatItNowHoldsAndThatChanged) {
  const std::pair<std::string, Settings> steps[] = {
      {Notification(R"({"value": 3, "id": "a"})"), {{"a", 3}}},
      {Notification(R"({"id": "a", "value": 3})"), {}},
      {Notification(R"({"id": "a", "value": 3.0})"), {{"a", 3.0}}},
      {Notification(R"([{"id": "b", "value": true}, 7, {"id": "b", "value": "last"}])"), {{"b", "last"}}},
      {Notification(R"({"id": "c", "value": 4294967298})"), {{"c", 2}}},
      {Notification(R"([{"value": 1}, {"id": 5, "value": 1}, {"id": "d", "value": null}])"), {}},
      {Notification(R"({"id": "e", "value": 1})", "other"), {}},
      {"[]", {}},
      {"{", {}},
  };
  SettingsMap settings;
  for (const auto& [payload, changes] : steps) {
    EXPECT_EQ(settings.ProcessAnnouncement("mediacenter", "SettingChanged", payload), changes) << payload;
  }
  EXPECT_EQ(settings.GetSetting("b"), SettingValue("last"));
  EXPECT_FALSE(settings.GetSetting(""));
}

TEST(SettingsMap, ADiscoveryIsStoredSilentlyAndOnlyFromTheMediaCenter) {
  SettingsMap settings;
  settings.ProcessAnnouncement("other", "SettingDiscovered",
                               Notification(R"({"id": "a", "value": 1})", "other"));
  EXPECT_FALSE(settings.GetSetting("a"));
  EXPECT_EQ(settings.ProcessAnnouncement("mediacenter", "SettingDiscovered",
                                         Notification(R"({"id": "a", "value": 1})")),
            Settings{});
  EXPECT_EQ(settings.GetSetting("a"), SettingValue(1));
}

}  // namespace
}  // namespace orvik
