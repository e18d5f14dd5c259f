/*
 * Parses JSON-RPC notifications with jansson and keeps the newest value of each setting. A payload
 * first becomes a list of id and value pairs, which is then merged into the map while the
 * differences are collected. Only a "SettingChanged" message hands those differences back; a
 * "SettingDiscovered" fills the map without signalling. An entry that cannot be used is skipped
 * without losing the others.
 */
#include "action/settings_map.h"

#include <jansson.h>

#include <vector>

#include "utility/c_ptr.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

using SettingList = std::vector<std::pair<std::string, SettingValue>>;

// Empty when the member is absent or, which is logged, of another type.
std::string_view StringMember(const json_t* object, const char* name) {
  // The view points into the JSON tree and is valid only while the root lives.
  const json_t* value = json_object_get(object, name);
  return value && OVK_EXPECT(json_is_string(value)) ? json_string_value(value) : "";
}

std::optional<SettingValue> ToSettingValue(const json_t* value) {
  if (json_is_boolean(value)) return json_is_true(value);
  // jansson tells an integer from a real by how the number is written: 5 becomes an int32_t, 5.0 a
  // double.
  if (json_is_integer(value)) return static_cast<int32_t>(json_integer_value(value));
  if (json_is_real(value)) return json_real_value(value);
  if (json_is_string(value)) return std::string(json_string_value(value));
  DebugLog::Output(DebugLog::WARNING, "Unsupported json value type: %d\n", json_typeof(value));
  return std::nullopt;
}

void ProcessAnnouncementDataObjectValue(const json_t* object, SettingList& settings) {
  const json_t* id = json_object_get(object, "id");
  const json_t* value = json_object_get(object, "value");
  // A JSON null is a value, not an absent one: it passes here and is refused with a warning by
  // ToSettingValue.
  if (!OVK_EXPECT(json_is_string(id)) || !value) return;
  if (auto converted = ToSettingValue(value))
    settings.emplace_back(json_string_value(id), *std::move(converted));
}

void ProcessAnnouncementDataArrayValue(const json_t* array, SettingList& settings) {
  for (size_t i = 0; i < json_array_size(array); ++i) {
    const json_t* element = json_array_get(array, i);
    if (OVK_EXPECT(json_is_object(element))) ProcessAnnouncementDataObjectValue(element, settings);
  }
}

// Nothing when the payload is no JSON-RPC notification at all.
std::optional<SettingList> ParseNotification(const std::string& payload, const std::string& sender) {
  json_error_t error;
  // The root owns the tree. Everything fetched with json_object_get below is borrowed from it, so
  // the settings are copied out before the return.
  const CPtr<json_t, json_delete> root(json_loads(payload.c_str(), 0, &error));
  if (!root) {
    DebugLog::Output(DebugLog::ERROR, "Error: line: %d: %s\n", error.line, error.text);
    return std::nullopt;
  }
  // An array as root gets past this line, but it has no members, so the checks below refuse it.
  OVK_EXPECT(json_is_object(root.get()));
  const std::string_view jsonrpc = StringMember(root.get(), "jsonrpc");
  const std::string_view method = StringMember(root.get(), "method");
  const json_t* params = json_object_get(root.get(), "params");
  if (!OVK_EXPECT(jsonrpc == "2.0") || !OVK_EXPECT(!method.empty()) || !OVK_EXPECT(json_is_object(params)))
    return std::nullopt;

  SettingList settings;
  // An empty list, unlike nullopt, stands for a well-formed notification with nothing to take.
  if (!OVK_EXPECT(StringMember(params, "sender") == sender)) return settings;
  if (method != "System.SettingChanged" && method != "System.SettingDiscovered") return settings;
  const json_t* data = json_object_get(params, "data");
  // A single setting may come as a bare object, several as an array.
  if (json_is_object(data)) {
    ProcessAnnouncementDataObjectValue(data, settings);
  } else if (OVK_EXPECT(json_is_array(data))) {
    ProcessAnnouncementDataArrayValue(data, settings);
  }
  return settings;
}

}  // namespace

Settings SettingsMap::ProcessAnnouncement(const std::string& sender, const std::string& message,
                                          const std::string& payload) {
  const bool changed = message == "SettingChanged";
  if (sender != "mediacenter" || (!changed && message != "SettingDiscovered")) {
    DebugLog::Output(DebugLog::ERROR, "Unexpected announcement\n");
    return {};
  }
  if (changed) {
    DebugLog::Output(DebugLog::VERBOSE, "Sender: %s message: %s payload: %s\n", sender.c_str(),
                     message.c_str(), payload.c_str());
  }
  const auto announced = ParseNotification(payload, sender);
  if (!announced) return {};

  Settings changes;
  // Taken in order, so the last of several values for one id wins: 2 then 3 stores and signals 3.
  for (const auto& [id, value] : *announced) UpdateSettingsMap(id, value, changes);
  if (changed) return changes;

  DebugLog::Output(DebugLog::INFO, "SettingDiscovered: %zu settings\n", settings_map_.size());
  for (const auto& [id, value] : settings_map_)
    DebugLog::Output(DebugLog::VERBOSE, "Discovered: %s\n", id.c_str());
  return {};
}

void SettingsMap::UpdateSettingsMap(const std::string& id, const SettingValue& value, Settings& changes) {
  if (const auto stored = settings_map_.find(id); stored != settings_map_.end()) {
    if (stored->second == value) return;
    // A change of type is reported, yet the new value is stored all the same. Types count in the
    // comparison above, so 5 and 5.0 differ.
    OVK_EXPECT(stored->second.index() == value.index());
  }
  settings_map_[id] = value;
  changes[id] = value;
}

std::optional<SettingValue> SettingsMap::GetSetting(const std::string& id) const {
  const auto it = settings_map_.find(id);
  if (OVK_EXPECT(it != settings_map_.end())) return it->second;
  DebugLog::Output(DebugLog::ERROR, "GetSetting: Unknown id: %s\n", id.c_str());
  return std::nullopt;
}

}  // namespace orvik
