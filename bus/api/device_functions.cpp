// The flat functions on the device's settings.

#include "bus/api/artwork_directory.h"
#include "bus/api/forwarding.h"

using namespace orvik;

// The pointer test comes first, so a null buffer returns false before the handle is looked up.
// StoreText copies only when the client gave a value; otherwise the buffer keeps its old bytes, so
// read it only after true.
bool ovdbus_get_hostname(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) && StoreText(Call(handle, &OVDBusClient::GetHostName), size, buffer);
}

bool ovdbus_get_default_hostname(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusClient::GetDefaultHostName), size, buffer);
}

bool ovdbus_get_model(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) && StoreText(Call(handle, &OVDBusClient::GetModel), size, buffer);
}

bool ovdbus_get_product_name(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusClient::GetProductName), size, buffer);
}

bool ovdbus_get_version(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) && StoreText(Call(handle, &OVDBusClient::GetVersion), size, buffer);
}

bool ovdbus_get_bluetooth_address(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusClient::GetBluetoothAddress), size, buffer);
}

// Both pointers are tested, left to right, before the client is called. The prefix is passed on
// unchanged, so what it selects is decided in the client.
bool ovdbus_get_network_mac_address(OVDBusHandle handle, const char* prefix, size_t size, char* buffer) {
  return OVK_EXPECT(prefix != nullptr) && OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusClient::GetNetworkMACAddress, prefix), size, buffer);
}

// Store deduces its type from the optional and from the pointer, so the client's method has to
// return an optional of exactly uint32_t; another integer type would not compile.
bool ovdbus_get_serial_number(OVDBusHandle handle, uint32_t* serial_number) {
  return OVK_EXPECT(serial_number != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetSerialNumber), serial_number);
}

bool ovdbus_get_hard_revision(OVDBusHandle handle, uint32_t* revision) {
  return OVK_EXPECT(revision != nullptr) && Store(Call(handle, &OVDBusClient::GetHardRevision), revision);
}

bool ovdbus_get_model_id(OVDBusHandle handle, uint32_t* model_id) {
  return OVK_EXPECT(model_id != nullptr) && Store(Call(handle, &OVDBusClient::GetModelID), model_id);
}

// Results come back two ways: the client is handed the array with its limit, and the count it
// returns goes through Store. Without a count, num_speakers keeps its old value and must not be
// used to walk the array.
bool ovdbus_get_speaker_properties(OVDBusHandle handle, uint32_t max, OVDBusSpeakerProperty* properties,
                                   uint32_t* num_speakers) {
  return OVK_EXPECT(properties != nullptr) && OVK_EXPECT(num_speakers != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetSpeakerProperties, max, properties), num_speakers);
}

// The client is only a gate here, since PrepareArtworkDirectory takes nothing from it. The order
// matters: a handle without a client ends the expression before the directory is prepared.
bool ovdbus_get_temporary_artwork_dir(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) && Find<OVDBusClient>(handle) &&
         StoreText(PrepareArtworkDirectory(), size, buffer);
}

// The level is passed on as it came, negative values included, with no range check at this layer.
bool ovdbus_set_dsp_brightness_correction_level(OVDBusHandle handle, int32_t level) {
  return Call(handle, &OVDBusClient::SetDSPBrightnessCorrectionLevel, level);
}

bool ovdbus_get_dsp_brightness_correction_level(OVDBusHandle handle, int32_t* correction) {
  return OVK_EXPECT(correction != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPBrightnessCorrectionLevel), correction);
}

bool ovdbus_set_dsp_bass_correction_level(OVDBusHandle handle, int32_t level) {
  return Call(handle, &OVDBusClient::SetDSPBassCorrectionLevel, level);
}

// A correction of 0 and a failed read differ in the return value: 0 is stored with true, while a
// failure leaves *correction alone and returns false.
bool ovdbus_get_dsp_bass_correction_level(OVDBusHandle handle, int32_t* correction) {
  return OVK_EXPECT(correction != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPBassCorrectionLevel), correction);
}

// Both numbers are uint32_t, so swapping them would still compile; their order has to follow the
// client's parameters.
bool ovdbus_set_dsp_subwoofer_phase(OVDBusHandle handle, uint32_t speaker_id, uint32_t phase) {
  return Call(handle, &OVDBusClient::SetDSPSubwooferPhase, speaker_id, phase);
}

bool ovdbus_get_dsp_subwoofer_phase(OVDBusHandle handle, uint32_t speaker_id, uint32_t* phase) {
  return OVK_EXPECT(phase != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPSubwooferPhase, speaker_id), phase);
}

bool ovdbus_set_dsp_subwoofer_invert(OVDBusHandle handle, uint32_t speaker_id, bool invert) {
  return Call(handle, &OVDBusClient::SetDSPSubwooferInvert, speaker_id, invert);
}

// The answer and the success flag are both bool. If the client reports no inversion, *invert
// becomes false and the function returns true; a false return says nothing about the inversion.
bool ovdbus_get_dsp_subwoofer_invert(OVDBusHandle handle, uint32_t speaker_id, bool* invert) {
  return OVK_EXPECT(invert != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPSubwooferInvert, speaker_id), invert);
}

bool ovdbus_set_dsp_subwoofer_level(OVDBusHandle handle, uint32_t speaker_id, int32_t level) {
  return Call(handle, &OVDBusClient::SetDSPSubwooferLevel, speaker_id, level);
}

bool ovdbus_get_dsp_subwoofer_level(OVDBusHandle handle, uint32_t speaker_id, int32_t* level) {
  return OVK_EXPECT(level != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPSubwooferLevel, speaker_id), level);
}

bool ovdbus_set_dsp_crossover_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t frequency) {
  return Call(handle, &OVDBusClient::SetDSPCrossoverFrequency, speaker_id, frequency);
}

bool ovdbus_get_dsp_crossover_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t* frequency) {
  return OVK_EXPECT(frequency != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPCrossoverFrequency, speaker_id), frequency);
}

bool ovdbus_set_dsp_highpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t frequency) {
  return Call(handle, &OVDBusClient::SetDSPHighpassFilterFrequency, speaker_id, frequency);
}

bool ovdbus_get_dsp_highpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t* frequency) {
  return OVK_EXPECT(frequency != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPHighpassFilterFrequency, speaker_id), frequency);
}

// The frequency is not compared here with the speaker's high-pass or crossover setting; each
// setter forwards just its own value.
bool ovdbus_set_dsp_lowpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t frequency) {
  return Call(handle, &OVDBusClient::SetDSPLowpassFilterFrequency, speaker_id, frequency);
}

bool ovdbus_get_dsp_lowpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t* frequency) {
  return OVK_EXPECT(frequency != nullptr) &&
         Store(Call(handle, &OVDBusClient::GetDSPLowpassFilterFrequency, speaker_id), frequency);
}
