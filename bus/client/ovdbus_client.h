#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus/bus_caller.h"
#include "bus/client/client_observer.h"
#include "bus/codegen/ovkdbus_codegen_action.h"
#include "utility/gdbus.h"

namespace orvik {

// A handle's place on the bus: the connection, the owned name, the signals that every source hears, and the
// calls to the platform and the action service.
//
// Connect and Disconnect run under the registry's mutex. The other methods run on any thread after Connect;
// the connection and the proxy therefore stay until the last caller has let go of this object.
class OVDBusClient {
 public:
  explicit OVDBusClient(std::weak_ptr<OVDBusClientObserver> observer) : observer_(std::move(observer)) {}
  ~OVDBusClient() { Disconnect(); }

  // Null on failure. It does not wait for the name, and works without the action service.
  GDBusConnection* Connect(OVDBusBusType bus_type, const std::string& name);
  void Disconnect();

  // The device's settings (platform_calls.cpp).
  std::optional<std::string> GetHostName() const;
  std::optional<std::string> GetDefaultHostName() const;
  std::optional<std::string> GetModel() const;
  std::optional<std::string> GetProductName() const;
  std::optional<std::string> GetVersion() const;
  std::optional<std::string> GetBluetoothAddress() const;
  std::optional<std::string> GetNetworkMACAddress(const char* prefix) const;
  std::optional<uint32_t> GetSerialNumber() const;
  std::optional<uint32_t> GetHardRevision() const;
  std::optional<uint32_t> GetModelID() const;
  std::optional<uint32_t> GetSpeakerProperties(uint32_t max, OVDBusSpeakerProperty* properties) const;

  bool SetDSPBrightnessCorrectionLevel(int32_t correction) const;
  bool SetDSPBassCorrectionLevel(int32_t correction) const;
  bool SetDSPSubwooferPhase(uint32_t speaker_id, uint32_t phase) const;
  bool SetDSPSubwooferInvert(uint32_t speaker_id, bool invert) const;
  bool SetDSPSubwooferLevel(uint32_t speaker_id, int32_t level) const;
  bool SetDSPCrossoverFrequency(uint32_t speaker_id, uint32_t frequency) const;
  bool SetDSPHighpassFilterFrequency(uint32_t speaker_id, uint32_t frequency) const;
  bool SetDSPLowpassFilterFrequency(uint32_t speaker_id, uint32_t frequency) const;
  std::optional<int32_t> GetDSPBrightnessCorrectionLevel() const;
  std::optional<int32_t> GetDSPBassCorrectionLevel() const;
  std::optional<uint32_t> GetDSPSubwooferPhase(uint32_t speaker_id) const;
  std::optional<bool> GetDSPSubwooferInvert(uint32_t speaker_id) const;
  std::optional<int32_t> GetDSPSubwooferLevel(uint32_t speaker_id) const;
  std::optional<uint32_t> GetDSPCrossoverFrequency(uint32_t speaker_id) const;
  std::optional<uint32_t> GetDSPHighpassFilterFrequency(uint32_t speaker_id) const;
  std::optional<uint32_t> GetDSPLowpassFilterFrequency(uint32_t speaker_id) const;

  // The action service (action_calls.cpp). A call that fails on the bus gives the default answer.
  struct ActionAnswer {
    OVDBusActionStatus status = OVDBUS_ACTION_STATUS_FAILURE;
    std::string text;
  };
  ActionAnswer Mount(const char* source, const char* filesystemtype, const char* username,
                     const char* password, const char* options) const;
  ActionAnswer Unmount(const char* mountpoint) const;
  ActionAnswer UnmountAll() const;
  std::optional<std::string> NMBLookup(const char* name) const;
  std::optional<std::string> NMBReverseLookup(const char* address) const;
  ActionAnswer WakeOnLan(const char* mac_address) const;
  ActionAnswer IpToMacAddr(const char* ip_address) const;
  ActionAnswer SMBNameShareList(const char* name, const char* username, const char* password,
                                const char* type) const;
  ActionAnswer SMBNameList() const;
  ActionAnswer SMBNameProperty(const char* name, const char* key) const;
  ActionAnswer SMBNameRemove(const char* name) const;
  // A string value lives until the next call.
  ActionAnswer GetSetting(const char* id, OVDBusActionSettingType* type, OVDBusActionSettingValue* value);

 private:
  static constexpr BusCaller kCaller{"OVDBusClient"};

  void Subscribe();
  bool Register();

  std::optional<std::string> ConnectionGetString(const bus_names::Endpoint& endpoint,
                                                 const char* method) const;
  template <typename Number>
  std::optional<Number> ConnectionGetNumber(const char* method,
                                            std::optional<uint32_t> speaker_id = {}) const;
  template <typename Number>
  bool ConnectionSetNumber(const char* method, std::optional<uint32_t> speaker_id, Number value) const;
  GPtr<GVariant> CallAction(const char* method, GVariant* parameters) const;

  const std::weak_ptr<OVDBusClientObserver> observer_;
  GPtr<GDBusConnection> connection_;
  GPtr<OVKDBusAction> dbus_action_proxy_;
  std::optional<OwnedBusName> owned_name_;
  std::vector<BusSubscription> subscriptions_;

  std::mutex setting_mutex_;
  GPtr<GVariant> last_setting_;  // guarded by setting_mutex_
};

}  // namespace orvik
