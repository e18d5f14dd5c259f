#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "zorev/playback/playback_controller.h"
#include "zorev/playback/playback_engine_generic.h"
#include "zorev/playback/playback_notifier.h"
#include "zorev/playback/playback_status.h"

namespace quarn {

// The playback service's state machine. Make it with std::make_shared.
//
// Every item comes with a sequence number, which the engine's events carry back; an event of an item that has
// been replaced or stopped is dropped. A next item is prepared and played under the number of the one before.
//
// The members belong to the service thread. The engine's callbacks come on other threads, and touch only
// `status_`, `notifier_` and `media_seq_no_`; the rest of their work they post.
class PlaybackControllerImpl : public PlaybackController,
                               public PlaybackEngineGeneric::Delegate,
                               public std::enable_shared_from_this<PlaybackControllerImpl> {
 public:
  using State = PlaybackStatus::State;
  using PlayState = PlaybackStatus::PlayState;

  static std::shared_ptr<PlaybackControllerImpl> getInstance();

  explicit PlaybackControllerImpl(std::shared_ptr<IMediaPlayer> media_player);

  using Service::start;
  void start() override;
  void finish() override;
  void handleMessage(MessageId id, const Json& data) override;
  std::string dump(const std::string& target) const override;
  std::string debug(const std::string& target, const std::vector<std::string>& params) override;
  const Config& getConfig() const override { return config_; }
  void setConfig(const Config& config) override { config_ = config; }
  void registerPlaybackEngine(const std::string& name,
                              const std::shared_ptr<PlaybackEngineGeneric>& engine) override;

 private:
  using AudioItem = IMediaPlayer::AudioItem;
  using RecoveryAction = PlaybackEngineGeneric::RecoveryAction;

  // playback_controller_impl.cpp
  void procNotifySessionState(const Json& data);
  void procSetServerInfo(const Json& data);
  void procReset();
  void procRequestStatusNotification();
  std::shared_ptr<PlaybackEngineGeneric> lookupEngine(const std::string& name) const;
  void connectEngine(const Json& data);
  void disconnectEngine();

  // playback_media.cpp
  void procSetMedia(const Json& data);
  void procNotifyPrepared(const Json& data);
  void procSetNextMedia(const Json& data);
  void procNotifyPreparedNext(const Json& data);
  void procCancelNextMedia();
  void procNotifyMpRequestNextMedia(const Json& data);
  void procNotifyMpCompleted(const Json& data);
  void procReloadMedia(const Json& data);
  bool isFresh(State required, uint32_t seq_no) const;
  bool checkPlayable(const Json& media_info);
  void forgetMedia();

  // playback_transport.cpp
  void procPlayOrPause(const Json& data, PlayState requested);
  void procStop(const Json& data);
  void procSeek(const Json& data);
  void procInterruptSpeaker(const Json& data);
  // Whether there is, or has been, an item since the last reset. Warns if not.
  bool checkHasItem() const;
  void appNotifyRequestResult(const Json& command, int result_code);

  // playback_engine_events.cpp
  void onPrepared(uint32_t seq_no, const AudioItem& item) override;
  void onPreparedNext(uint32_t seq_no, const AudioItem& item) override;
  void onStatusUpdated(const IMediaPlayer::PlayStatus& status, const AudioItem& item) override;
  void onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) override;
  void onAudioFormatUpdated(const IMediaPlayer::AudioFormat& format) override;
  void onPlaybackCompleted(uint32_t seq_no, bool has_next) override;
  void onRequestNextMedia(uint32_t seq_no) override;
  void onPrepareError(uint32_t seq_no, RecoveryAction action, const HttpResponse& response) override;
  void onPrepareNextError(uint32_t seq_no, RecoveryAction action, const HttpResponse& response) override;
  void onPlaybackError(uint32_t seq_no, const IMediaPlayer::PlaybackError& error) override;
  void procPrepareError(uint32_t seq_no, RecoveryAction action, const HttpResponse& response);
  void queueNotifyTokenExpired(bool is_next_media);
  // Whether a stop or a reload that was posted for one item has been overtaken by another.
  bool isOvertaken(const Json& data) const;

  Config config_;
  PlaybackNotifier notifier_{*this};
  PlaybackStatus status_{notifier_};

  const std::shared_ptr<IMediaPlayer> media_player_;
  std::unordered_map<std::string, std::shared_ptr<PlaybackEngineGeneric>> engines_;
  const std::shared_ptr<PlaybackEngineGeneric> default_engine_ = std::make_shared<PlaybackEngineGeneric>();
  std::shared_ptr<PlaybackEngineGeneric> active_engine_;  // null exactly in NO_ENGINE

  bool has_server_info_ = false;  // items are then prepared by "mediaId", otherwise by "srcUrl"
  ServerInfo server_info_;

  std::atomic<uint32_t> media_seq_no_ = 0;  // 0 when no item is current
  Json current_media_info_;
  Json next_media_info_;
  uint64_t pending_seek_request_ = 0;  // where the item starts once it is prepared, in milliseconds
};

}  // namespace quarn
