/*
 * Holds the device's settings as variants in a map and works out what each call answers or
 * changes. Getters look their value up by name, while setters replace it and in some cases report
 * the change through the emit callback. Speaker values live in a second map, keyed by speaker
 * number and property, and are created on first use. The type of a stored value must stay that of
 * its getter's reply, because the getters return it unchecked.
 */
#include "standins/platform/platform_state.h"

#include <algorithm>

#include "utility/gdbus.h"
#include "utility/settings.h"

namespace orvik::standin {
namespace {

constexpr std::string_view kGet = "Get";
constexpr int32_t kMaxPhase = 180;

// The tuple takes over a floating value but only adds a reference to one that is already owned, so
// a stored value stays in its map.
GVariant* Reply(GVariant* value) { return g_variant_new_tuple(&value, 1); }

// The first parameter as a number, and the last as the caller's id or a name.
int32_t FirstNumber(GVariant* parameters) {
  return g_variant_get_int32(Adopt(g_variant_get_child_value(parameters, 0)).get());
}

std::string TextAt(GVariant* parameters, size_t index) {
  // The text is copied into the returned string before the adopted child is released.
  return g_variant_get_string(Adopt(g_variant_get_child_value(parameters, index)).get(), nullptr);
}

}  // namespace

PlatformState::PlatformState(Emit emit) : emit_(std::move(emit)) {
  const auto text = [](const char* setting, const char* fallback) {
    return NewTextVariant(TextSetting(setting, fallback));
  };
  // CallDevice looks getters up without a check for a missing key, so each getter of the device's
  // interfaces needs an entry here, of the type it is declared to return. "Input" is added by
  // SetInput below.
  const std::pair<const char*, GVariant*> defaults[] = {
      {"Hostname", text("ORVIK_STANDIN_HOSTNAME", "Orvik")},
      {"DefaultHostname", g_variant_new_string("Orvik Default")},
      {"Model", text("ORVIK_STANDIN_MODEL", "ovm-1")},
      {"ProductName", g_variant_new_string("Orvik Amplifier")},
      {"SerialNumber",
       g_variant_new_uint32(NumberSetting("ORVIK_STANDIN_SERIAL_NUMBER", 1234567, 0, UINT32_MAX))},
      {"HardwareRevision", g_variant_new_uint16(3)},
      {"ModelID", g_variant_new_uint16(7)},
      {"Volume", g_variant_new_int32(30)},
      {"Brightness", g_variant_new_int32(0)},
      {"Boost", g_variant_new_int32(50)},
      {"Speakers", g_variant_new_parsed("@aa{sv} []")},
      {"CurrentPrimary", g_variant_new_string("/com/vantrell/firmware/info_v1_0_0")},
      {"Address", g_variant_new_string("00:1A:2B:3C:4D:5F")},
  };
  for (const auto& [key, value] : defaults) values_[key] = Retain(value);
  SetInput("MED");
}

bool PlatformState::Store(const std::string& key, GVariant* value) {
  const auto stored = values_.find(key);
  // The type must match exactly: "Volume" takes an int32 and refuses a uint32. The range is not
  // checked, so 150 is stored as it is, and the next IncreaseVolume by 1 brings it to 100.
  if (stored == values_.end() || !g_variant_is_of_type(value, g_variant_get_type(stored->second.get())))
    return false;
  stored->second = Retain(value);
  return true;
}

GVariant* PlatformState::CallDevice(std::string_view method, GVariant* parameters) {
  // Getters have to leave first: they carry no parameters, and the code below reads the first or
  // the last one.
  if (method.starts_with(kGet)) return Reply(values_.find(method.substr(kGet.size()))->second.get());
  if (method == "SetBrightness")
    return SetCorrection("Brightness", "brightness", FirstNumber(parameters), -25, 25);
  if (method == "SetBoost") return SetCorrection("Boost", "boost", FirstNumber(parameters), 0, 100);

  const std::string caller = TextAt(parameters, g_variant_n_children(parameters) - 1);
  // In 64 bits, adding or subtracting any int32 step cannot overflow before SetVolume clamps the
  // sum.
  const int64_t volume = g_variant_get_int32(values_["Volume"].get());
  if (method == "SetVolume") {
    SetVolume(FirstNumber(parameters), muted_, caller.c_str());
  } else if (method == "IncreaseVolume") {
    SetVolume(volume + FirstNumber(parameters), muted_, caller.c_str());
  } else if (method == "DecreaseVolume") {
    SetVolume(volume - FirstNumber(parameters), muted_, caller.c_str());
  } else if (method == "Mute" || method == "Unmute") {
    SetVolume(volume, method == "Mute", caller.c_str());
  } else if (method == "SetHostname") {
    values_["Hostname"] = Adopt(g_variant_get_child_value(parameters, 0));
    // The call's own parameters, name and caller, already have the form of the signal.
    emit_("HostnameChanged", parameters);
  } else if (method == "SetInput") {
    SetInput(TextAt(parameters, 0).c_str());
  }
  // RequestStandby matches no branch, so it changes nothing and gets the empty reply.
  return nullptr;
}

GVariant* PlatformState::CallSpeaker(std::string_view method, GVariant* parameters) {
  // "Set" is as long as "Get", so both SetPhase and GetPhase yield "Phase" and share one entry.
  const std::string key(method.substr(kGet.size()));
  GPtr<GVariant>& stored = speaker_values_[{FirstNumber(parameters), key}];
  // An entry not used before is null; it starts as false or 0, so a getter has an answer before
  // any setter ran.
  if (!stored) stored = Retain(key == "PhaseInvert" ? g_variant_new_boolean(FALSE) : g_variant_new_int32(0));
  if (method.starts_with(kGet)) return Reply(stored.get());

  auto value = Adopt(g_variant_get_child_value(parameters, 1));
  const bool accepted =
      key != "Phase" || static_cast<uint32_t>(g_variant_get_int32(value.get())) <= kMaxPhase;
  if (accepted) stored = std::move(value);
  return g_variant_new("(b)", accepted);
}

void PlatformState::SetVolume(int64_t percent, bool mute, const char* caller) {
  // Out-of-range volumes are clamped, not refused: 30 less 50 gives 0. The signal goes out even if
  // nothing changed.
  const auto volume = static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
  values_["Volume"] = Retain(g_variant_new_int32(volume));
  muted_ = mute;
  emit_("VolumeChanged", g_variant_new("(ibs)", volume, mute, caller));
}

GVariant* PlatformState::SetCorrection(const char* key, const char* kind, int32_t value, int32_t min,
                                       int32_t max) {
  // Unlike a volume, a value out of range is refused: brightness 26 answers false, keeps the old
  // value and sends no signal.
  const bool accepted = value >= min && value <= max;
  if (accepted) {
    values_[key] = Retain(g_variant_new_int32(value));
    emit_("OutputCorrectionChanged", g_variant_new("(si)", kind, value));
  }
  return g_variant_new("(b)", accepted);
}

void PlatformState::SetInput(const char* id) {
  const bool is_player = std::string_view(id) == "MED";
  // "MED" gives the name "Player" and the type "media"; another id, say "AUX", serves as its own
  // name with the type "line". No signal is sent.
  values_["Input"] = Retain(g_variant_new_parsed("{'id': %s, 'name': %s, 'type': %s}", id,
                                                 is_player ? "Player" : id, is_player ? "media" : "line"));
}

}  // namespace orvik::standin
