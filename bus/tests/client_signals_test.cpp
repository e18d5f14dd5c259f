/*
 * Feeds signal parameters in GVariant's text form to the client's handlers and compares what
 * reaches the observer. Each case gets a fresh Recorder, whose overrides append to one string, so
 * both the order and the number of events count. An empty string means that the handler dropped
 * the signal.
 */
#include "bus/client/client_signals.h"

#include <gmock/gmock.h>

#include <cstring>

#include "utility/glib_ptr.h"
#include "utility/text.h"

namespace orvik {
namespace {

class Recorder : public OVDBusClientObserver {
 public:
  void PlayerRestarted() override { events += "restarted;"; }
  void HostnameChanged(const std::string& name, const std::string& caller) override {
    events += name + "," + caller + ";";
  }
  void SpeakerConfigChanged(const std::string& layout,
                            std::span<const OVDBusSpeakerProperty> speakers) override {
    events += layout + ";";
    for (const auto& speaker : speakers) {
      // Prints the serial's length instead of its text, which makes a cut visible: 70 characters
      // go in and 63 come out.
      events += StringPrintf("%u,%d,%zu;", speaker.speaker_id, speaker.master, std::strlen(speaker.serial));
    }
  }
  void OutputCorrectionChanged(const std::string& type, int32_t value) override {
    events += type + "=" + std::to_string(value) + ";";
  }
  // Only a string setting shows its value; for others the type's number stands in, so true gives
  // "a=0" and 0.5 gives "d=2".
  void SettingChange(const std::string& id, OVDBusActionSettingType type,
                     OVDBusActionSettingValue value) override {
    events += id + "=" +
              (type == OVDBUS_ACTION_SETTING_TYPE_STRING ? value.string_value : std::to_string(type)) + ";";
  }

  std::string events;
};

TEST(ClientSignals, ParametersOfAnyShapeBecomeTheRightEvents) {
  // Boost is shifted by 50: 100 arrives as 50, and 'high', which is no number, as 0 - 50 = -50.
  // Values out of range, such as 101 or -26, give no event. Among the speakers, 'stray' is
  // skipped, while an id of the wrong type keeps its speaker with id 0.
  const struct {
    void (*handle)(GVariant*, OVDBusClientObserver&);
    std::string parameters;
    const char* events;
  } cases[] = {
      {HandlePlayerRestarted, "('com.vantrell.player', ':1.2', '')", ""},
      {HandlePlayerRestarted, "('com.vantrell.player', '', ':1.3')", "restarted;"},
      {HandleHostnameChanged, "('Kitchen',)", "Kitchen,;"},
      {HandleHostnameChanged, "(5, 'app')", ",app;"},
      {HandleOutputCorrectionChanged, "('boost', 100)", "boost=50;"},
      {HandleOutputCorrectionChanged, "('boost', 'high')", "boost=-50;"},
      {HandleOutputCorrectionChanged, "('boost', 101)", ""},
      {HandleOutputCorrectionChanged, "('brightness', 25)", "brightness=25;"},
      {HandleOutputCorrectionChanged, "('brightness', -26)", ""},
      {HandleOutputCorrectionChanged, "('boost',)", ""},
      {HandleSpeakerConfigChanged, "('2.0', @aa{sv} [])", "2.0;"},
      {HandleSpeakerConfigChanged, "('2.0', 7)", "2.0;"},
      {HandleSpeakerConfigChanged,
       "('2.1', ({'id': <1>, 'master': <true>}, 'stray', {'id': <'two'>, 'serial': <'" +
           std::string(70, 's') + "'>}))",
       "2.1;1,1,0;0,0,63;"},
      {HandleSettingChange, "({'a': <true>, 'b': <[1]>, 'c': <'text'>, 'd': <0.5>}, 7)", "a=0;c=text;d=2;"},
  };
  for (const auto& [handle, parameters, events] : cases) {
    Recorder recorder;
    // Retain takes over the floating reference, and the temporary lives until the handler has
    // returned.
    handle(Retain(g_variant_new_parsed(parameters.c_str())).get(), recorder);
    EXPECT_EQ(recorder.events, events) << parameters;
  }
}

}  // namespace
}  // namespace orvik
