#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "bus/source/bus_session.h"
#include "utility/main_loop.h"
#include "zorev/framework/media_player.h"

namespace quarn {

// Plays through the device's player service, as the bus component "divadarodudu": items are queued there as
// HTTP playables, and the player's signals become delegate calls. It never reports BUFFERING, formats or
// errors.
//
// Operations make their bus requests on the caller's thread, without the mutex. The bus callbacks run on a
// loop thread of this object and call the delegate with the mutex held, so none is under way after
// `disconnect`.
class OVZorevPlayer : public IMediaPlayer {
 public:
  // A bus failure is only traced; the later operations then fail.
  status_t init() override;
  status_t deinit() override;
  status_t connect(Delegate* delegate) override;
  status_t disconnect() override;
  status_t prepare(const AudioItem& item) override;
  status_t prepareNext(const AudioItem& item) override;
  status_t play() override;
  status_t pause() override;
  // Only pauses the player, so that a `play` resumes in place.
  status_t stop() override;
  status_t seekTo(uint64_t position_ms) override;
  status_t getStatus(PlayStatus& status) override;
  status_t interrupt(bool on) override;

 private:
  OVDBusHandle handle() const { return bus_ ? bus_->handle() : 0; }
  // Whether the player's current item is ours. Signals about another source's item are ignored.
  bool isCurrentComponent() const { return ovdbus_is_current_component(handle()); }

  OVDBusComponentParams componentParams();
  status_t playLastQueuedItem();
  // Returns the size that is left.
  uint32_t trimQueueToCurrentItem();
  void readDuration();
  void seekToStartPositionIfDue();
  // With the mutex held.
  void reportCompletionOnce();

  void on_playerrestarted();
  void on_current_master(const char* master_id);
  void on_playerstate(OVDBusPlaybackState state);
  void on_progress(uint32_t position_ms);
  void on_progress_seek(uint32_t old_ms, uint32_t new_ms);
  void on_metadata(const char* object_path, uint32_t flags);
  void on_track_ending();
  void on_track_ended();
  void on_request(OVDBusRequest request, uint32_t argument);
  void on_playablechanged(const char* old_published_id, const char* old_track_uid,
                          const char* new_published_id, const char* new_track_uid);

  // From init to deinit.
  std::optional<orvik::BusSession> bus_;
  std::optional<orvik::MainLoop> main_loop_;
  std::thread loop_thread_;

  std::mutex mutex_;  // guards everything below
  Delegate* delegate_ = nullptr;
  playstate_t play_state_ = playstate_t::IDLE;
  uint32_t duration_ms_ = 0;  // of the current item; 0 until known
  bool is_master_ = false;
  bool awaiting_play_ = false;       // between `prepare` and `play`
  bool playable_started_ = false;    // the player has moved to a new item since `prepare`
  bool next_queued_ = false;         // `prepareNext` has queued a following item
  bool completion_pending_ = false;  // the current item's end has not been reported
  bool status_hold_ = false;         // from `stop` to `play`
  // The last seek in the current item, for a `play` that has to start it over.
  std::optional<uint32_t> pending_seek_ms_;
  // Where the prepared item is to start. It cannot be limited, and so not sought, until its duration is
  // known.
  std::optional<uint64_t> start_position_ms_;
};

}  // namespace quarn
