// OVDBusClient: requests to the action service.

#include "bus/client/dictionaries.h"
#include "bus/client/ovdbus_client.h"
#include "bus/variants.h"
#include "utility/expect.h"

namespace orvik {
namespace {

using ActionAnswer = OVDBusClient::ActionAnswer;

// The reply's first child is the status and its second the text. If the status cannot be read, as
// after a failed call, the answer is OVDBUS_ACTION_STATUS_FAILURE with an empty text.
ActionAnswer ToAnswer(const GPtr<GVariant>& reply) {
  return {OVDBusActionStatus{ReplyValue<uint32_t>(reply).value_or(OVDBUS_ACTION_STATUS_FAILURE)},
          ReplyValue<std::string>(reply, 1).value_or("")};
}

// Reports any status but success and still returns the answer unchanged, so the caller sees the
// real status and text.
ActionAnswer ExpectSuccess(ActionAnswer answer) {
  const OVDBusActionStatus status = answer.status;
  OVK_EXPECT(status == OVDBUS_ACTION_STATUS_SUCCESS);
  return answer;
}

}  // namespace

GPtr<GVariant> OVDBusClient::CallAction(const char* method, GVariant* parameters) const {
  // The arguments arrive floating. Taking hold of them before the proxy test means the early
  // return releases them too, where they would otherwise have no owner.
  const auto held = Retain(parameters);
  if (!OVK_EXPECT(dbus_action_proxy_ != nullptr)) return nullptr;
  return kCaller.Call(dbus_action_proxy_.get(), method, held.get());
}

ActionAnswer OVDBusClient::Mount(const char* source, const char* filesystemtype, const char* username,
                                 const char* password, const char* options) const {
  return ExpectSuccess(
      ToAnswer(CallAction("Mount", Arguments(source, filesystemtype, username, password, options))));
}

ActionAnswer OVDBusClient::Unmount(const char* mountpoint) const {
  return ExpectSuccess(ToAnswer(CallAction("Unmount", Arguments(mountpoint))));
}

ActionAnswer OVDBusClient::UnmountAll() const {
  return ExpectSuccess(ToAnswer(CallAction("UnmountAll", nullptr)));
}

// Only the first child is read, as text; nothing comes back when it cannot be read.
std::optional<std::string> OVDBusClient::NMBLookup(const char* name) const {
  return ReplyValue<std::string>(CallAction("NMBLookup", Arguments(name)));
}

std::optional<std::string> OVDBusClient::NMBReverseLookup(const char* address) const {
  return ReplyValue<std::string>(CallAction("NMBReverseLookup", Arguments(address)));
}

// Unlike the mount requests, this skips ExpectSuccess, so another status reaches the caller
// without being reported here.
ActionAnswer OVDBusClient::WakeOnLan(const char* mac_address) const {
  return ToAnswer(CallAction("WakeOnLan", Arguments(mac_address)));
}

ActionAnswer OVDBusClient::IpToMacAddr(const char* ip_address) const {
  return ToAnswer(CallAction("IpToMacAddr", Arguments(ip_address)));
}

ActionAnswer OVDBusClient::SMBNameShareList(const char* name, const char* username, const char* password,
                                            const char* type) const {
  return ToAnswer(CallAction("SMBNameShareList", Arguments(name, username, password, type)));
}

ActionAnswer OVDBusClient::SMBNameList() const { return ToAnswer(CallAction("SMBNameList", nullptr)); }

ActionAnswer OVDBusClient::SMBNameProperty(const char* name, const char* key) const {
  return ToAnswer(CallAction("SMBNameProperty", Arguments(name, key)));
}

ActionAnswer OVDBusClient::SMBNameRemove(const char* name) const {
  return ToAnswer(CallAction("SMBNameRemove", Arguments(name)));
}

ActionAnswer OVDBusClient::GetSetting(const char* id, OVDBusActionSettingType* type,
                                      OVDBusActionSettingValue* value) {
  const auto reply = CallAction("GetSetting", Arguments(id));
  if (!reply) return {};

  // Guards last_setting_, and is taken after the bus call so that a slow reply does not block
  // other threads.
  const std::lock_guard lock(setting_mutex_);
  std::optional<Setting> found;
  ForEachEntry(ChildOf(reply.get(), 1).get(), [&](const char*, GVariant* entry) {
    // The first entry ProcessSettings accepts wins. With entries A (not accepted), B (accepted)
    // and C, A writes the defaults, B overwrites them and C is skipped.
    if (found) return;
    // Keeps the entry alive beyond the reply, until another entry replaces it here.
    last_setting_ = Retain(entry);
    found = ProcessSettings(entry);
    *type = found.value_or(Setting{}).type;
    *value = found.value_or(Setting{}).value;
  });
  return ToAnswer(reply);
}

}  // namespace orvik
