#include "bus/client/client_signals.h"

#include "bus/client/dictionaries.h"
#include "bus/client/output_correction.h"
#include "bus/variants.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

std::string ExpectText(GVariant* parameters, size_t index) {
  const auto child = ChildOf(parameters, index);
  GVariant* variant = child.get();
  if (!OVK_EXPECT(variant != nullptr) || !OVK_EXPECT(g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING)))
    return {};
  return g_variant_get_string(variant, nullptr);
}

bool ExpectTwoParameters(GVariant* parameters) {
  return OVK_EXPECT_AS(g_variant_n_children(parameters) >= 2, "param != nullptr");
}

template <typename T>
T ParameterOrDefault(GVariant* parameters, size_t index) {
  return FromVariant<T>(ChildOf(parameters, index).get()).value_or(T{});
}

}  // namespace

void HandlePlayerRestarted(GVariant* parameters, OVDBusClientObserver& observer) {
  const auto new_owner = ParameterOrDefault<std::string>(parameters, 2);
  if (new_owner.empty()) return;
  DebugLog::Output(DebugLog::WARNING, "PlayerRestarted\n");
  observer.PlayerRestarted();
}

void HandleHostnameChanged(GVariant* parameters, OVDBusClientObserver& observer) {
  const std::string hostname = ExpectText(parameters, 0);
  const std::string caller_id = ExpectText(parameters, 1);
  DebugLog::Output(DebugLog::VERBOSE, "HostnameChanged: hostname: %s callerid: %s\n", hostname.c_str(),
                   caller_id.c_str());
  observer.HostnameChanged(hostname, caller_id);
}

void HandleOutputCorrectionChanged(GVariant* parameters, OVDBusClientObserver& observer) {
  if (!ExpectTwoParameters(parameters)) return;
  const auto type = ParameterOrDefault<std::string>(parameters, 0);
  const auto value = ParameterOrDefault<int32_t>(parameters, 1);
  if (!OVK_EXPECT_AS(
          (type == "brightness" && IsBrightness(value)) || (type == "boost" && IsPlatformBoost(value)),
          "(type == \"brightness\" && value >= -25 && value <= 25) || "
          "(type == \"boost\" && value >= 0 && value <= 100)")) {
    return;
  }
  observer.OutputCorrectionChanged(type, type == "boost" ? value - kBoostCentre : value);
}

void HandleSpeakerConfigChanged(GVariant* parameters, OVDBusClientObserver& observer) {
  if (!ExpectTwoParameters(parameters)) return;
  observer.SpeakerConfigChanged(ParameterOrDefault<std::string>(parameters, 0),
                                ParseSpeakers(ChildOf(parameters, 1).get()));
}

void HandleSettingChange(GVariant* parameters, OVDBusClientObserver& observer) {
  ForEachChild(parameters, [&](GVariant* settings) {
    if (!ExpectDictionary(settings)) return;
    ForEachEntry(settings, [&](const char* id, GVariant* value) {
      if (const auto setting = ProcessSettings(value))
        observer.SettingChange(id, setting->type, setting->value);
    });
  });
}

}  // namespace orvik
