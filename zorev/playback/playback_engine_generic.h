#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorev/common/server_info.h"
#include "zorev/framework/media_player.h"
#include "zorev/util/asynchttpclient/async_http_client.h"

namespace quarn {

// Stands between the playback controller and the media player: finds an item's stream, hands it to the
// player, and tags the player's reports with the sequence number of the item they concern.
//
// This engine takes a ready URL, or fetches one as the body of a plain GET. Others derive from it and replace
// the fetch. Make an engine with std::make_shared, and disconnect it before it is destroyed.
//
// The operations come from the playback service's thread, fetch results from a worker, the player's reports
// from its own thread with its lock held. So `mutex_` comes before the player's lock, and no report takes it.
class PlaybackEngineGeneric : public IMediaPlayer::Delegate,
                              public AsyncHttpClient::Delegate,
                              public std::enable_shared_from_this<PlaybackEngineGeneric> {
 public:
  using ServerInfo = quarn::ServerInfo;
  using AudioItem = IMediaPlayer::AudioItem;
  using AudioFormat = IMediaPlayer::AudioFormat;
  using PlayStatus = IMediaPlayer::PlayStatus;
  using PlaybackError = IMediaPlayer::PlaybackError;

  // The track status of an item that cannot be played at all.
  static constexpr IMediaPlayer::track_status_t kTrackStatusUnplayable = 4;

  // What to do about a failed fetch.
  enum class RecoveryAction {
    TOKEN_EXPIRED,  // tell the apps, and wait for new server data
    SKIP_TO_NEXT,
  };

  // An item as the content server knows it.
  struct Media {
    std::string id;
    uint32_t type = 0;
    std::string properties;  // JSON text; empty if the item has none
  };

  // Called on any thread, and with locks held: a callback must not call the engine.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onPrepared(uint32_t seqno, const AudioItem& item) = 0;
    virtual void onStatusUpdated(const PlayStatus& status, const AudioItem& item) = 0;
    virtual void onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) = 0;
    virtual void onAudioFormatUpdated(const AudioFormat& format) = 0;
    virtual void onPlaybackCompleted(uint32_t seqno, bool has_next) = 0;
    virtual void onPrepareError(uint32_t seqno, RecoveryAction action, const HttpResponse& response) = 0;
    virtual void onPrepareNextError(uint32_t seqno, RecoveryAction action, const HttpResponse& response) = 0;
    virtual void onPlaybackError(uint32_t seqno, const PlaybackError& error) = 0;
    virtual void onRequestNextMedia(uint32_t seqno) = 0;
    virtual void onPreparedNext(uint32_t seqno, const AudioItem& item) = 0;
  };

  ~PlaybackEngineGeneric() override;

  // The delegate is kept weakly.
  virtual void connect(const std::shared_ptr<IMediaPlayer>& player,
                       const std::shared_ptr<Delegate>& delegate);
  // Aborts the transfers that are running.
  virtual void disconnect();
  void reset() { stop(); }

  // Makes `seqno` the current item. `implicit` says that no user asked for it. At most one fetch is pending:
  // a new one cancels the one before.
  status_t prepare(uint32_t seqno, const std::string& url);
  virtual status_t prepare(uint32_t seqno, const ServerInfo& info, const Media& media, bool implicit);
  // Here `seqno` names the item that is playing; the call is refused if that is another.
  status_t prepareNext(uint32_t seqno, const std::string& url);
  virtual status_t prepareNext(uint32_t seqno, const ServerInfo& info, const Media& media);
  virtual status_t cancelNext(uint32_t seqno);

  // `from_prepared` says that play had been asked for before the item was ready.
  virtual status_t play(bool from_prepared);
  virtual status_t pause();
  virtual status_t stop();
  virtual status_t seekTo(uint64_t position_ms);
  status_t interrupt(bool on);

  virtual void clearToken() {}
  virtual void enableServerVerification(bool enable) { http_client_.enableServerVerification(enable); }
  // For the debug console: "playbackerr" reports a playback error.
  virtual std::string debug(const std::vector<std::string>& args);

 protected:
  using TaskId = ThreadPool::TaskId;

  // The fetch whose result is awaited.
  struct PendingFetch {
    TaskId task_id = 0;  // 0 if there is none
    bool next = false;   // for the next item, not the current one
  };

  void onStatusUpdated(const PlayStatus& status, const AudioItem& item) override;
  void onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) override;
  void onAudioFormatUpdated(const AudioFormat& format) override;
  void onPlaybackCompleted(bool has_next) override;
  void onPlaybackError(const PlaybackError& error) override;
  void onRequestNextMedia() override;

  bool isCurrent(uint32_t seqno) const;

  // These need mutex_.
  void beginFetch(TaskId task_id, bool next);
  void cancelFetch();
  // Where the engine runs its fetches.
  virtual void cancelTask(TaskId task_id) { http_client_.cancel(task_id); }
  // Whether a finished task is the pending fetch.
  bool isAwaited(TaskId task_id) const;
  status_t handToPlayer(const AudioItem& item, bool next);
  void reportFetchError(RecoveryAction action, const HttpResponse& response, bool next);

  std::mutex mutex_;  // keeps a fetch result from overtaking the operation that makes it stale
  std::atomic<uint32_t> media_seqno_ = 0;  // written under mutex_
  PendingFetch fetch_;                     // guarded by mutex_
  std::shared_ptr<IMediaPlayer> player_;   // changes only while no fetch is awaited

 private:
  void onReceived(TaskId task_id, HttpResponse response) override;
  void requestUrlFetch(const ServerInfo& info, const std::string& media_id, bool next);

  std::weak_ptr<Delegate> delegate_;  // changes only while the player is not connected
  AsyncHttpClient http_client_{1};
};

}  // namespace quarn
