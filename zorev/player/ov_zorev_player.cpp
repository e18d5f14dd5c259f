#include "zorev/player/ov_zorev_player.h"

#include <algorithm>
#include <cinttypes>
#include <string_view>
#include <utility>

#include "bus/source/member_callback.h"
#include "zorev/common/bus_component.h"
#include "zorev/common/mask.h"
#include "zorev/common/trace_line.h"

namespace quarn {
namespace {

using orvik::kCallback;

constexpr uint32_t kSeekEndMarginMs = 2000;
constexpr int32_t kEndOfQueue = -1;
// The codec number in status reports: the player service does not say what it decodes.
constexpr uint32_t kReportedAudioCodec = 4;

[[gnu::format(printf, 1, 2)]] void debug_log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  writeTraceLine("connect", format, arguments);
  va_end(arguments);
}

status_t statusOf(bool success) { return success ? status_t::kSuccess : status_t::kFailure; }

// A seek never lands in the last two seconds, and goes to the start while the duration is unknown.
uint32_t LimitSeekPosition(uint64_t position_ms, uint32_t duration_ms) {
  if (duration_ms <= kSeekEndMarginMs) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(position_ms, duration_ms - kSeekEndMarginMs));
}

bool queueUrl(OVDBusHandle handle, const std::string& url) {
  const bool queued =
      ovdbus_queue_item(handle, OVDBUS_HTTP, url.c_str(), nullptr, nullptr, kEndOfQueue, false);
  if (!queued) debug_log("Failed to queue item");
  return queued;
}

}  // namespace

std::shared_ptr<IMediaPlayer> getMediaPlayerInstance() {
  static const auto player = std::make_shared<OVZorevPlayer>();
  return player;
}

status_t OVZorevPlayer::init() {
  debug_log("init");
  {
    std::lock_guard lock(mutex_);
    play_state_ = playstate_t::IDLE;
  }
  ovdbus_log_level(OVDBUS_INFO);
  if (bus_.emplace().handle() == 0) debug_log("Failed to init ovdbus...");
  const OVDBusClientCallbacks callbacks{.on_playerrestarted = kCallback<&OVZorevPlayer::on_playerrestarted>,
                                        .data = this};
  if (!bus_->Connect(kPlayerComponentId, callbacks)) debug_log("ovdbus_init failure");
  if (!bus_->Register(componentParams())) debug_log("ovdbus init component failed ");

  debug_log("Starting main_loop = %p", static_cast<void*>(&main_loop_.emplace()));
  loop_thread_ = std::thread([this] {
    debug_log("Starting gmain loop");
    main_loop_->Run();
  });

  if (ovdbus_is_current_master(handle())) {
    debug_log("Current master on start - stop playback");
    ovdbus_stop(handle());
    std::lock_guard lock(mutex_);
    is_master_ = true;
  }
  debug_log("ovdbus init OK");
  return status_t::kSuccess;
}

OVDBusComponentParams OVZorevPlayer::componentParams() {
  return {
      .is_controller = false,
      // Only seeks are served here. The others are claimed so that the player leaves them to zorev-bridged.
      .request_bitmask = kTransportRequests,
      .ctrl_callbacks = {.on_current_master = kCallback<&OVZorevPlayer::on_current_master>,
                         .on_playerstate = kCallback<&OVZorevPlayer::on_playerstate>,
                         .on_progress = kCallback<&OVZorevPlayer::on_progress>,
                         .on_progress_seek = kCallback<&OVZorevPlayer::on_progress_seek>,
                         .on_track_ending = kCallback<&OVZorevPlayer::on_track_ending>,
                         .on_track_ended = kCallback<&OVZorevPlayer::on_track_ended>,
                         .on_metadata = kCallback<&OVZorevPlayer::on_metadata>,
                         .on_request = kCallback<&OVZorevPlayer::on_request>,
                         .data = this},
      .status_callbacks = {.on_becameactive = [](void*) { debug_log("OnBecameactive"); },
                           .on_becameinactive = [](void*) { debug_log("OnBecameinactive"); },
                           .on_playablechanged = kCallback<&OVZorevPlayer::on_playablechanged>,
                           .data = this},
  };
}

status_t OVZorevPlayer::deinit() {
  debug_log("Shutdown OVZorev....");
  if (loop_thread_.joinable()) {
    main_loop_->Quit();
    loop_thread_.join();
  }
  bus_.reset();
  main_loop_.reset();
  return status_t::kSuccess;
}

status_t OVZorevPlayer::connect(Delegate* delegate) {
  {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }
  debug_log("connect");
  ovdbus_master(handle());
  return status_t::kSuccess;
}

status_t OVZorevPlayer::disconnect() {
  {
    std::lock_guard lock(mutex_);
    delegate_ = nullptr;
  }
  debug_log("disconnect");
  if (isCurrentComponent()) ovdbus_stop(handle());
  return status_t::kSuccess;
}

status_t OVZorevPlayer::prepare(const AudioItem& item) {
  debug_log("prepare %s", maskUrl(item.url).c_str());
  if (!isCurrentComponent()) ovdbus_queue_clear(handle());
  const bool queued = queueUrl(handle(), item.url);
  if (queued) debug_log("Queued item");

  std::lock_guard lock(mutex_);
  pending_seek_ms_.reset();
  start_position_ms_.reset();
  awaiting_play_ = queued;
  next_queued_ = false;
  playable_started_ = false;
  return statusOf(queued);
}

status_t OVZorevPlayer::prepareNext(const AudioItem& item) {
  debug_log("preparenext %s", maskUrl(item.url).c_str());
  const uint32_t size = trimQueueToCurrentItem();
  const bool cancelled = item.url.empty();
  if (cancelled) debug_log("item URI is empty - preload was cancelled");
  const bool queued = !cancelled && queueUrl(handle(), item.url);
  if (queued) debug_log("Queued next item: new size: %u", size + 1);

  std::lock_guard lock(mutex_);
  next_queued_ = queued;
  return statusOf(queued || cancelled);
}

uint32_t OVZorevPlayer::trimQueueToCurrentItem() {
  uint32_t position = 0;
  uint32_t size = 0;
  ovdbus_get_queue_position(handle(), &position);
  ovdbus_get_queue_size(handle(), &size);
  debug_log("Current queue: size: %u: Pos: %u", size, position);
  while (position > 0 && size > 0) {
    ovdbus_unqueue_item(handle(), 0);
    debug_log("Unqueued expired item: new size: %u new pos: %u", --size, --position);
  }
  while (size > 1) {
    ovdbus_unqueue_item(handle(), 1);
    debug_log("Unqueued following item: new size: %u", --size);
  }
  return size;
}

status_t OVZorevPlayer::play() {
  debug_log("play: invoked");
  std::unique_lock lock(mutex_);
  const bool paused_in_item = play_state_ == playstate_t::PAUSED && playable_started_;
  status_hold_ = false;
  lock.unlock();

  status_t result;
  if (paused_in_item && isCurrentComponent()) {
    result = statusOf(ovdbus_resume(handle()));
    debug_log("resume");
  } else {
    result = playLastQueuedItem();
  }
  if (result != status_t::kSuccess) return result;

  lock.lock();
  awaiting_play_ = false;
  lock.unlock();
  seekToStartPositionIfDue();
  return result;
}

status_t OVZorevPlayer::playLastQueuedItem() {
  uint32_t size = 0;
  ovdbus_get_queue_size(handle(), &size);
  debug_log("play: queue_size: %u", size);
  if (size == 0) {
    debug_log("play: error queue empty");
    return status_t::kFailure;
  }
  if (!ovdbus_play_item(handle(), size - 1)) return status_t::kFailure;

  std::unique_lock lock(mutex_);
  const auto offset_ms = std::exchange(pending_seek_ms_, std::nullopt);
  lock.unlock();
  if (offset_ms) {
    ovdbus_seek_offset(handle(), *offset_ms);
    debug_log("play with seek offset %u", *offset_ms);
  }
  while (size > 1) {
    ovdbus_unqueue_item(handle(), 0);
    debug_log("Unqueued expired item: new size: %u", --size);
  }
  return status_t::kSuccess;
}

status_t OVZorevPlayer::pause() {
  debug_log("pause");
  return statusOf(!isCurrentComponent() || ovdbus_pause(handle()));
}

status_t OVZorevPlayer::stop() {
  debug_log("stop");
  {
    std::lock_guard lock(mutex_);
    completion_pending_ = false;
    status_hold_ = true;
    if (!is_master_) return status_t::kSuccess;
  }
  if (!ovdbus_pause(handle())) return status_t::kFailure;
  if (const auto state = ovdbus_get_playback_state(handle()); state == OVDBUS_PAUSED_STATE) {
    debug_log("stop: pipeline now paused");
  } else {
    debug_log("stop: pipeline did not pause: state: %u", state);
  }
  return status_t::kSuccess;
}

status_t OVZorevPlayer::seekTo(uint64_t position_ms) {
  std::unique_lock lock(mutex_);
  if (awaiting_play_ || start_position_ms_) {
    start_position_ms_ = position_ms;
    return status_t::kSuccess;
  }
  const uint32_t duration_ms = duration_ms_;
  const uint32_t limited_ms = LimitSeekPosition(position_ms, duration_ms);
  pending_seek_ms_ = limited_ms;
  lock.unlock();

  if (!isCurrentComponent()) return status_t::kSuccess;
  debug_log("seekTo : %" PRIu64 " Duration %u", position_ms, duration_ms);
  uint32_t size = 0;
  uint32_t position = 0;
  if (!ovdbus_get_queue_size(handle(), &size) || !ovdbus_get_queue_position(handle(), &position)) {
    return status_t::kFailure;
  }
  return statusOf(position >= size || ovdbus_seek_offset(handle(), limited_ms));
}

void OVZorevPlayer::seekToStartPositionIfDue() {
  std::unique_lock lock(mutex_);
  // Before the player has moved on, the duration is still that of the item before.
  if (!start_position_ms_ || awaiting_play_ || !playable_started_ || duration_ms_ == 0) return;
  const uint32_t offset_ms = LimitSeekPosition(*start_position_ms_, duration_ms_);
  start_position_ms_.reset();
  lock.unlock();

  ovdbus_seek_offset(handle(), offset_ms);
  debug_log("play with seek offset %u", offset_ms);
}

status_t OVZorevPlayer::getStatus(PlayStatus& status) {
  debug_log("getStatus");
  std::lock_guard lock(mutex_);
  status.state = play_state_;
  return status_t::kSuccess;
}

status_t OVZorevPlayer::interrupt(bool) {
  debug_log("interrupt");
  return status_t::kSuccess;
}

void OVZorevPlayer::on_playerrestarted() {
  debug_log("on_playerrestarted");
  {
    std::lock_guard lock(mutex_);
    is_master_ = false;
  }
  bus_->Reregister();
}

void OVZorevPlayer::on_current_master(const char* master_id) {
  debug_log("New master : %s ", master_id);
  std::lock_guard lock(mutex_);
  is_master_ = std::string_view(master_id) == kPlayerComponentId;
}

void OVZorevPlayer::on_playerstate(OVDBusPlaybackState state) {
  if (!isCurrentComponent()) return;
  debug_log("OnPlayerState: %u", state);
  std::lock_guard lock(mutex_);
  const bool was_idle = play_state_ == playstate_t::IDLE;
  if (state == OVDBUS_IDLE_STATE) play_state_ = playstate_t::IDLE;
  if (state == OVDBUS_PAUSED_STATE) play_state_ = playstate_t::PAUSED;
  if (state == OVDBUS_PLAYING_STATE) play_state_ = playstate_t::PLAYING;

  if (delegate_ && status_hold_) {
    debug_log("status filtered: %d", static_cast<int>(play_state_));
  } else if (delegate_) {
    debug_log("status update: %d", static_cast<int>(play_state_));
    delegate_->onStatusUpdated({play_state_}, {.audio_codec = kReportedAudioCodec});
  }
  if (state != OVDBUS_IDLE_STATE) return;
  if (!was_idle) reportCompletionOnce();
  next_queued_ = false;
}

void OVZorevPlayer::on_progress(uint32_t position_ms) {
  if (!isCurrentComponent()) return;
  std::lock_guard lock(mutex_);
  if (delegate_ && play_state_ == playstate_t::PLAYING) {
    delegate_->onProgressUpdated(position_ms, duration_ms_);
  }
}

void OVZorevPlayer::on_progress_seek(uint32_t old_ms, uint32_t new_ms) {
  if (!isCurrentComponent()) return;
  debug_log("OnProgressSeek : old %u new %u", old_ms, new_ms);
  std::lock_guard lock(mutex_);
  if (delegate_) delegate_->onProgressUpdated(new_ms, duration_ms_);
}

void OVZorevPlayer::on_metadata(const char*, uint32_t flags) {
  if ((flags & OVDBUS_METADATA_FLAG_TRACK_DURATION) != 0 && isCurrentComponent()) readDuration();
}

void OVZorevPlayer::readDuration() {
  uint32_t duration_ms = 0;
  if (!ovdbus_get_metadata_track_duration(handle(), &duration_ms) || duration_ms == 0) return;
  debug_log("OnMetadata: Got duration : %u", duration_ms);
  {
    std::lock_guard lock(mutex_);
    duration_ms_ = duration_ms;
  }
  seekToStartPositionIfDue();
}

void OVZorevPlayer::on_track_ending() {
  if (!isCurrentComponent()) return;
  std::lock_guard lock(mutex_);
  if (!delegate_) return;
  debug_log("Track ending...");
  next_queued_ = false;
  delegate_->onRequestNextMedia();
  debug_log("Requested next track");
}

void OVZorevPlayer::on_track_ended() {
  if (!isCurrentComponent()) return;
  debug_log("Track ended");
  std::lock_guard lock(mutex_);
  reportCompletionOnce();
  next_queued_ = false;
}

void OVZorevPlayer::reportCompletionOnce() {
  if (!completion_pending_ || !delegate_) return;
  debug_log("Notify playback completed: next_track: %d", next_queued_);
  delegate_->onPlaybackCompleted(next_queued_);
  completion_pending_ = false;
  // An item that never learnt its duration must not pass its start position on to the next.
  if (playable_started_) start_position_ms_.reset();
}

void OVZorevPlayer::on_request(OVDBusRequest request, uint32_t argument) {
  if (!isCurrentComponent()) return;
  debug_log("OnRequest : Type %u Arg : %u", request, argument);
  if (request != OVDBUS_REQUEST_SEEK) return;
  std::unique_lock lock(mutex_);
  const uint32_t duration_ms = duration_ms_;
  lock.unlock();

  debug_log("OnRequest seek to %u Duration %u", argument, duration_ms);
  const uint32_t limited_ms = LimitSeekPosition(argument, duration_ms);
  debug_log("OnRequest seek to adjusted %u ", limited_ms);
  ovdbus_seek_offset(handle(), limited_ms);
}

void OVZorevPlayer::on_playablechanged(const char* old_published_id, const char* old_track_uid,
                                       const char* new_published_id, const char* new_track_uid) {
  if (!isCurrentComponent()) return;
  debug_log(
      "OnPlayableChanged: old_published_id: %s old_track_uid: %s new_published_id: %s new_track_uid: %s",
      old_published_id, old_track_uid, new_published_id, new_track_uid);
  {
    std::lock_guard lock(mutex_);
    playable_started_ = true;
    completion_pending_ = true;
    next_queued_ = false;
    duration_ms_ = 0;
  }
  // The item's duration may have been announced before the item became the current one.
  readDuration();
}

}  // namespace quarn
