#include "airplay/receiver/server/device_description.h"

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "airplay/receiver/server/pairing_delegate.h"
#include "airplay/receiver/server/receiver_platform.h"
#include "airplay/receiver/version.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/text/address_text.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"
#include "utility/bytes.h"

namespace airplay {
namespace {

using orvik::dns_sd::Service;

constexpr AirPlayStatusFlags kAirPlayStatusFlag_PasswordNeeded = 0x80;
constexpr AirPlayStatusFlags kAirPlayStatusFlag_HomeKitAccessControl = 0x400;
constexpr AirPlayStatusFlags kAirPlayStatusFlag_SupportsRelay = 0x800;

// A key without a value is left out.
using TxtEntries = std::initializer_list<std::pair<const char*, std::optional<std::string>>>;

std::optional<std::string> If(bool condition, std::string value) {
  return condition ? std::optional(std::move(value)) : std::nullopt;
}

std::string Flag(bool on) { return on ? "1" : "0"; }

std::string LegacyText(const AirPlayFeatures& features) {
  const uint64_t bits = features.GetLegacyFeatures();
  const auto low = static_cast<uint32_t>(bits), high = static_cast<uint32_t>(bits >> 32);
  return high == 0 ? StringF("0x%X", low) : StringF("0x%X,0x%X", low, high);
}

std::optional<std::string> FirmwareText(AirPlayReceiverServer& server) {
  constexpr int kPlatformNumber = 20;
  const std::string revision = AirPlayReceiverServerCopyText(server, "firmwareRevision");
  return If(!revision.empty(), StringF("p%d.%s", kPlatformNumber, revision));
}

std::optional<std::string> StatusText(AirPlayReceiverServer& server) {
  const AirPlayStatusFlags flags = AirPlayGetStatusFlags(server);
  return If(flags != 0, StringF("0x%x", flags));
}

OSStatus Fill(Service& service, const std::string& ifname, TxtEntries entries) {
  for (const auto& [key, value] : entries) {
    if (value) AP_RETURN_IF_ERROR(static_cast<OSStatus>(service.txt.Set(key, *value)));
  }
  if (ifname.empty()) return kNoErr;
  service.interface_index = if_nametoindex(ifname.c_str());
  return service.interface_index != 0 ? kNoErr : kNotFoundErr;
}

// As DNS carries it: each entry behind its length.
Bytes WireForm(const orvik::dns_sd::TxtRecord& txt) {
  Bytes bytes;
  auto writer = orvik::ByteWriter::Appending(bytes);
  for (const std::string& entry : txt.entries()) {
    writer.U8(static_cast<uint8_t>(entry.size()));
    writer.Put(entry);
  }
  return bytes;
}

}  // namespace

uint64_t AirPlayGetDeviceID(const AirPlayReceiverServer& server) { return server.deviceID; }

std::string AirPlayGetDeviceName(AirPlayReceiverServer& server) {
  std::string name = AirPlayReceiverServerCopyText(server, "name");
  if (!name.empty()) return name;
  char hostName[256] = {};
  gethostname(hostName, sizeof hostName - 1);
  return hostName;
}

std::string AirPlayGetDeviceModel(AirPlayReceiverServer& server) {
  const PropertyAnswer answer = AirPlayReceiverServerCopyProperty(server, "model");
  const auto* model = ValueView(answer.value).As<std::string>();
  return model ? *model : "AirPlayGeneric1,1";
}

AirPlayFeatures AirPlayGetFeatures(const AirPlayReceiverServer& server) {
  // Senders choose pairing, timing, formats and metadata by these bits: 0x405FCA00,0x1C340 on the wire.
  auto features =
      AirPlayFeatures::MakeFeatures({9, 11, 14, 15, 16, 17, 18, 19, 20, 22, 30, 38, 40, 41, 46, 47, 48});
  features.SetFeatures(server.platform.platformFeatures);
  return features;
}

AirPlayStatusFlags AirPlayGetStatusFlags(AirPlayReceiverServer& server) {
  auto flags = static_cast<AirPlayStatusFlags>(
      CFGetInt64(AirPlayReceiverServerCopyProperty(server, "statusFlags").value));
  if (SharedKeyStoreIsAccessControlEnabled(&server)) flags |= kAirPlayStatusFlag_HomeKitAccessControl;
  if (!AirPlayReceiverServerCopyText(server, "Password").empty()) flags |= kAirPlayStatusFlag_PasswordNeeded;
  if (server.Group()) flags |= kAirPlayStatusFlag_SupportsRelay;
  return flags;
}

OSStatus AirPlayCopyHomeKitPairingIdentity(AirPlayReceiverServer& server, PairingIdentity& identity) {
  return AirPlayReceiverPairingDelegateCopyIdentity(server, true, &identity.identifier, &identity.publicKey,
                                                    nullptr);
}

OSStatus DescribeAirPlayService(AirPlayReceiverServer& server, Service& service) {
  PairingIdentity identity;
  AP_RETURN_IF_ERROR(AirPlayCopyHomeKitPairingIdentity(server, identity));
  const std::string model = AirPlayGetDeviceModel(server);
  const std::optional<AirPlayGrouping> group = server.Group();

  service.name = AirPlayGetDeviceName(server);
  return Fill(service, server.InterfaceName(),
              {{"acl", StringF("%u", SharedKeyStoreGetAccessControlLevel(&server))},
               {"deviceid", HardwareAddressToCString(AirPlayGetDeviceID(server))},
               {"features", LegacyText(AirPlayGetFeatures(server))},
               {"rsf", LegacyText(AirPlayGetRequiredSenderFeatures())},
               {"fv", FirmwareText(server)},
               {"flags", StatusText(server)},
               {"model", If(!model.empty(), model)},
               {"manufacturer", AirPlayReceiverServerCopyText(server, "manufacturer")},
               {"serialNumber", AirPlayReceiverServerCopyText(server, "serialNumber")},
               {"protovers", kAirPlayProtocolVersion},
               {"srcvers", kAirPlaySourceVersion},
               {"pi", identity.identifier},
               {"gid", group ? group->uuid : identity.identifier},
               {"gcgl", Flag(group && group->containsLeader)},
               {"isGroupLeader", If(group.has_value(), Flag(group && group->isGroupLeader))},
               {"pk", orvik::ToHex(identity.publicKey)}});
}

OSStatus DescribeRAOPService(AirPlayReceiverServer& server, Service& service) {
  PairingIdentity identity;
  AP_RETURN_IF_ERROR(AirPlayCopyHomeKitPairingIdentity(server, identity));

  service.name = StringF("%012llX@%s", AirPlayGetDeviceID(server), AirPlayGetDeviceName(server));
  return Fill(service, server.InterfaceName(),
              {{"cn", "0,1"},  // PCM and ALAC.
               {"da", "true"},
               {"et", "0,4"},
               {"ft", LegacyText(AirPlayGetFeatures(server))},
               {"fv", FirmwareText(server)},
               {"md", "0,1,2"},  // Text, artwork and progress.
               {"am", AirPlayGetDeviceModel(server)},
               {"pw", If(!AirPlayReceiverServerCopyText(server, "Password").empty(), "true")},
               {"sf", StatusText(server)},
               {"tp", "UDP"},
               {"vn", "65537"},
               {"vs", kAirPlaySourceVersion},
               {"pk", orvik::ToHex(identity.publicKey)}});
}

Dictionary AirPlayCopyServerInfo(AirPlayReceiverServer& server, const Array& requested) {
  Dictionary info;
  for (const char* name : {"OSInfo", "firmwareRevision", "hardwareRevision", "manufacturer", "PTPInfo"}) {
    if (auto value = AirPlayReceiverServerCopyProperty(server, name).value) info.Set(name, std::move(*value));
  }
  const Value extraNames = Array{"extendedFeatures", "bluetoothIDs", "nameIsFactoryDefault"};
  const PropertyAnswer extras = AirPlayReceiverServerCopyProperty(server, "serverInfo", extraNames);
  if (const DictionaryView found = extras.value) CFDictionaryMergeDictionary(info, *found);

  CFDictionaryMergeDictionary(info, {{"sdk", kAirPlaySDK},
                                     {"build", kAirPlayBuild},
                                     {"sourceVersion", kAirPlaySourceVersion},
                                     {"keepAliveSendStatsAsBody", true},
                                     {"keepAliveLowPower", true},
                                     {"firmwareBuildDate", kAirPlayBuildDate},
                                     {"deviceID", HardwareAddressToCString(AirPlayGetDeviceID(server))},
                                     {"features", AirPlayGetFeatures(server).GetLegacyFeatures()},
                                     {"statusFlags", AirPlayGetStatusFlags(server)},
                                     {"model", AirPlayGetDeviceModel(server)},
                                     {"name", AirPlayGetDeviceName(server)},
                                     {"protocolVersion", kAirPlayProtocolVersion}});
  if (PairingIdentity identity; !AirPlayCopyHomeKitPairingIdentity(server, identity)) {
    info.Set("pi", identity.identifier);
  }

  Service service;
  if (std::count(requested.begin(), requested.end(), "txtAirPlay") &&
      !DescribeAirPlayService(server, service)) {
    info.Set("txtAirPlay", WireForm(service.txt));
  }
  return info;
}

}  // namespace airplay
