#pragma once

#include <memory>
#include <string>

#include "zorev/framework/thread_pool.h"
#include "zorev/playback/events/track_recorder.h"
#include "zorev/playback/playback_engine_generic.h"

namespace quarn {

class ZorevUrlFetchTask;

// The engine for ZOREV media: fetches streams with a cached streaming token, and reports every track to the
// event service. Fetches and event sends share a pool of two workers.
class PlaybackEngineZorev : public PlaybackEngineGeneric, public ThreadPool::Delegate {
 public:
  // Takes the event service's address from the setting ORVIK_ZOREV_EVENT_URL.
  PlaybackEngineZorev(const std::string& client_id, const std::string& model_name);
  // With an empty `event_base_url` the events are discarded.
  PlaybackEngineZorev(const std::string& client_id, const std::string& model_name,
                      const std::string& event_base_url);

  using PlaybackEngineGeneric::prepare;
  using PlaybackEngineGeneric::prepareNext;

  void connect(const std::shared_ptr<IMediaPlayer>& player,
               const std::shared_ptr<PlaybackEngineGeneric::Delegate>& delegate) override;
  void disconnect() override;
  status_t prepare(uint32_t seqno, const ServerInfo& info, const Media& media, bool implicit) override;
  status_t prepareNext(uint32_t seqno, const ServerInfo& info, const Media& media) override;
  status_t cancelNext(uint32_t seqno) override;
  status_t play(bool from_prepared) override;
  status_t pause() override;
  // Unlike the generic engine's, reports nothing.
  status_t stop() override;
  status_t seekTo(uint64_t position_ms) override;
  void clearToken() override;
  void enableServerVerification(bool enable) override;
  std::string debug(const std::vector<std::string>& args) override;

 private:
  // What a streaming token was obtained with. It is good for these servers and this user only.
  struct TokenOrigin {
    std::string server_url;
    std::string oauth_server_url;
    std::string app_token;

    bool operator==(const TokenOrigin&) const = default;
  };

  void onStatusUpdated(const PlayStatus& status, const AudioItem& item) override;
  void onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) override;
  void onPlaybackCompleted(bool has_next) override;
  void onPlaybackError(const PlaybackError& error) override;
  void onCompleted(const std::shared_ptr<ThreadPool::ITask>& task) override;
  void onFetchCompleted(const ZorevUrlFetchTask& task);

  // These need mutex_.
  void cancelTask(TaskId task_id) override { threadpool_.cancelTask(task_id); }
  void sendZorevHttpRequest(const ServerInfo& info, const Media& media, bool next);
  RecoveryAction checkStatusCode(const HttpResponse& response);

  const std::string client_id_;
  bool server_verification_ = true;  // the service thread's
  std::string token_;                // guarded by mutex_
  TokenOrigin token_origin_;         // of token_, or of the one being fetched; guarded by mutex_

  ThreadPool threadpool_{2};
  TrackRecorder recorder_;
};

}  // namespace quarn
