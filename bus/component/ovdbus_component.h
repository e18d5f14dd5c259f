/*
 * Gives a source one object for its whole dealings with the player: registration, requests, and
 * reads of the current item. Answers come by two routes. Some methods make a bus call, while
 * others, such as GetCurrentMaster and the metadata getters, read values that the proxies have
 * cached and so may trail the player. The proxies are shared with a follower, which also holds the
 * current item and feeds the observer.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bus/bus_caller.h"
#include "bus/component/player_follower.h"

namespace orvik {

// A source's registration with the player, and the requests made in its name.
//
// Register and Unregister run under the registry's mutex, once each. The other methods need a successful
// Register and run on any thread; one that overlaps Unregister finds the proxies still there.
class OVDBusComponent {
  // Reads a D-Bus property of the follower's current item under that item's lock. Gives no value
  // when there is no current item, which is also the case once Unregister has stopped the
  // follower.
  template <typename T>
  std::optional<T> ItemProperty(const char* name) const {
    return follower_->current_item().Property<T>(name);
  }

 public:
  OVDBusComponent(GDBusConnection* connection, std::string id, bool is_controller, uint32_t request_bitmask,
                  std::weak_ptr<OVDBusComponentObserver> observer);
  // Covers owners that never called Unregister; after an explicit call the path is empty and this
  // does nothing.
  ~OVDBusComponent() { Unregister(); }

  // On failure it withdraws whatever the player had already granted, so the caller has nothing to
  // undo.
  bool Register();
  void Unregister();

  // Asks the player by a bus call, whereas IsCurrentMaster compares the cached property with this
  // component's id.
  bool Master() const;
  // An unknown master is an empty optional, which never equals id_, so the answer is then false.
  bool IsCurrentMaster() const { return GetCurrentMaster() == id_; }
  std::optional<std::string> GetCurrentMaster() const;
  // Tells whether the current item belongs to this component. Without an item, or without a cached
  // owner, it is false.
  bool IsCurrentComponent() const { return ItemProperty<std::string>("Component") == id_; }

  // Requests to the platform service, which learns the caller's id.
  bool SetHostName(const char* hostname) const;
  bool SetHardVolume(uint32_t percentage) const;
  // Empty when the service does not answer, so a volume of 0 stays distinct from a failure.
  std::optional<int32_t> GetHardVolume() const;
  bool IncrementVolume(uint32_t step) const;
  bool DecrementVolume(uint32_t step) const;
  bool SetMute(bool mute) const;
  bool RequestStandby() const;

  // Requests to the player (player_requests.cpp). Play and QueueItem give the playable's path.
  std::optional<std::string> Play(OVDBusPlaybackSourceType type, const char* uri,
                                  const OVDBusMetadata* metadata, const OVDBusAudioFormat* format) const;
  std::optional<std::string> QueueItem(OVDBusPlaybackSourceType type, const char* uri,
                                       const OVDBusMetadata* metadata, const OVDBusAudioFormat* format,
                                       int32_t position, bool reshuffle) const;
  bool PlayItem(uint32_t position) const;
  bool UnqueueItem(uint32_t position) const;
  bool QueueClear() const;
  bool Stop() const;
  bool Pause() const;
  bool Resume() const;
  bool PauseToggle() const;
  bool SeekOffset(uint32_t offset_ms) const;
  bool Shuffle(bool enable) const;
  bool ShuffleToggle() const;
  bool Repeat(OVDBusQueueRepeat mode) const;
  bool RepeatOverride(uint32_t mode) const;
  bool RepeatToggle() const;
  bool SetSoftVolume(uint32_t percentage) const;
  bool Flush() const;
  bool SetProgressOffset(bool notify, uint32_t offset_ms) const;
  bool NotifyPlaybackState(OVDBusPlaybackState state) const;
  std::optional<std::string> GetQueueItem(uint32_t position) const;
  std::optional<uint32_t> GetQueueSize() const;
  std::optional<uint32_t> GetQueuePosition() const;
  std::optional<uint32_t> GetSoftVolume() const;
  std::optional<uint32_t> GetProgress() const;
  std::optional<uint32_t> GetPollPeriod() const;
  OVDBusPlaybackState GetPlaybackState() const;

  // The player's current item, whoever owns it.
  bool SetMetadata(const OVDBusMetadata& metadata) const;
  // These getters return optionals, so an absent value differs from 0 or empty text. They still
  // answer for an item that the player has withdrawn, until another replaces it. Right after
  // SetMetadata they can return the former value, because the cache changes only when the player
  // announces the write.
  auto GetMetadataPublishedId() const { return ItemProperty<std::string>("PublishedId"); }
  auto GetMetadataVersion() const { return ItemProperty<uint32_t>("MetaVersion"); }
  auto GetMetadataTrackName() const { return ItemProperty<std::string>("TrackName"); }
  auto GetMetadataTrackUid() const { return ItemProperty<std::string>("TrackUid"); }
  auto GetMetadataTrackGenre() const { return ItemProperty<std::string>("TrackGenre"); }
  auto GetMetadataTrackPosition() const { return ItemProperty<uint32_t>("TrackPosition"); }
  auto GetMetadataTrackDuration() const { return ItemProperty<uint32_t>("TrackDuration"); }
  auto GetMetadataTrackBitrate() const { return ItemProperty<uint32_t>("TrackBitrate"); }
  auto GetMetadataTrackSampleBitdepth() const { return ItemProperty<uint32_t>("TrackSampleBitdepth"); }
  auto GetMetadataTrackSampleRate() const { return ItemProperty<uint32_t>("TrackSampleRate"); }
  auto GetMetadataTrackChannels() const { return ItemProperty<uint32_t>("TrackChannels"); }
  auto GetMetadataTrackCodec() const { return ItemProperty<std::string>("TrackCodec"); }
  auto GetMetadataStationName() const { return ItemProperty<std::string>("StationName"); }
  auto GetMetadataStationId() const { return ItemProperty<uint32_t>("StationId"); }
  auto GetMetadataAlbumName() const { return ItemProperty<std::string>("AlbumName"); }
  auto GetMetadataAlbumId() const { return ItemProperty<uint32_t>("AlbumId"); }
  auto GetMetadataArtistName() const { return ItemProperty<std::string>("ArtistName"); }
  auto GetMetadataArtistId() const { return ItemProperty<uint32_t>("ArtistId"); }
  auto GetMetadataThumbnailUri() const { return ItemProperty<std::string>("ThumbnailURI"); }

 private:
  static constexpr BusCaller kCaller{"OVDBusComponent"};

  // Fills proxies_ and object_path_ step by step and stops at the first failure, leaving what was
  // done for Register to roll back.
  bool RegisterProxies();
  bool CallPlatform(const char* method, GVariant* parameters) const;
  // A method without arguments, logged by its name.
  static bool Command(gpointer proxy, const char* method);
  // A method that answers one number, logged behind `label`.
  static std::optional<uint32_t> Query(gpointer proxy, const char* method, const char* label);

  const GPtr<GDBusConnection> connection_;
  const std::string id_;
  const bool is_controller_;
  const uint32_t request_bitmask_;
  // The pointer is set from construction on, but the proxies inside are null until Register
  // connects them. The follower shares ownership through a const view, so it can read them without
  // replacing any.
  const std::shared_ptr<PlayerProxies> proxies_;
  // The const applies to the pointer alone, so const methods can still change the follower's
  // current item.
  const std::shared_ptr<PlayerFollower> follower_;
  std::string object_path_;  // empty while unregistered
};

}  // namespace orvik
