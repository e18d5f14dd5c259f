// The playback service's life cycle, its dispatch, and what binds it to a casting session.

#include "zorev/playback/playback_controller_impl.h"

#include <utility>

#include "zorev/common/check_param.h"
#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/framework/weak_singleton.h"

namespace quarn {

std::shared_ptr<PlaybackController> PlaybackController::getInstance() {
  return PlaybackControllerImpl::getInstance();
}

std::shared_ptr<PlaybackControllerImpl> PlaybackControllerImpl::getInstance() {
  return weakSingleton<PlaybackControllerImpl>(getMediaPlayerInstance());
}

PlaybackControllerImpl::PlaybackControllerImpl(std::shared_ptr<IMediaPlayer> media_player)
    : media_player_(std::move(media_player)) {}

void PlaybackControllerImpl::start() {
  QUARN_LOG_TRACE("## PlaybackController Config ##");
  QUARN_LOG_DEBUG(" disable-web-security : {}", config_.disableWebSecurity);
  if (const status_t result = media_player_->init(); result != status_t::kSuccess) {
    QUARN_LOG_CRITICAL("player init failed. {}", static_cast<int>(result));
    QUARN_ASSERT(false);
  }
  Service::start();
}

void PlaybackControllerImpl::finish() {
  Service::finish();
  status_.updateState(State::NO_ENGINE);
  media_seq_no_ = 0;
  forgetMedia();
  if (active_engine_) active_engine_->reset();
  disconnectEngine();
  if (const status_t result = media_player_->deinit(); result != status_t::kSuccess) {
    QUARN_LOG_CRITICAL("player deinit failed. {}", static_cast<int>(result));
    QUARN_ASSERT(false);
  }
}

void PlaybackControllerImpl::handleMessage(MessageId id, const Json& data) {
  switch (id) {
    case kMsgPlaybackPlay:
      return procPlayOrPause(data, PlayState::PLAY);
    case kMsgPlaybackPause:
      return procPlayOrPause(data, PlayState::PAUSE);
    case kMsgPlaybackStop:
      return procStop(data);
    case kMsgPlaybackSeek:
      return procSeek(data);
    case kMsgPlaybackInterruptSpeaker:
      return procInterruptSpeaker(data);
    case kMsgPlaybackReset:
      return procReset();
    case kMsgPlaybackSetServerInfo:
      return procSetServerInfo(data);
    case kMsgPlaybackSetMedia:
      return procSetMedia(data);
    case kMsgPlaybackSetNextMedia:
      return procSetNextMedia(data);
    case kMsgPlaybackCancelNextMedia:
      return procCancelNextMedia();
    case kMsgPlaybackNotifyPrepared:
      return procNotifyPrepared(data);
    case kMsgPlaybackNotifyPreparedNext:
      return procNotifyPreparedNext(data);
    case kMsgPlaybackNotifyMpCompleted:
      return procNotifyMpCompleted(data);
    case kMsgPlaybackNotifyMpRequestNextMedia:
      return procNotifyMpRequestNextMedia(data);
    case kMsgPlaybackReloadMedia:
      return procReloadMedia(data);
    case kMsgNotifySessionState:
      return procNotifySessionState(data);
    case kMsgRequestStatusNotification:
      return procRequestStatusNotification();
    default:
      QUARN_LOG_ERROR("command:{}", uint32_t{id});
  }
}

void PlaybackControllerImpl::registerPlaybackEngine(const std::string& name,
                                                    const std::shared_ptr<PlaybackEngineGeneric>& engine) {
  engines_.emplace(name, engine);
}

void PlaybackControllerImpl::procNotifySessionState(const Json& data) {
  using common::SessionState;
  QUARN_ASSERT(CHK_PARAM(data, kJsonState, number));
  const auto session_state = static_cast<SessionState>(data[kJsonState].asInt());
  if (session_state != SessionState::IDLE && session_state != SessionState::CASTING) return;

  // CASTING while a session runs means that another app has taken over.
  if (active_engine_) {
    if (status_.state() != State::IDLE) procReset();
    disconnectEngine();
    if (session_state == SessionState::IDLE) status_.updateState(State::NO_ENGINE);
  }
  if (session_state == SessionState::CASTING) connectEngine(data);
}

void PlaybackControllerImpl::procSetServerInfo(const Json& data) {
  std::string credential = std::move(server_info_.sessionCredential);
  server_info_ = parseServerInfo(data);
  server_info_.sessionCredential = std::move(credential);
  has_server_info_ = true;
}

void PlaybackControllerImpl::procReset() {
  if (!checkHasItem()) return;
  status_.updateState(State::IDLE);
  status_.updatePlayState(PlayState::NONE);
  media_seq_no_ = 0;
  active_engine_->reset();
  forgetMedia();
  status_.forgetPlayer();
  server_info_ = {.sessionCredential = server_info_.sessionCredential};
  has_server_info_ = false;
  status_.notify();
}

// Everybody hears it again, not only the app that has joined.
void PlaybackControllerImpl::procRequestStatusNotification() {
  if (status_.state() == State::NO_ENGINE) return;
  notifier_.appNotifyMediaChanged(current_media_info_);
  status_.notify();
}

std::shared_ptr<PlaybackEngineGeneric> PlaybackControllerImpl::lookupEngine(const std::string& name) const {
  const auto found = engines_.find(name);
  return found != engines_.end() ? found->second : default_engine_;
}

void PlaybackControllerImpl::connectEngine(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data[kJsonAppInfo], kJsonAppId, string));
  const Json& app_info = data[kJsonAppInfo];
  status_.updateState(State::IDLE);
  server_info_ = {.sessionCredential = app_info[kJsonSessionCredential].asString()};
  has_server_info_ = false;
  active_engine_ = lookupEngine(app_info[kJsonAppId].asString());
  active_engine_->connect(media_player_, shared_from_this());
  active_engine_->enableServerVerification(!config_.disableWebSecurity);
}

// No token of one session may be left for the next.
void PlaybackControllerImpl::disconnectEngine() {
  server_info_ = {};
  has_server_info_ = false;
  if (const auto engine = std::exchange(active_engine_, nullptr)) engine->disconnect();
}

}  // namespace quarn
