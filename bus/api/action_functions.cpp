// The flat functions that ask the action service.

#include "bus/api/forwarding.h"

using namespace orvik;

namespace {

using ActionAnswer = OVDBusClient::ActionAnswer;

// Nothing when the handle has no client.
template <typename Method, typename... Values>
std::optional<ActionAnswer> CallAction(OVDBusHandle handle, Method method, Values... values) {
  const auto client = Find<OVDBusClient>(handle);
  if (!client) return std::nullopt;
  return std::invoke(method, *client, values...);
}

int StatusOf(const std::optional<ActionAnswer>& answer) {
  return answer ? answer->status : OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
}

int StoreAnswer(const std::optional<ActionAnswer>& answer, size_t size, char* buffer) {
  if (answer) StoreText(answer->text, size, buffer);
  return StatusOf(answer);
}

}  // namespace

int ovdbus_mount(OVDBusHandle handle, const char* source, const char* filesystemtype, const char* username,
                 const char* password, const char* options, size_t size, char* mountpoint) {
  if (!OVK_EXPECT(source != nullptr) || !OVK_EXPECT(filesystemtype != nullptr) ||
      !OVK_EXPECT(username != nullptr) || !OVK_EXPECT(password != nullptr) ||
      !OVK_EXPECT(options != nullptr) || !OVK_EXPECT(mountpoint != nullptr))
    return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StoreAnswer(
      CallAction(handle, &OVDBusClient::Mount, source, filesystemtype, username, password, options), size,
      mountpoint);
}

int ovdbus_unmount(OVDBusHandle handle, const char* mountpoint) {
  if (!OVK_EXPECT(mountpoint != nullptr)) return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StatusOf(CallAction(handle, &OVDBusClient::Unmount, mountpoint));
}

int ovdbus_unmount_all(OVDBusHandle handle) {
  return StatusOf(CallAction(handle, &OVDBusClient::UnmountAll));
}

bool ovdbus_nmb_lookup(OVDBusHandle handle, const char* name, size_t size, char* buffer) {
  return OVK_EXPECT(name != nullptr) && OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusClient::NMBLookup, name), size, buffer);
}

bool ovdbus_nmb_reverse_lookup(OVDBusHandle handle, const char* address, size_t size, char* buffer) {
  return OVK_EXPECT(address != nullptr) && OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusClient::NMBReverseLookup, address), size, buffer);
}

int ovdbus_wake_on_lan(OVDBusHandle handle, const char* mac_address) {
  if (!OVK_EXPECT(mac_address != nullptr)) return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StatusOf(CallAction(handle, &OVDBusClient::WakeOnLan, mac_address));
}

int ovdbus_ip_to_mac_addr(OVDBusHandle handle, const char* ip_address, size_t size, char* buffer) {
  if (!OVK_EXPECT(ip_address != nullptr) || !OVK_EXPECT(buffer != nullptr))
    return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StoreAnswer(CallAction(handle, &OVDBusClient::IpToMacAddr, ip_address), size, buffer);
}

int ovdbus_smbname_share_list(OVDBusHandle handle, const char* name, const char* username,
                              const char* password, const char* type, size_t size, char* buffer) {
  if (!OVK_EXPECT(name != nullptr) || !OVK_EXPECT(username != nullptr) || !OVK_EXPECT(password != nullptr) ||
      !OVK_EXPECT(type != nullptr) || !OVK_EXPECT(buffer != nullptr))
    return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StoreAnswer(CallAction(handle, &OVDBusClient::SMBNameShareList, name, username, password, type),
                     size, buffer);
}

int ovdbus_smbname_list(OVDBusHandle handle, size_t size, char* buffer) {
  if (!OVK_EXPECT(buffer != nullptr)) return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StoreAnswer(CallAction(handle, &OVDBusClient::SMBNameList), size, buffer);
}

int ovdbus_smbname_property(OVDBusHandle handle, const char* name, const char* key, size_t size,
                            char* buffer) {
  if (!OVK_EXPECT(name != nullptr) || !OVK_EXPECT(key != nullptr) || !OVK_EXPECT(buffer != nullptr))
    return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StoreAnswer(CallAction(handle, &OVDBusClient::SMBNameProperty, name, key), size, buffer);
}

int ovdbus_smbname_remove(OVDBusHandle handle, const char* name) {
  if (!OVK_EXPECT(name != nullptr)) return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StatusOf(CallAction(handle, &OVDBusClient::SMBNameRemove, name));
}

int ovdbus_get_setting(OVDBusHandle handle, const char* id, OVDBusActionSettingType* setting_type,
                       OVDBusActionSettingValue* setting_value) {
  if (!OVK_EXPECT(id != nullptr) || !OVK_EXPECT(setting_type != nullptr) ||
      !OVK_EXPECT(setting_value != nullptr))
    return OVDBUS_ACTION_STATUS_INVALID_ARGUMENT;
  return StatusOf(CallAction(handle, &OVDBusClient::GetSetting, id, setting_type, setting_value));
}
