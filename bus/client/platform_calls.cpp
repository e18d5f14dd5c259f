// OVDBusClient: the device's settings, which the platform service keeps.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "bus/client/dictionaries.h"
#include "bus/client/output_correction.h"
#include "bus/client/ovdbus_client.h"
#include "bus/variants.h"
#include "utility/expect.h"

namespace orvik {
namespace {

using bus_names::kPlatform;
using bus_names::kSpeakerProperties;

template <typename Number>
constexpr const char* kReplyType = nullptr;
template <>
constexpr const char* kReplyType<bool> = "(b)";
template <>
constexpr const char* kReplyType<uint16_t> = "(q)";
template <>
constexpr const char* kReplyType<int32_t> = "(i)";
template <>
constexpr const char* kReplyType<uint32_t> = "(u)";

// The platform takes speaker ids and their settings as signed numbers.
int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

std::optional<std::string> OVDBusClient::ConnectionGetString(const bus_names::Endpoint& endpoint,
                                                             const char* method) const {
  return ReplyValue<std::string>(kCaller.Call(connection_.get(), endpoint, method, nullptr, "(s)"));
}

template <typename Number>
std::optional<Number> OVDBusClient::ConnectionGetNumber(const char* method,
                                                        std::optional<uint32_t> speaker_id) const {
  return ReplyValue<Number>(kCaller.Call(connection_.get(), speaker_id ? kSpeakerProperties : kPlatform,
                                         method, speaker_id ? Arguments(Signed(*speaker_id)) : nullptr,
                                         kReplyType<Number>));
}

template <typename Number>
bool OVDBusClient::ConnectionSetNumber(const char* method, std::optional<uint32_t> speaker_id,
                                       Number value) const {
  const auto reply =
      kCaller.Call(connection_.get(), speaker_id ? kSpeakerProperties : kPlatform, method,
                   speaker_id ? Arguments(Signed(*speaker_id), value) : Arguments(value), "(b)");
  return ReplyValue<bool>(reply).value_or(false);
}

std::optional<std::string> OVDBusClient::GetHostName() const {
  return ConnectionGetString(kPlatform, "GetHostname");
}

std::optional<std::string> OVDBusClient::GetDefaultHostName() const {
  return ConnectionGetString(kPlatform, "GetDefaultHostname");
}

std::optional<std::string> OVDBusClient::GetModel() const {
  return ConnectionGetString(kPlatform, "GetModel");
}

std::optional<std::string> OVDBusClient::GetProductName() const {
  return ConnectionGetString(kPlatform, "GetProductName");
}

std::optional<std::string> OVDBusClient::GetVersion() const {
  return ConnectionGetString(bus_names::kFirmwareInfo, "GetCurrentPrimary");
}

std::optional<std::string> OVDBusClient::GetBluetoothAddress() const {
  return ConnectionGetString(bus_names::kBluetoothService, "GetAddress");
}

std::optional<std::string> OVDBusClient::GetNetworkMACAddress(const char* prefix) const {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/sys/class/net", error), end; entry != end;
       entry.increment(error)) {
    if (!entry->path().filename().string().starts_with(prefix)) continue;
    std::ifstream infile(entry->path() / "address");
    if (!OVK_EXPECT(infile.is_open())) continue;
    std::string address;
    std::getline(infile, address);
    return address;
  }
  return std::nullopt;
}

std::optional<uint32_t> OVDBusClient::GetSerialNumber() const {
  return ConnectionGetNumber<uint32_t>("GetSerialNumber");
}

std::optional<uint32_t> OVDBusClient::GetHardRevision() const {
  return ConnectionGetNumber<uint16_t>("GetHardwareRevision");
}

std::optional<uint32_t> OVDBusClient::GetModelID() const {
  return ConnectionGetNumber<uint16_t>("GetModelID");
}

std::optional<uint32_t> OVDBusClient::GetSpeakerProperties(uint32_t max,
                                                           OVDBusSpeakerProperty* properties) const {
  const auto reply =
      kCaller.Call(connection_.get(), bus_names::kSpeakerConfig, "GetSpeakers", nullptr, "(aa{sv})");
  if (!reply) return std::nullopt;
  const auto speakers = ParseSpeakers(ChildOf(reply.get(), 0).get());
  const auto count = static_cast<uint32_t>(std::min<size_t>(speakers.size(), max));
  std::copy_n(speakers.begin(), count, properties);
  return count;
}

bool OVDBusClient::SetDSPBrightnessCorrectionLevel(int32_t correction) const {
  return OVK_EXPECT_AS(IsBrightness(correction), "correction >= -25 && correction <= 25") &&
         ConnectionSetNumber("SetBrightness", {}, correction);
}

std::optional<int32_t> OVDBusClient::GetDSPBrightnessCorrectionLevel() const {
  const auto brightness = ConnectionGetNumber<int32_t>("GetBrightness");
  OVK_EXPECT_AS(!brightness || IsBrightness(*brightness),
                "brightness_correction == opt::nullopt || "
                "(*brightness_correction >= -25 && *brightness_correction <= 25)");
  return brightness;
}

bool OVDBusClient::SetDSPBassCorrectionLevel(int32_t correction) const {
  return OVK_EXPECT(correction >= -50 && correction <= 50) &&
         ConnectionSetNumber("SetBoost", {}, correction + kBoostCentre);
}

std::optional<int32_t> OVDBusClient::GetDSPBassCorrectionLevel() const {
  const auto boost = ConnectionGetNumber<int32_t>("GetBoost");
  if (!boost) return std::nullopt;
  OVK_EXPECT_AS(IsPlatformBoost(*boost),
                "bass_correction == opt::nullopt || (*bass_correction >= 0 && *bass_correction <= 100)");
  return std::max(*boost, std::numeric_limits<int32_t>::min() + kBoostCentre) - kBoostCentre;
}

bool OVDBusClient::SetDSPSubwooferPhase(uint32_t speaker_id, uint32_t phase) const {
  return OVK_EXPECT(phase <= 180) && ConnectionSetNumber("SetPhase", speaker_id, Signed(phase));
}

std::optional<uint32_t> OVDBusClient::GetDSPSubwooferPhase(uint32_t speaker_id) const {
  return ConnectionGetNumber<int32_t>("GetPhase", speaker_id);
}

bool OVDBusClient::SetDSPSubwooferInvert(uint32_t speaker_id, bool invert) const {
  return ConnectionSetNumber("SetPhaseInvert", speaker_id, invert);
}

std::optional<bool> OVDBusClient::GetDSPSubwooferInvert(uint32_t speaker_id) const {
  return ConnectionGetNumber<bool>("GetPhaseInvert", speaker_id);
}

bool OVDBusClient::SetDSPSubwooferLevel(uint32_t speaker_id, int32_t level) const {
  return ConnectionSetNumber("SetBassLevel", speaker_id, level);
}

std::optional<int32_t> OVDBusClient::GetDSPSubwooferLevel(uint32_t speaker_id) const {
  return ConnectionGetNumber<int32_t>("GetBassLevel", speaker_id);
}

bool OVDBusClient::SetDSPCrossoverFrequency(uint32_t speaker_id, uint32_t frequency) const {
  return ConnectionSetNumber("SetCrossover", speaker_id, Signed(frequency));
}

std::optional<uint32_t> OVDBusClient::GetDSPCrossoverFrequency(uint32_t speaker_id) const {
  return ConnectionGetNumber<int32_t>("GetCrossover", speaker_id);
}

bool OVDBusClient::SetDSPHighpassFilterFrequency(uint32_t speaker_id, uint32_t frequency) const {
  return ConnectionSetNumber("SetSubsonic", speaker_id, Signed(frequency));
}

std::optional<uint32_t> OVDBusClient::GetDSPHighpassFilterFrequency(uint32_t speaker_id) const {
  return ConnectionGetNumber<int32_t>("GetSubsonic", speaker_id);
}

bool OVDBusClient::SetDSPLowpassFilterFrequency(uint32_t speaker_id, uint32_t frequency) const {
  return ConnectionSetNumber("SetLowpass", speaker_id, Signed(frequency));
}

std::optional<uint32_t> OVDBusClient::GetDSPLowpassFilterFrequency(uint32_t speaker_id) const {
  return ConnectionGetNumber<int32_t>("GetLowpass", speaker_id);
}

}  // namespace orvik
