#include "spotify/playback/control/user_requests.h"

#include "spotify/core/api_callbacks.h"
#include "spotify/core/errors.h"
#include "spotify/core/events.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/protocol/control_messages.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

constexpr size_t kMaxPlaySize = 1814;
constexpr size_t kMaxQueueSize = 513;
constexpr size_t kMaxSwitchSize = 2;
constexpr size_t kMaxPullSize = 6;
constexpr int kErrServiceRateLimited = -202;

kSpError PlayError(int error) {
  switch (error) {
    case HermesStatusError(504):
    case kErrTimeout:
      return kSpErrorRequestTimedOut;
    case HermesStatusError(503):
    case kErrRateLimited:
    case kErrServiceRateLimited:
      return kSpErrorRequestRateLimited;
    default:
      return kSpErrorPlayCommandFailed;
  }
}

void play_command_response(int, int error, ByteView) {
  if (error == 0) return;
  SP_LOG(kLogError, "Play command error code %d", error);
  cb_error(PlayError(error));
  core_raise_event(PAUSE);
}

void queue_response(int, int error, ByteView) {
  core_raise_event(QUEUE_FINISHED);
  if (error == 0) {
    cb_playback_notify(kSpPlaybackNotifyQueued);
  } else {
    SP_LOG(kLogError, "Queue reply error code %d", error);
    cb_error(kSpErrorQueueFailed);
  }
}

void pull_playback_response(int, int error, ByteView) {
  if (error == 0) return;
  SP_LOG(kLogError, "Pull playback error code %d", error);
  cb_error(kSpErrorPlayCommandFailed);
}

// True, with a log line, when hermes has refused the request.
bool Refused(std::optional<int> result, const char* what) {
  if (result.value_or(0) >= 0) return false;
  SP_LOG(kLogError, "Failed to send %s request (error %d)", what, *result);
  return true;
}

}  // namespace

void UserRequests::Play(const PlayRequest& request, bool connect_disabled) {
  const SpPlayOrigin& origin = request.origin;
  const PlayCommand command{.context_uri = FixedText<511>(request.uri),
                            .index = request.index,
                            .offset_ms = request.offset_ms,
                            .origin = {origin.first, origin.second, origin.third, origin.fourth},
                            .alias_id = request.alias_id,
                            .flag = request.flag,
                            .track_uri = request.track_uri};
  std::optional<HermesUserField> header;
  if (connect_disabled) header = {"X-Spotify-Connect-Disabled", "1"};
  const std::optional<int> result =
      link_.Send(command, {.name = "PlayCommand request",
                           .max_size = kMaxPlaySize,
                           .uri = util_format_device_play_uri(devcfg_device_id()),
                           .on_reply = play_command_response,
                           .user_field = header});
  if (Refused(result, "play")) {
    core_raise_event(CONTEXT_FAILED, *result);
    core_raise_event(PAUSE);
  }
}

void UserRequests::Shuffle(bool on) {
  Refused(
      link_.Send(ConnectShuffleRequest{on}, {.name = "ConnectShuffleRequest",
                                             .max_size = kMaxSwitchSize,
                                             .uri = util_format_device_set_shuffle_uri(devcfg_device_id())}),
      "shuffle");
}

void UserRequests::Repeat(int32_t mode) {
  Refused(
      link_.Send(ConnectRepeatRequest{mode}, {.name = "ConnectRepeatRequest",
                                              .max_size = kMaxSwitchSize,
                                              .uri = util_format_device_set_repeat_uri(devcfg_device_id())}),
      "repeat");
}

void UserRequests::PullPlayback(bool play, int alias_index) {
  Refused(link_.Send(ConnectPullPlaybackRequest{play, alias_index_to_id(alias_index)},
                     {.name = "ConnectPullPlaybackRequest",
                      .max_size = kMaxPullSize,
                      .uri = util_format_device_pull_playback_uri(devcfg_device_id()),
                      .on_reply = pull_playback_response}),
          "pull playback");
}

void UserRequests::Queue(std::string_view uri, int pending_state_updates) {
  if (pending_state_updates == 0) {
    send_queue_request(uri);
  } else {
    SP_LOG(kLogInfo, "Delayed QueueUri (%d)\n", pending_state_updates);
    delayed_queue_uri_ = uri;
  }
}

void UserRequests::SendDelayedQueueRequest() {
  if (delayed_queue_uri_.empty()) return;
  SP_LOG(kLogInfo, "Queueing delayed URI (%s)\n", delayed_queue_uri_.c_str());
  send_queue_request(delayed_queue_uri_);
}

void UserRequests::send_queue_request(std::string_view uri) {
  const std::optional<int> result = link_.Send(AddToQueueCommand{FixedText<511>(uri)},
                                               {.name = "AddToQueueCommand",
                                                .max_size = kMaxQueueSize,
                                                .uri = util_format_device_queue_uri(devcfg_device_id()),
                                                .timeout_s = kShortRequestTimeoutS,
                                                .on_reply = queue_response});
  delayed_queue_uri_.clear();
  if (result && *result >= 0) return;
  if (result) SP_LOG(kLogError, "Error sending queue request");
  core_raise_event(QUEUE_FAILED);
}

}  // namespace orvik::spotify
