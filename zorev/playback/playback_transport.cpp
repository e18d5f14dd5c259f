// The transport commands of the apps and the speaker controller.

#include <algorithm>

#include "zorev/common/check_param.h"
#include "zorev/common/log.h"
#include "zorev/common/protocol.h"
#include "zorev/playback/playback_controller_impl.h"

namespace quarn {

void PlaybackControllerImpl::procPlayOrPause(const Json& data, PlayState requested) {
  const State state = status_.state();
  QUARN_LOG_TRACE("state={}", static_cast<int>(state));
  if (!checkHasItem()) return appNotifyRequestResult(data, kResultIllegalState);

  if (status_.playState() != requested) {
    status_.updatePlayState(requested);
    if (state != State::STARTED) {
      // The request takes effect when an item has been prepared.
      status_.notify();
    } else if (requested == PlayState::PLAY) {
      active_engine_->play(/*from_prepared=*/false);
    } else {
      active_engine_->pause();
    }
  }
  appNotifyRequestResult(data, kResultSuccess);
}

// The play state stays, so that the item which the queue sets next starts as the stopped one was.
void PlaybackControllerImpl::procStop(const Json& data) {
  const State state = status_.state();
  QUARN_LOG_TRACE("state={}", static_cast<int>(state));
  if (isOvertaken(data)) return;
  if (!checkHasItem()) return appNotifyRequestResult(data, kResultIllegalState);

  if (state != State::STOPPED) {
    media_seq_no_ = 0;
    status_.updateState(State::STOPPED);
    active_engine_->stop();
    status_.notify();
    forgetMedia();
  }
  appNotifyRequestResult(data, kResultSuccess);
}

void PlaybackControllerImpl::procSeek(const Json& data) {
  const State state = status_.state();
  if (state == State::NO_ENGINE || state == State::IDLE || state == State::STOPPED) {
    QUARN_LOG_WARN("Illegal state:{}", static_cast<int>(state));
    return appNotifyRequestResult(data, kResultIllegalState);
  }
  const auto position_ms = static_cast<uint64_t>(std::max(data[kJsonPacket][kJsonPosition].asInt(), 0));
  QUARN_LOG_DEBUG("state_={}, position={}", static_cast<int>(state), position_ms);
  if (state == State::PREPARING) {
    pending_seek_request_ = position_ms;
  } else {
    active_engine_->seekTo(position_ms);
  }
  appNotifyRequestResult(data, kResultSuccess);
}

void PlaybackControllerImpl::procInterruptSpeaker(const Json& data) {
  QUARN_ASSERT(CHK_PARAM(data, kJsonPacket, object));
  QUARN_ASSERT(CHK_PARAM(data[kJsonPacket], kJsonRequestId, number));
  QUARN_ASSERT(CHK_PARAM(data[kJsonPacket], kJsonInterruptOn, bool));
  if (!active_engine_) {
    QUARN_LOG_WARN("Illegal state:{}", static_cast<int>(status_.state()));
    return;
  }
  const bool on = data[kJsonPacket][kJsonInterruptOn].asBool();
  QUARN_ASSERT(active_engine_->interrupt(on) == status_t::kSuccess);
  notifier_.speakerNotifyInterrupted(on);
}

bool PlaybackControllerImpl::checkHasItem() const {
  const State state = status_.state();
  if (state != State::NO_ENGINE && state != State::IDLE) return true;
  QUARN_LOG_WARN("Illegal state:{}", static_cast<int>(state));
  return false;
}

// The queue's commands, and our own, have no request id and get no answer.
void PlaybackControllerImpl::appNotifyRequestResult(const Json& command, int result_code) {
  if (!command[kJsonPacket][kJsonRequestId].isNumber()) return;
  if (command[kJsonSocketId].isNull()) {
    QUARN_ASSERT(false);
    return;
  }
  sendRequestResult(socketIdOf(command), requestIdOf(command), result_code);
}

}  // namespace quarn
