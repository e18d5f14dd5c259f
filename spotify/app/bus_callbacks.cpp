// ConnectComponent: what the player and the platform ask of the client.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "bus/source/member_callback.h"
#include "spotify/app/connect_component.h"
#include "spotify/playback/audio/app_log.h"
#include "utility/log_priority.h"

namespace orvik::spotify {
namespace {

constexpr char kComponentId[] = "spotifyconnect";
// Each of these has a case in on_request; a request added here needs one there too.
constexpr uint32_t kRequests = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS | OVDBUS_REQUEST_STOP |
                               OVDBUS_REQUEST_PAUSE | OVDBUS_REQUEST_RESUME | OVDBUS_REQUEST_SEEK;
// Later in a track than this, "previous" goes back to its start.
constexpr uint32_t kPreviousTrackLimitMs = 3000;
constexpr std::chrono::milliseconds kLockupPause{100};

void on_becameactive(void*) { APP_LOG(kLogInfo, "on_becameactive"); }
void on_becameinactive(void*) { APP_LOG(kLogInfo, "on_becameinactive"); }

// None while there is no current track.
std::optional<SpRestrictions> CurrentRestrictions() {
  SpMetadata metadata;
  if (SpGetMetadata(&metadata, 0) != kSpErrorOk) return std::nullopt;
  return metadata.restrictions;
}

// Logs the request, and whether its restriction word denies it.
bool Admit(const char* request_name, uint32_t restriction = 0) {
  APP_LOG(kLogInfo, "on_request: OVDBUS_REQUEST_%s", request_name);
  // A restriction word of 0 permits the action and any other value denies it. STANDBY, STOP and
  // RESUME pass no word, so they are admitted whatever the restrictions are.
  if (restriction != 0) APP_LOG(kLogInfo, "Denied");
  return restriction == 0;
}

void ReportVolume(int32_t percentage) {
  SpPlaybackUpdateVolume(static_cast<uint16_t>(percentage * kVolumePerPercent));
}

}  // namespace

void ConnectComponent::JoinBus() {
  using Self = ConnectComponent;
  const OVDBusClientCallbacks client_callbacks{.on_playerrestarted = kCallback<&Self::on_playerrestarted>,
                                               .on_hostname_changed = kCallback<&Self::on_hostname_changed>,
                                               .data = this};
  // The first complaint ends no line, so the journal reads the priority before the first of the two.
  bool at_line_start = true;
  const auto complain = [&at_line_start](std::string_view text) {
    // WriteLog writes to the descriptor, past stdio's buffer, so whatever printf has left there
    // must go out first to keep the order.
    std::fflush(stdout);
    at_line_start = WriteLog(STDOUT_FILENO, LogPriority::kError, text, at_line_start);
  };
  if (!bus_.Connect(kComponentId, client_callbacks)) complain("ovdbus_init failure");

  const OVDBusComponentParams component{
      .is_controller = false,
      .request_bitmask = kRequests,
      .ctrl_callbacks = {.on_current_master = kCallback<&Self::on_current_master>,
                         .on_playerstate = kCallback<&Self::on_playerstate>,
                         .on_warning = kCallback<&Self::OnWarning>,
                         .on_shuffle = kCallback<&Self::on_shuffle>,
                         .on_repeat = kCallback<&Self::on_repeat>,
                         .on_volume = kCallback<&Self::on_volume>,
                         .on_request = kCallback<&Self::on_request>,
                         .data = this},
      .status_callbacks = {.on_becameactive = on_becameactive, .on_becameinactive = on_becameinactive},
  };
  if (!bus_.Register(component)) complain("Failed to initialize component\n");
}

void ConnectComponent::ReportHardVolume() {
  if (int32_t percentage = 0; ovdbus_get_hard_volume(handle_, &percentage)) ReportVolume(percentage);
}

void ConnectComponent::on_playerrestarted() {
  APP_LOG(kLogInfo, "on_playerrestarted");
  // The restarted player has to be given the component again before the master role is claimed
  // back, and that only if this component held it.
  if (!bus_.Reregister()) PrintLog(stdout, LogPriority::kError, "Failed to initialize component\n");
  if (active_) ovdbus_master(handle_);
}

void ConnectComponent::on_hostname_changed(const char* host_name, const char* caller_id) {
  APP_LOG(kLogInfo, "hostnamechanged: hostname %s callerid %s\n", host_name, caller_id);
  SpSetDisplayName(host_name);
}

void ConnectComponent::on_current_master(const char* master_id) {
  APP_LOG(kLogInfo, "on_current_master: %s", master_id);
  // When another component takes over, the sink goes quiet and the client is told to give up the
  // device. The socket and playing_ are left to OnBecameInactive.
  active_ = TextOrEmpty(master_id) == kComponentId;
  if (active_) {
    APP_LOG(kLogInfo, "##### SPOTIFY ACTIVE!!!!");
    return;
  }
  sink_.sink_audio_pause(true);
  SpPlaybackSetDeviceInactive();
  APP_LOG(kLogInfo, "NOT SPOTIFY !!!!");
}

void ConnectComponent::on_playerstate(OVDBusPlaybackState state) {
  if (is_master()) APP_LOG(kLogInfo, "on_playerstate: %d", state);
}

void ConnectComponent::OnWarning(const char* warning) {
  APP_LOG(kLogInfo, "invoked with %s", warning);
  if (!is_master() || TextOrEmpty(warning) != "orvik-alsa-lockup") return;
  ++trigger_count_;
  APP_LOG(kLogInfo, "lockup in spotify detected - trigger fix %d times", trigger_count_);
  // The pause and resume go over the bus alone: the client is not told, and playing_ and the sink
  // keep their state. The sleep holds up the calling thread for 100 ms.
  ovdbus_pause(handle_);
  std::this_thread::sleep_for(kLockupPause);
  ovdbus_resume(handle_);
}

void ConnectComponent::on_shuffle(bool enable) {
  const auto restrictions = is_master() ? CurrentRestrictions() : std::nullopt;
  if (!restrictions) return;
  if ((*restrictions)[kSpRestrictionShuffle] != 0) {
    APP_LOG(kLogInfo, "on_shuffle disallowed");
    // A refused change is answered only where the player now differs from the client: if shuffle
    // on was asked for while the client has it off, the player is told off again. Where both
    // agree, nothing is sent.
    if (SpPlaybackIsShuffled() != enable) AnnounceShuffle();
    return;
  }
  APP_LOG(kLogInfo, "on_shuffle: %d", enable);
  SpPlaybackEnableShuffle(enable);
}

void ConnectComponent::on_repeat(OVDBusQueueRepeat mode) {
  const auto restrictions = is_master() ? CurrentRestrictions() : std::nullopt;
  if (!restrictions) return;
  // One mode covers both the context and the track, so either word blocks every change, even one
  // that the other word would permit.
  if ((*restrictions)[kSpRestrictionRepeatContext] != 0 || (*restrictions)[kSpRestrictionRepeatTrack] != 0) {
    APP_LOG(kLogInfo, "on_repeat disallowed");
    // The mode crosses over as a bare number, here and below, so the values of OVDBusQueueRepeat
    // have to agree with the client's repeat modes.
    if (SpPlaybackGetRepeatMode() != static_cast<uint32_t>(mode)) AnnounceRepeat();
    return;
  }
  APP_LOG(kLogInfo, "on_repeat: %d", mode);
  SpPlaybackEnableRepeat(mode);
}

// The service knows no mute, so a mute is shown to it as volume 0.
void ConnectComponent::on_volume(int32_t percentage, bool mute, const char* caller_id) {
  // A change that carries this component's own id must not be passed back to the client.
  if (TextOrEmpty(caller_id) == kComponentId) return;
  if (mute) {
    saved_volume_ = percentage;
    ReportVolume(0);
    ovdbus_mute(handle_);
  } else {
    // Muted at 40, saved_volume_ holds 40 and the client is shown 0. The first report without mute
    // then gives the client 40, whatever percentage it carries, and empties saved_volume_; a later
    // change to 55 is passed on as 55.
    ReportVolume(std::exchange(saved_volume_, std::nullopt).value_or(percentage));
    ovdbus_unmute(handle_);
  }
}

void ConnectComponent::on_request(OVDBusRequest request, uint32_t argument) {
  const auto restrictions = CurrentRestrictions();
  // STANDBY passes without the master role but, like the others, needs a current track, since the
  // restriction words come with its metadata.
  if (!restrictions || (request != OVDBUS_REQUEST_STANDBY && !is_master())) return;
  const SpRestrictions& words = *restrictions;
  switch (request) {
    case OVDBUS_REQUEST_STANDBY:
      Admit("STANDBY");
      break;
    case OVDBUS_REQUEST_NEXT:
      if (Admit("NEXT", words[kSpRestrictionSkipNext])) SpPlaybackSkipToNext();
      break;
    case OVDBUS_REQUEST_PREVIOUS:
      if (Admit("PREVIOUS", words[kSpRestrictionSkipPrev])) RequestPrevious();
      break;
    case OVDBUS_REQUEST_STOP:
      Admit("STOP");
      sink_.sink_audio_pause(true);
      SpPlaybackSetDeviceInactive();
      break;
    case OVDBUS_REQUEST_PAUSE:
      // playing_ is not touched here; OnPause clears it once the client reports the pause.
      if (Admit("PAUSE", words[kSpRestrictionPause])) SpPlaybackPause();
      break;
    case OVDBUS_REQUEST_RESUME:
      Admit("RESUME");
      SpPlaybackPlay(kSpNoAlias);
      break;
    case OVDBUS_REQUEST_SEEK:
      // A denied seek goes on to RequestSeek as well, so that the player is told the true
      // position.
      RequestSeek(argument, Admit(StringPrintf("SEEK to %u", argument).c_str(), words[kSpRestrictionSeek]));
      break;
    default:
      break;
  }
}

void ConnectComponent::RequestPrevious() {
  // At exactly 3000 ms this still skips back; from 3001 ms the track restarts. The restart counts
  // as allowed because on_request has already checked the word for "previous".
  if (SpPlaybackGetPosition() <= kPreviousTrackLimitMs) {
    APP_LOG(kLogInfo, "previous track");
    SpPlaybackSkipToPrev();
  } else {
    APP_LOG(kLogInfo, "restarting track");
    RequestSeek(0, true);
  }
}

// When there is no seek, the player is told the position as it is.
void ConnectComponent::RequestSeek(uint32_t position_ms, bool allowed) {
  // The && keeps a denied seek from reaching the client. A seek to 60000 that succeeds announces
  // 60000; one denied or failed while the track is at 12000 announces 12000.
  const bool sought = allowed && SpPlaybackSeek(position_ms) == kSpErrorOk;
  AnnouncePosition(sought ? position_ms : SpPlaybackGetPosition());
}

}  // namespace orvik::spotify
