#pragma once

// Each adapter holds a copy of a caller's callback table and skips its null entries.

#include "bus/client/client_observer.h"
#include "bus/component/component_observer.h"
#include "bus/socket/ovdbus_socket.h"

namespace orvik {

template <typename Table>
class CallbackTable : public Table {
 public:
  explicit CallbackTable(const Table& table) : Table(table) {}

  template <typename Callback, typename... Values>
  void Call(Callback Table::*entry, Values... values) const {
    if (const Callback callback = this->*entry) callback(values..., this->data);
  }
};

class OVDBusClientObserverType final : public OVDBusClientObserver {
  using Table = OVDBusClientCallbacks;

 public:
  explicit OVDBusClientObserverType(const Table& callbacks) : table_(callbacks) {}

  void PlayerRestarted() override { table_.Call(&Table::on_playerrestarted); }
  void HostnameChanged(const std::string& hostname, const std::string& caller_id) override {
    table_.Call(&Table::on_hostname_changed, hostname.c_str(), caller_id.c_str());
  }
  void SpeakerConfigChanged(const std::string& layout,
                            std::span<const OVDBusSpeakerProperty> speakers) override {
    table_.Call(&Table::on_speaker_config_changed, layout.c_str(), static_cast<uint32_t>(speakers.size()),
                speakers.empty() ? nullptr : speakers.data());
  }
  void OutputCorrectionChanged(const std::string& correction_type, int32_t value) override {
    if (table_.on_output_correction_changed)
      table_.on_output_correction_changed(correction_type.c_str(), value);
  }
  void SettingChange(const std::string& id, OVDBusActionSettingType type,
                     OVDBusActionSettingValue value) override {
    table_.Call(&Table::on_setting_changed, id.c_str(), type, value);
  }

 private:
  const CallbackTable<Table> table_;
};

class OVDBusComponentObserverType final : public OVDBusComponentObserver {
  using Control = OVDBusControlCallbacks;
  using Status = OVDBusStatusCallbacks;

 public:
  OVDBusComponentObserverType(const Control& control, const Status& status)
      : control_(control), status_(status) {}

  void Request(OVDBusRequest request, uint32_t argument) override {
    control_.Call(&Control::on_request, request, argument);
  }
  void Next() override { control_.Call(&Control::on_next); }
  void Previous() override { control_.Call(&Control::on_previous); }
  void Volume(int32_t percentage, bool mute, const std::string& id) override {
    control_.Call(&Control::on_volume, percentage, mute, id.c_str());
  }
  void Active(bool active) override {
    status_.Call(active ? &Status::on_becameactive : &Status::on_becameinactive);
  }
  void Shuffle(bool shuffle) override { control_.Call(&Control::on_shuffle, shuffle); }
  void Repeat(OVDBusQueueRepeat repeat) override { control_.Call(&Control::on_repeat, repeat); }
  void PlayerState(OVDBusPlaybackState state) override { control_.Call(&Control::on_playerstate, state); }
  void PlayerProgress(uint32_t elapsed_ms) override { control_.Call(&Control::on_progress, elapsed_ms); }
  void PlayerProgressSeek(uint32_t old_ms, uint32_t new_ms) override {
    control_.Call(&Control::on_progress_seek, old_ms, new_ms);
  }
  void PlayerWarning(const std::string& text) override { control_.Call(&Control::on_warning, text.c_str()); }
  void Metadata(const std::string& object_path, uint32_t flags) override {
    control_.Call(&Control::on_metadata, object_path.c_str(), flags);
  }
  void Resume() override { control_.Call(&Control::on_resume); }
  void Pause() override { control_.Call(&Control::on_pause); }
  void Stop() override { control_.Call(&Control::on_stop); }
  void Master(const std::string& id) override { control_.Call(&Control::on_current_master, id.c_str()); }
  void TrackEnding() override { control_.Call(&Control::on_track_ending); }
  void TrackEnded() override { control_.Call(&Control::on_track_ended); }
  void Changed(const std::string& old_published_id, const std::string& old_track_uid,
               const std::string& new_published_id, const std::string& new_track_uid) override {
    status_.Call(&Status::on_playablechanged, old_published_id.c_str(), old_track_uid.c_str(),
                 new_published_id.c_str(), new_track_uid.c_str());
  }

 private:
  const CallbackTable<Control> control_;
  const CallbackTable<Status> status_;
};

class OVDBusSocketProducerType final : public OVDBusSocketProducer {
  using Table = OVDBusSocketCallbacks;

 public:
  explicit OVDBusSocketProducerType(const Table& callbacks) : table_(callbacks) {}

  int GetSamples(const OVDBusGetSamplesRequest& request, MutableByteView buffer) override {
    return table_.get_samples ? table_.get_samples(&request, buffer.data(), table_.data) : 0;
  }
  void ClockReady() override { table_.Call(&Table::clock_ready); }
  void ClockUpdate(const OVDBusClockValue& clock_value) override {
    table_.Call(&Table::clock_update, &clock_value);
  }

 private:
  const CallbackTable<Table> table_;
};

}  // namespace orvik
