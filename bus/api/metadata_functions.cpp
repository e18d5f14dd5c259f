// The flat functions on the metadata of the player's current item.

#include "bus/api/forwarding.h"

using namespace orvik;

// Fields without an initialiser of their own become 0 or null. Calling this before filling in a
// few fields keeps the rest from holding indeterminate values when ovdbus_set_metadata passes the
// struct on.
bool ovdbus_init_metadata(OVDBusMetadata* metadata) {
  if (!OVK_EXPECT(metadata != nullptr)) return false;
  *metadata = {};
  return true;
}

// The struct is dereferenced only after the null test. Naming an OVDBusComponent method makes Call
// look up the component, so a handle with just a client gives false; ovdbus_init_component has to
// come first.
bool ovdbus_set_metadata(OVDBusHandle handle, const OVDBusMetadata* metadata) {
  return OVK_EXPECT(metadata != nullptr) && Call(handle, &OVDBusComponent::SetMetadata, *metadata);
}

// A missing value leaves the buffer untouched and returns false. An empty text is still a value,
// so it is stored and returns true.
bool ovdbus_get_metadata_published_id(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataPublishedId), size, buffer);
}

bool ovdbus_get_metadata_version(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) && Store(Call(handle, &OVDBusComponent::GetMetadataVersion), value);
}

// Each getter makes its own call and the registry's mutex is released in between, so two fields
// read one after the other can belong to different items if the metadata changes meanwhile.
bool ovdbus_get_metadata_track_name(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataTrackName), size, buffer);
}

bool ovdbus_get_metadata_track_uid(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataTrackUid), size, buffer);
}

bool ovdbus_get_metadata_track_genre(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataTrackGenre), size, buffer);
}

// Test the return value and not the number: a position of 0 is stored and returns true, while a
// missing value returns false and leaves *value as it was.
bool ovdbus_get_metadata_track_position(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetMetadataTrackPosition), value);
}

bool ovdbus_get_metadata_track_duration(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetMetadataTrackDuration), value);
}

bool ovdbus_get_metadata_track_bitrate(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetMetadataTrackBitrate), value);
}

bool ovdbus_get_metadata_track_sample_bitdepth(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetMetadataTrackSampleBitdepth), value);
}

bool ovdbus_get_metadata_track_sample_rate(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetMetadataTrackSampleRate), value);
}

bool ovdbus_get_metadata_track_channels(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) &&
         Store(Call(handle, &OVDBusComponent::GetMetadataTrackChannels), value);
}

// Call holds the component by a shared pointer, so if ovdbus_term_component runs on another thread
// meanwhile, this call still finishes on an existing object.
bool ovdbus_get_metadata_track_codec(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataTrackCodec), size, buffer);
}

bool ovdbus_get_metadata_station_name(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataStationName), size, buffer);
}

bool ovdbus_get_metadata_station_id(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) && Store(Call(handle, &OVDBusComponent::GetMetadataStationId), value);
}

bool ovdbus_get_metadata_album_name(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataAlbumName), size, buffer);
}

bool ovdbus_get_metadata_album_id(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) && Store(Call(handle, &OVDBusComponent::GetMetadataAlbumId), value);
}

bool ovdbus_get_metadata_artist_name(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataArtistName), size, buffer);
}

bool ovdbus_get_metadata_artist_id(OVDBusHandle handle, uint32_t* value) {
  return OVK_EXPECT(value != nullptr) && Store(Call(handle, &OVDBusComponent::GetMetadataArtistId), value);
}

// The size is handed on as the extent of the buffer, so it must not exceed the bytes the caller
// owns there.
bool ovdbus_get_metadata_thumbnail_uri(OVDBusHandle handle, size_t size, char* buffer) {
  return OVK_EXPECT(buffer != nullptr) &&
         StoreText(Call(handle, &OVDBusComponent::GetMetadataThumbnailUri), size, buffer);
}
